#include <gtest/gtest.h>

#include "support/testplatform.h"

namespace {
// readKey as the program builds it on the BIOS and DOS services.
uint16_t readKeyLikeProgram() {
  if (!biosKeyWaiting()) return 0;
  uint8_t c = dosReadCharNoEcho();
  if (c) return uint16_t(c << 8);
  return dosReadCharNoEcho();
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override { pc.install(); }
  TestPlatform pc;
};
}  // namespace

TEST_F(Input, KeysArriveInOrderAsKeyCodes) {
  EXPECT_EQ(readKeyLikeProgram(), 0);
  pc.keys.type("aA").press(72).press(0x0D00).press(33);
  EXPECT_EQ(readKeyLikeProgram(), 0x6100);
  EXPECT_EQ(readKeyLikeProgram(), 0x4100);
  EXPECT_EQ(readKeyLikeProgram(), 72);
  EXPECT_EQ(readKeyLikeProgram(), 0x0D00);
  EXPECT_EQ(readKeyLikeProgram(), 33);
  EXPECT_EQ(readKeyLikeProgram(), 0);
  EXPECT_EQ(pc.keys.keysTaken, 5);
}

TEST_F(Input, TimedStepsAndExhaustion) {
  pc.keys.pressAfter(0x1B00, 5000).pressAt(0x0D00, 20000);
  uint32_t polls = 0;
  while (readKeyLikeProgram() != 0x1B00) ++polls;
  EXPECT_GE(pc.clock.now(), 5000u);
  EXPECT_LT(pc.clock.now(), 5010u);
  while (readKeyLikeProgram() != 0x0D00) {
  }
  EXPECT_GE(pc.clock.now(), 20000u);
  EXPECT_THROW(
      {
        for (;;) readKeyLikeProgram();
      },
      KeysExhausted);
  EXPECT_GE(pc.clock.now(), 140000u);
}

TEST_F(Input, CallbacksRunWhenReached) {
  int seen = 0;
  pc.keys.press(0x4100).call([&] { seen = pc.keys.keysTaken; }).press(0x4200);
  EXPECT_EQ(readKeyLikeProgram(), 0x4100);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(readKeyLikeProgram(), 0x4200);
  EXPECT_EQ(seen, 1);
}

TEST_F(Input, ClickHoldsButtonsForSomeReadsThenReleases) {
  pc.keys.click(10, 3, 1, 2).press(0x4100);
  MouseRegs r{0, 0, 0, 0};
  mouseInt33(r);
  EXPECT_EQ(r.ax, 0xFFFF);
  EXPECT_EQ(readKeyLikeProgram(), 0);  // the click starts; no key yet
  r = {3, 0, 0, 0};
  mouseInt33(r);
  EXPECT_EQ(r.bx, 1);
  EXPECT_EQ(r.cx, 72);
  EXPECT_EQ(r.dx, 16);
  r = {3, 0, 0, 0};
  mouseInt33(r);
  EXPECT_EQ(r.bx, 1);
  r = {3, 0, 0, 0};
  mouseInt33(r);
  EXPECT_EQ(r.bx, 0);
  EXPECT_EQ(readKeyLikeProgram(), 0x4100);

  r = {1, 0, 0, 0};
  mouseInt33(r);
  EXPECT_TRUE(pc.mouse.shown);
  r = {2, 0, 0, 0};
  mouseInt33(r);
  EXPECT_FALSE(pc.mouse.shown);
}

TEST(InputNoMouse, DriverAbsent) {
  TestPlatform pc;
  pc.withMouse = false;
  pc.install();
  pc.mouse.hold(1);
  MouseRegs r{0, 9, 9, 9};
  mouseInt33(r);
  EXPECT_EQ(r.ax, 0);
  r = {3, 9, 9, 9};
  mouseInt33(r);
  EXPECT_EQ(r.bx, 0);
  EXPECT_EQ(r.cx, 0);
  EXPECT_EQ(r.dx, 0);
  // A scripted click nobody reads ends the run instead of hanging it.
  pc.keys.click(5, 5).press(0x4100);
  EXPECT_THROW(
      {
        for (;;) readKeyLikeProgram();
      },
      KeysExhausted);
}

TEST_F(Input, AltHeldForSomeShiftReads) {
  pc.keys.altHeld(2).press(0x4100);
  EXPECT_EQ(biosShiftState(), 0);
  EXPECT_EQ(readKeyLikeProgram(), 0);
  EXPECT_EQ(biosShiftState() & 8, 8);
  EXPECT_EQ(biosShiftState() & 8, 8);
  EXPECT_EQ(biosShiftState() & 8, 0);
  EXPECT_EQ(readKeyLikeProgram(), 0x4100);
}
