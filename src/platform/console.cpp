// Screen memory, the video BIOS stand-ins and the host's hooks of the
// console window services (textwindow.cpp).
#include <cstring>

#include "platform/hostview.h"
#include "platform/pc.h"
#include "platform/state.h"
#include "platform/textwindow.h"
#include "platform/video.h"

namespace {
const uint8_t powerOnPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
constexpr uint8_t cursorHiddenBit = 0x20;
constexpr uint8_t underlineStart = 0x0F;
constexpr uint8_t cursorEnd = 16;
constexpr uint8_t blankAttr = 0x07;

uint8_t palette[16];
uint8_t blink = 1;
uint8_t cursorStart = underlineStart, cursorStop = cursorEnd;

Screen* screen() { return platform_detail::current ? platform_detail::current->screen : nullptr; }
}  // namespace

namespace platform_detail {
void resetVideo() {
  uint8_t* screen = hostVideoMemory();
  for (int i = 0; i < screenWidth * screenHeight; ++i) {
    screen[i * 2] = ' ';
    screen[i * 2 + 1] = blankAttr;
  }
  std::memcpy(palette, powerOnPalette, sizeof palette);
  blink = 1;
  cursorStart = underlineStart;
  cursorStop = cursorEnd;
  textWindowReset(1, 1);
}
}  // namespace platform_detail

// ---- Video ------------------------------------------------------------------
void videoSetCursorType(uint8_t startLine, uint8_t endLine) {
  cursorStart = startLine;
  cursorStop = endLine;
}

void videoSetPaletteRegister(uint8_t index, uint8_t value) {
  if (index < 16) palette[index] = value & 0x3F;
}

void videoSetBlink(uint8_t on) { blink = on ? 1 : 0; }

uint8_t videoPaletteRegister(uint8_t index) { return index < 16 ? palette[index] : 0; }

uint8_t videoBlink() { return blink; }

int videoCursorShape() {
  if (cursorStart & cursorHiddenBit) return 0;
  return (cursorStart & 0x1F) == 0 ? 1 : 2;
}

void videoCursorPosition(int& x, int& y) { textWindowCursor(x, y); }

uint8_t videoCursorStartLine() { return cursorStart; }
uint8_t videoCursorEndLine() { return cursorStop; }

// ---- Hooks of the console window services -----------------------------------
void textWindowBell() {
  if (Screen* d = screen()) d->beep();
}

void textWindowWritten(uint8_t c, uint8_t attribute) {
  // In the console phase the real terminal shows the output as lines.
  if (Screen* d = screen(); d && !platform_detail::fullScreenPhase) d->teletype(c, attribute);
}

void textWindowCursorMoved(int, int) {}
