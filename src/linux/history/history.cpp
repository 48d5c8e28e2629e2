/*
 * Picks the history path from the first usable environment variable and pairs it with the
 * variables' names.
 */
#include "linux/history/history.h"

#include <cstdlib>

std::string historyPath() {
  const char* chosen = std::getenv("MERIDOX_HISTORY");
  // A variable set to an empty string counts as unset, here and for HOME below.
  if (chosen && *chosen) return chosen;
  // The XDG base directory rules ignore a relative XDG_STATE_HOME.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::string(state) + "/meridox/history";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/meridox/history";
  return "";
}

HistoryPlace historyPlace() { return {historyPath(), "MERIDOX_HISTORY, XDG_STATE_HOME or HOME", "\n"}; }
