// The stand-in PC's own state, shared by its files; never the program's.
// A back end reads portAccesses (and nothing else here).
#pragma once
#include <functional>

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
// The ROM file that the last load read and found whole and unchanged
// (confirmFileRead), for the flash history; sha256 "" when none.
struct ReadFile {
  uint64_t bytes = 0;
  std::string sha256;
};
extern ReadFile lastReadFile;
// Tests only: runs as confirmFileRead starts, after the load's last read.
extern std::function<void()> beforeReadCheck;
// Forgets a sleep hold and the downloads in progress (a new machine holds
// nothing).
void resetSleepHold();
}  // namespace platform_detail
