#include "windows/sleep/executionstate.h"

#include <windows.h>

#include <atomic>
#include <future>
#include <thread>

namespace onwindows {

namespace {

// The console window's close item: greyed while a download runs.
void enableClose(bool on) {
  HWND window = GetConsoleWindow();
  HMENU menu = window ? GetSystemMenu(window, FALSE) : nullptr;
  if (menu) EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// Only a top-level window of this process can hold a shutdown block reason
// (the console window is the console host's), so MERIDOX has a hidden one,
// on a thread of its own that answers logoff's question while it holds.
constexpr UINT holdReason = WM_APP + 1, dropReason = WM_APP + 2;
std::atomic<bool> reasonHeld{false};

LRESULT CALLBACK reasonWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return reasonHeld ? FALSE : TRUE;
    case holdReason:
      reasonHeld = true;
      ShutdownBlockReasonCreate(window, L"Flashing drive firmware");
      return 0;
    case dropReason:
      reasonHeld = false;
      ShutdownBlockReasonDestroy(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Made at the first download; nullptr where no window can be made.
HWND reasonWindow() {
  static HWND window = [] {
    auto made = std::make_shared<std::promise<HWND>>();
    std::future<HWND> answer = made->get_future();
    std::thread([made] {
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = reasonWindowProc;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = L"MeridoxShutdownReason";
      HWND w = RegisterClassW(&windowClass)
                   ? CreateWindowExW(0, windowClass.lpszClassName, L"MERIDOX", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                     nullptr, windowClass.hInstance, nullptr)
                   : nullptr;
      made->set_value(w);
      if (!w) return;
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    }).detach();
    return answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready ? answer.get() : nullptr;
  }();
  return window;
}

void tellReasonWindow(UINT message) {
  if (HWND window = reasonWindow()) SendMessageTimeoutW(window, message, 0, 0, SMTO_NORMAL, 1000, nullptr);
}

}  // namespace

void ExecutionStateInhibitor::hold() {
  if (held_) return;
  if (!SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) && !told_) {
    told_ = true;
    if (notice_) notice_("Sleep is not held off during the flash (error " + std::to_string(GetLastError()) + ").");
  }
  tellReasonWindow(holdReason);
  enableClose(false);
  held_ = true;
}

void ExecutionStateInhibitor::release() {
  if (!held_) return;
  SetThreadExecutionState(ES_CONTINUOUS);
  tellReasonWindow(dropReason);
  enableClose(true);
  held_ = false;
}

}  // namespace onwindows
