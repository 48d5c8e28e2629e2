// The stop holds, for both builds.
#include "platform/stops.h"

#include "platform/pc.h"

namespace {
StopHandler stopHandler = nullptr;
// Nesting depth of holdStops; the build is told only of the outermost.
int stopHoldDepth = 0;

// The handler leaves the program; a request that comes meanwhile only waits,
// so that the way out runs to its end. Should it return, the hold stays.
void runStopHandler() {
  ++stopHoldDepth;
  stopHoldChanged(true);
  stopHandler();
}
}  // namespace

void resetStops() {
  stopHandler = nullptr;
  stopHoldDepth = 0;
}

void setStopHandler(StopHandler handler) { stopHandler = handler; }

void holdStops() {
  if (stopHoldDepth++ == 0) stopHoldChanged(true);
}

void releaseStops() {
  if (stopHoldDepth == 0 || --stopHoldDepth > 0) return;
  if (stopRequested() && stopHandler) {
    runStopHandler();
    return;
  }
  stopHoldChanged(false);
  // A request that came between the test and the release waited too.
  if (stopRequested() && stopHandler) runStopHandler();
}

void actOnWaitingStop() {
  if (stopHoldDepth == 0 && stopRequested() && stopHandler) runStopHandler();
}
