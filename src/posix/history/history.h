// Where the flash history lives on a POSIX system; host/history/file.h keeps it.
#pragma once
#include <string>

#include "host/history/file.h"

namespace onposix {

constexpr const char* rootHistoryPath = "/var/lib/meridox/history";

// MERIDOX_HISTORY, else as root rootHistoryPath, else
// $XDG_STATE_HOME/meridox/history, else $HOME/.local/state/meridox/history;
// "" when none of them is set.
std::string historyPath(bool asRoot);
// As this process's effective user.
std::string historyPath();
HistoryPlace historyPlace();

}  // namespace onposix
