#include "windows/history.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

std::string windowsHistoryPath() {
  const char* chosen = std::getenv("MERIDOX_HISTORY");
  if (chosen && *chosen) return chosen;
  const char* local = std::getenv("LOCALAPPDATA");
  if (local && *local) return std::string(local) + "\\meridox\\history.txt";
  return "";
}

HistoryPlace historyPlace() { return {windowsHistoryPath(), "MERIDOX_HISTORY or LOCALAPPDATA", "\r\n"}; }

std::string bootIdentity() {
  std::time_t booted = std::time(nullptr) - static_cast<std::time_t>(GetTickCount64() / 1000);
  booted = (booted + 5) / 10 * 10;
  std::tm utc{};
  if (gmtime_s(&utc, &booted) != 0) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}
