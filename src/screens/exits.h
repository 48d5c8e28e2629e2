// The program's ways out. Each puts back the start-up report (when the main
// screen exists) with the display in its power-on state, gives the image
// store back and ends the program with an exit status.
#pragma once
#include <cstdint>

// Exit statuses. A run with /RUN says what it did to the drives of the file's
// model; every run without it ends with exitInteractiveRun, as the program
// always did, whatever it flashed.
constexpr uint8_t exitAllFlashed = 1;      // every one of them flashed
constexpr uint8_t exitFailed = 2;          // a download failed, or a stop came after one
constexpr uint8_t exitNothingFlashed = 3;  // none there, file not loaded, start-up failed, stopped first
constexpr uint8_t exitInteractiveRun = 1;

// Exit chosen in the menus (exitInteractiveRun).
[[noreturn]] void exitFromMenus();
// The way out of a run that reports what it did, whether unattended or ended
// by a stop request: on a terminal the per-drive lines of driveOutcomes below
// the start-up report, then a blank line and the closing line.
[[noreturn]] void exitWithReport(const char* closingLine, uint8_t status);
