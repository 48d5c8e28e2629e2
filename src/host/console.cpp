// Screen memory and the host's hooks of the video state (videostate.cpp) and
// of the console window services (textwindow.cpp).
#include "host/hostview.h"
#include "host/state.h"
#include "platform/pc.h"
#include "platform/textwindow.h"
#include "platform/video.h"
#include "platform/videostate.h"

namespace {
constexpr uint8_t underlineStart = 0x0F;
constexpr uint8_t cursorEnd = 16;
constexpr uint8_t blankAttr = 0x07;

Screen* screen() { return platform_detail::current ? platform_detail::current->screen : nullptr; }
}  // namespace

namespace platform_detail {
void resetVideo() {
  uint8_t* screen = hostVideoMemory();
  for (int i = 0; i < screenWidth * screenHeight; ++i) {
    screen[i * 2] = ' ';
    screen[i * 2 + 1] = blankAttr;
  }
  videoStateReset(underlineStart, cursorEnd);
  textWindowReset(1, 1);
}
}  // namespace platform_detail

// ---- Video ------------------------------------------------------------------
// The state itself is videostate.cpp's; the terminal reads it when it draws.
void videoCursorTypeChanged(uint8_t, uint8_t) {}
void videoPaletteRegisterChanged(uint8_t, uint8_t) {}
void videoBlinkChanged(uint8_t) {}

void videoCursorPosition(int& x, int& y) { textWindowCursor(x, y); }

// ---- Hooks of the console window services -----------------------------------
void textWindowBell() {
  if (Screen* d = screen()) d->beep();
}

void textWindowWritten(uint8_t c, uint8_t attribute) {
  // In the console phase the real terminal shows the output as lines.
  if (Screen* d = screen(); d && !platform_detail::fullScreenPhase) d->teletype(c, attribute);
}

void textWindowCursorMoved(int, int) {}
