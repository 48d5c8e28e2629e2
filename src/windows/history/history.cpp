#include "windows/history/history.h"

#include "host/files.h"

namespace onwindows {

std::string historyPath() {
  std::string chosen, local;
  if (host::environmentValue("MERIDOX_HISTORY", chosen) && !chosen.empty()) return chosen;
  if (host::environmentValue("LOCALAPPDATA", local) && !local.empty()) return local + "\\meridox\\history.txt";
  return "";
}

HistoryPlace historyPlace() { return {historyPath(), "MERIDOX_HISTORY or LOCALAPPDATA", "\r\n"}; }

}  // namespace onwindows
