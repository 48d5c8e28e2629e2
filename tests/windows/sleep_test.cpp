// The hold during a download: logoff and shutdown are asked to wait (with
// MERIDOX's reason) while it is held, and no longer after.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "windows/sleep/executionstate.h"

namespace onwindows {

namespace {

LRESULT askToEnd(HWND window) {
  DWORD_PTR answer = TRUE;
  SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 2000, &answer);
  return static_cast<LRESULT>(answer);
}

}  // namespace

TEST(WindowsSleepHold, LogoffWaitsOnlyWhileADownloadHoldsIt) {
  std::vector<std::string> notices;
  ExecutionStateInhibitor hold([&](const std::string& line) { notices.push_back(line); });
  hold.hold();
  HWND window = FindWindowW(L"MeridoxShutdownReason", nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(askToEnd(window), FALSE);
  hold.release();
  EXPECT_EQ(askToEnd(window), TRUE);
  hold.hold();  // again, on the same window
  EXPECT_EQ(askToEnd(window), FALSE);
  hold.release();
  EXPECT_TRUE(notices.empty()) << notices.front();
}

}  // namespace onwindows
