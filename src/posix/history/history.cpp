#include "posix/history/history.h"

#include <unistd.h>

#include <cstdlib>

namespace onposix {

std::string historyPath(bool asRoot) {
  const char* chosen = std::getenv("MERIDOX_HISTORY");
  if (chosen && *chosen) return chosen;
  // Root's HOME is often a user's (sudo -E): folders made there as root
  // would be root's and break the user's own runs. Root keeps one history,
  // where system tools keep their state.
  if (asRoot) return rootHistoryPath;
  // The XDG base directory rules ignore a relative XDG_STATE_HOME.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::string(state) + "/meridox/history";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/meridox/history";
  return "";
}

std::string historyPath() { return historyPath(::geteuid() == 0); }

HistoryPlace historyPlace() { return {historyPath(), "MERIDOX_HISTORY, XDG_STATE_HOME or HOME", "\n"}; }

}  // namespace onposix
