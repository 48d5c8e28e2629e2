// Where the flash history lives on Linux; host/history/file.h keeps it.
#pragma once
#include <string>

#include "host/history/file.h"

// MERIDOX_HISTORY, else $XDG_STATE_HOME/meridox/history, else
// $HOME/.local/state/meridox/history; "" when none of them is set.
std::string historyPath();
HistoryPlace historyPlace();
