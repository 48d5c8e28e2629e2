// Program entry: the start-up sequence up to the main screen.
#pragma once
#include <cstdint>

// What criticalErrorHandler answers DOS: fail the call (action code 3), or
// return straight to the program with the call failed as "access denied".
constexpr int criticalActionFail = 3;
constexpr int criticalReturnAccessDenied = -5;

// The whole program; ends through dosExit.
[[noreturn]] void meridoxMain(int argc, char** argv);
// The hand-over of the loaded image's length (0: none) to a back end that
// sends the vendor download in one piece and must know its length before
// the data phase: the whole loaded image, also after a drive whose data
// phase took less of it.
uint32_t loadedImageLength();
int criticalErrorHandler(uint16_t deviceError, uint16_t errorCode, uint32_t deviceHeader);
// Every program-wide variable back to its start value (a test runs the program many times).
void resetProgramState();
