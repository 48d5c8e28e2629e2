// Screen memory, the video BIOS stand-ins and the console window services.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/hostview.h"
#include "platform/pc.h"
#include "platform/state.h"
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

// Text window and cursor, screen coordinates.
int winLeft = 1, winTop = 1, winRight = screenWidth, winBottom = screenHeight;
int curX = 1, curY = 1;
uint8_t attr = blankAttr;

uint8_t* cellAt(int x, int y) { return hostVideoMemory() + ((y - 1) * screenWidth + (x - 1)) * 2; }

bool rectOnScreen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= screenWidth && bottom <= screenHeight && left <= right &&
         top <= bottom;
}

void fillRow(int y, int left, int right, uint8_t a) {
  for (int x = left; x <= right; ++x) {
    uint8_t* c = cellAt(x, y);
    c[0] = ' ';
    c[1] = a;
  }
}

void scrollWindowUp() {
  size_t rowBytes = size_t(winRight - winLeft + 1) * 2;
  for (int y = winTop; y < winBottom; ++y) std::memcpy(cellAt(winLeft, y), cellAt(winLeft, y + 1), rowBytes);
  fillRow(winBottom, winLeft, winRight, attr);
}

void lineDown() {
  if (++curY > winBottom) {
    scrollWindowUp();
    curY = winBottom;
  }
}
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
  winLeft = 1;
  winTop = 1;
  winRight = screenWidth;
  winBottom = screenHeight;
  curX = 1;
  curY = 1;
  attr = blankAttr;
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

void videoCursorPosition(int& x, int& y) {
  x = curX;
  y = curY;
}

uint8_t videoCursorStartLine() { return cursorStart; }
uint8_t videoCursorEndLine() { return cursorStop; }

// ---- Console window services ------------------------------------------------
void conSelectWindow(int left, int top, int right, int bottom) {
  if (!rectOnScreen(left, top, right, bottom)) return;
  winLeft = left;
  winTop = top;
  winRight = right;
  winBottom = bottom;
  curX = left;
  curY = top;
}

void conTextInfo(TextInfo& info) {
  info.left = uint8_t(winLeft);
  info.top = uint8_t(winTop);
  info.right = uint8_t(winRight);
  info.bottom = uint8_t(winBottom);
  info.attribute = attr;
  info.screenHeight = screenHeight;
  info.screenWidth = screenWidth;
  info.curX = uint8_t(curX - winLeft + 1);
  info.curY = uint8_t(curY - winTop + 1);
}

void conGotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > winRight - winLeft + 1 || y > winBottom - winTop + 1) return;
  curX = winLeft + x - 1;
  curY = winTop + y - 1;
}

int conWhereX() { return curX - winLeft + 1; }
int conWhereY() { return curY - winTop + 1; }

void conSetAttr(uint8_t attribute) { attr = attribute; }
uint8_t conAttr() { return attr; }

void conPutChar(uint8_t c) {
  Display* display = platform_detail::current ? platform_detail::current->display : nullptr;
  if (c == 7) {
    // The bell only sounds; it is not echoed as text.
    if (display) display->beep();
    return;
  }
  if (display && !platform_detail::fullScreenPhase) display->teletype(c, attr);
  switch (c) {
    case 8:
      if (curX > winLeft) --curX;
      break;
    case 10:
      lineDown();
      break;
    case 13:
      curX = winLeft;
      break;
    default: {
      uint8_t* cell = cellAt(curX, curY);
      cell[0] = c;
      cell[1] = attr;
      if (++curX > winRight) {
        curX = winLeft;
        lineDown();
      }
      break;
    }
  }
}

void conPutString(const char* text) {
  while (*text) conPutChar(uint8_t(*text++));
}

void conVPrintf(const char* format, va_list args) {
  char local[512];
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(local, sizeof local, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (size_t(n) < sizeof local) {
    for (int i = 0; i < n; ++i) conPutChar(uint8_t(local[i]));
  } else {
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    for (int i = 0; i < n; ++i) conPutChar(uint8_t(big[size_t(i)]));
  }
  va_end(again);
}

void conPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  conVPrintf(format, args);
  va_end(args);
}

void conClear() {
  for (int y = winTop; y <= winBottom; ++y) fillRow(y, winLeft, winRight, attr);
  curX = winLeft;
  curY = winTop;
}

void conSaveRect(int left, int top, int right, int bottom, FarPtr buffer) {
  if (!rectOnScreen(left, top, right, bottom) || !buffer) return;
  uint32_t rowBytes = uint32_t(right - left + 1) * 2;
  for (int y = top; y <= bottom; ++y) farWrite(buffer, (y - top) * rowBytes, cellAt(left, y), rowBytes);
}

void conRestoreRect(int left, int top, int right, int bottom, FarPtr buffer) {
  if (!rectOnScreen(left, top, right, bottom) || !buffer) return;
  uint32_t rowBytes = uint32_t(right - left + 1) * 2;
  for (int y = top; y <= bottom; ++y) farRead(cellAt(left, y), buffer, (y - top) * rowBytes, rowBytes);
}
