#include "windows/sleep.h"

#include <windows.h>

namespace {
// The console window's close item: greyed while a download runs.
void enableClose(bool on) {
  HWND window = GetConsoleWindow();
  HMENU menu = window ? GetSystemMenu(window, FALSE) : nullptr;
  if (menu) EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}
}  // namespace

void WindowsSleepInhibitor::hold() {
  if (held_) return;
  if (!SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) && !told_) {
    told_ = true;
    if (notice_) notice_("Sleep is not held off during the flash (error " + std::to_string(GetLastError()) + ").");
  }
  // Only a top-level window of this process can hold a reason. The console
  // window belongs to the console host, which refuses it: logoff then warns
  // without MERIDOX's reason, and the close item and README carry the rule.
  if (HWND window = GetConsoleWindow()) ShutdownBlockReasonCreate(window, L"Flashing drive firmware");
  enableClose(false);
  held_ = true;
}

void WindowsSleepInhibitor::release() {
  if (!held_) return;
  SetThreadExecutionState(ES_CONTINUOUS);
  if (HWND window = GetConsoleWindow()) ShutdownBlockReasonDestroy(window);
  enableClose(true);
  held_ = false;
}
