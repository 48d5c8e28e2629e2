// Where the flash history lives on Windows: MERIDOX_HISTORY, else
// %LOCALAPPDATA%\meridox\history.txt, in CR LF lines; host/history/file.h
// keeps it.
#pragma once
#include <string>

#include "host/history/file.h"

namespace onwindows {

// "" when neither is set.
std::string historyPath();
HistoryPlace historyPlace();

}  // namespace onwindows
