// Stop requests through pc.h: holds nest, the back end hears of the
// outermost only, and a request that waited runs the stop handler once the
// outermost hold is released.
#include <gtest/gtest.h>

#include "platform/stops.h"
#include "support/testplatform.h"

namespace {

int handlerRuns = 0;
bool heldDuringHandler = false;
TestStops* stopsSeen = nullptr;

void countingHandler() {
  ++handlerRuns;
  heldDuringHandler = stopsSeen->held;
}

class Stops : public ::testing::Test {
 protected:
  void SetUp() override {
    pc.install();
    handlerRuns = 0;
    heldDuringHandler = false;
    stopsSeen = &pc.stops;
    setStopHandler(countingHandler);
  }
  TestPlatform pc;
};

}  // namespace

TEST_F(Stops, ARequestWaitsForTheOutermostRelease) {
  holdStops();
  holdStops();
  EXPECT_TRUE(pc.stops.held);
  pc.stops.request();
  EXPECT_TRUE(stopRequested());
  releaseStops();
  EXPECT_EQ(handlerRuns, 0) << "an inner release leaves the program inside the outer hold";
  EXPECT_TRUE(pc.stops.held);
  releaseStops();
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_TRUE(heldDuringHandler) << "a second request must not cut the way out short";
}

TEST_F(Stops, WithoutARequestReleasingOnlyEndsTheHold) {
  holdStops();
  releaseStops();
  EXPECT_EQ(handlerRuns, 0);
  EXPECT_FALSE(pc.stops.held);
  EXPECT_FALSE(stopRequested());
  releaseStops();  // one release too many changes nothing
  EXPECT_FALSE(pc.stops.held);
  EXPECT_THROW(pc.stops.request(), StoppedAtOnce) << "outside a hold a request ends the program at once";
}

TEST_F(Stops, InstallingAMachineForgetsHoldsAndTheHandler) {
  holdStops();
  pc.stops.request();
  pc.stops.waiting = false;
  pc.stops.held = false;
  pc.install();
  holdStops();
  pc.stops.request();
  releaseStops();
  EXPECT_EQ(handlerRuns, 0) << "no handler after a new machine";
  EXPECT_FALSE(pc.stops.held) << "the depth started again from 0";
}

// The DOS build's Ctrl-Break only notes a request; the keyboard poll acts on
// it through actOnWaitingStop, which must leave a hold alone.
TEST_F(Stops, AWaitingRequestRunsTheHandlerAtAPollOutsideAHoldOnly) {
  pc.stops.waiting = true;  // noted, as by the DOS build's int 23h handler
  holdStops();
  actOnWaitingStop();
  EXPECT_EQ(handlerRuns, 0) << "inside a hold the request waits for the release";
  releaseStops();
  EXPECT_EQ(handlerRuns, 1);
  pc.install();
  setStopHandler(countingHandler);
  pc.stops.waiting = true;
  actOnWaitingStop();
  EXPECT_EQ(handlerRuns, 2);
  EXPECT_TRUE(heldDuringHandler);
}
