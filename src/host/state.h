// The stand-in PC's own state, shared by its files; never the program's.
// A back end reads portAccesses (and nothing else here).
#pragma once
#include "host/machine.h"

namespace platform_detail {
// The installed machine, or nullptr.
extern Machine* current;
extern bool fullScreenPhase;
// Port accesses by the program so far; a back end that waits for input can
// tell from it whether the program is also polling a drive.
extern uint64_t portAccesses;

// Power-on values of each service; installMachine calls them all.
void resetVideo();
void resetInput();
void resetMemory();
void resetDos();
// The host file a DOS file name opens ("" when none).
std::string hostFileOf(const char* dosName);
// Forgets a sleep hold (a new machine holds nothing).
void resetSleepHold();
}  // namespace platform_detail
