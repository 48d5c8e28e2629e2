#include "windows/history.h"

#include <cstdlib>

std::string windowsHistoryPath() {
  const char* chosen = std::getenv("MERIDOX_HISTORY");
  if (chosen && *chosen) return chosen;
  const char* local = std::getenv("LOCALAPPDATA");
  if (local && *local) return std::string(local) + "\\meridox\\history.txt";
  return "";
}

HistoryPlace historyPlace() { return {windowsHistoryPath(), "MERIDOX_HISTORY or LOCALAPPDATA", "\r\n"}; }
