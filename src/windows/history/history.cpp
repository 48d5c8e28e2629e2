#include "windows/history.h"

#include "host/files.h"

std::string windowsHistoryPath() {
  std::string chosen, local;
  if (host::environmentValue("MERIDOX_HISTORY", chosen) && !chosen.empty()) return chosen;
  if (host::environmentValue("LOCALAPPDATA", local) && !local.empty()) return local + "\\meridox\\history.txt";
  return "";
}

HistoryPlace historyPlace() { return {windowsHistoryPath(), "MERIDOX_HISTORY or LOCALAPPDATA", "\r\n"}; }
