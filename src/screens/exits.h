// The program's ways out. Each puts back the start-up report (when the main
// screen exists) with the display in its power-on state, gives the image
// store back and ends the program with an exit status.
#pragma once
#include <cstdint>

// Exit chosen in the menus (status 1).
[[noreturn]] void exitFromMenus();
// The way out of a run that reports what it did, whether unattended or ended
// by a stop request: on a terminal the per-drive lines of driveOutcomes below
// the start-up report, then a blank line and the closing line.
[[noreturn]] void exitWithReport(const char* closingLine, uint8_t status);
