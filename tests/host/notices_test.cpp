// Lines of the passthrough back end beside the program's own output.
#include <gtest/gtest.h>

#include "host/notices.h"
#include "support/testplatform.h"

namespace {

TEST(HostNotices, LinesWaitForTheEndOfAConsoleLineAndForTheFullScreenToGo) {
  CaptureDisplay inner;
  host::HostNotices display(&inner, &inner, &inner, &inner);
  display.notice("first");
  EXPECT_EQ(inner.stdoutText, "first\n");

  display.teletype('O', 7);
  display.teletype('K', 7);
  display.notice("second");
  EXPECT_EQ(inner.stdoutText, "first\n");
  display.teletype('\n', 7);
  EXPECT_EQ(inner.stdoutText, "first\nsecond\n");
  display.teletype('\r', 7);

  display.enterFullScreen();
  display.notice("third");
  EXPECT_EQ(inner.stdoutText, "first\nsecond\n");
  display.leaveFullScreen();
  EXPECT_EQ(inner.stdoutText, "first\nsecond\nthird\n");

  display.enterFullScreen();
  display.notice("fourth");
  display.shutdown();
  EXPECT_EQ(inner.stdoutText, "first\nsecond\nthird\nfourth\n");
  EXPECT_EQ(inner.shutdownCount, 1);

  // Plain output (no terminal): the full screen is never drawn, lines go out at once.
  CaptureDisplay plain;
  plain.isInteractive = false;
  host::HostNotices piped(&plain, &plain, &plain, &plain);
  piped.enterFullScreen();
  piped.notice("now");
  EXPECT_EQ(plain.stdoutText, "now\n");
}

}  // namespace
