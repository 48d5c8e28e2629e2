// Where the flash history lives on Windows: MERIDOX_HISTORY, else
// %LOCALAPPDATA%\meridox\history.txt, in CR LF lines; host/history/file.h
// keeps it.
#pragma once
#include <string>

#include "host/history/file.h"

// "" when neither is set.
std::string windowsHistoryPath();
HistoryPlace historyPlace();

// This boot of Windows: when it started (UTC, to ten seconds, so that the
// tick count's and the clock's own steps read as the same boot).
std::string bootIdentity();
