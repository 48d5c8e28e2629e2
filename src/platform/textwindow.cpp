// The console window services over screen memory, for both builds.
#include "platform/textwindow.h"

#include "platform/format.h"
#include "platform/pc.h"

namespace {

constexpr uint8_t startAttr = 0x07;

// Text window and cursor, screen coordinates.
int winLeft = 1, winTop = 1, winRight = screenWidth, winBottom = screenHeight;
int curX = 1, curY = 1;
uint8_t attr = startAttr;

// Two bytes a cell, character then attribute: with 80 columns, (3, 2) gives (80 + 2) * 2 = 164.
uint32_t cellOffset(int x, int y) { return static_cast<uint32_t>(((y - 1) * screenWidth + (x - 1)) * 2); }

bool rectOnScreen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= screenWidth && bottom <= screenHeight && left <= right && top <= bottom;
}

// The buffer holds one full screen row, so left and right must lie on the screen.
void fillRow(int y, int left, int right, uint8_t a) {
  uint8_t cells[screenWidth * 2];
  int n = right - left + 1;
  for (int i = 0; i < n; ++i) {
    cells[2 * i] = ' ';
    cells[2 * i + 1] = a;
  }
  farWrite(videoMemory, cellOffset(left, y), cells, static_cast<uint32_t>(n) * 2);
}

void scrollWindowUp() {
  uint32_t rowBytes = static_cast<uint32_t>(winRight - winLeft + 1) * 2;
  // Top to bottom, so that each row is copied up before the next pass overwrites it. A window one
  // row high skips the loop and is only blanked.
  for (int y = winTop; y < winBottom; ++y)
    farMove(farAt(videoMemory, cellOffset(winLeft, y)), farAt(videoMemory, cellOffset(winLeft, y + 1)), rowBytes);
  fillRow(winBottom, winLeft, winRight, attr);
}

void lineDown() {
  if (++curY > winBottom) {
    scrollWindowUp();
    curY = winBottom;
  }
}

void put(uint8_t c) {
  if (c == 7) {
    textWindowBell();
    return;
  }
  textWindowWritten(c, attr);
  switch (c) {
    case 8:
      // Backspace erases nothing and stops at the left edge; it does not climb to the row above.
      if (curX > winLeft) --curX;
      break;
    case 10:
      lineDown();
      break;
    case 13:
      curX = winLeft;
      break;
    default: {
      const uint8_t cell[2] = {c, attr};
      farWrite(videoMemory, cellOffset(curX, curY), cell, 2);
      // In a window from (10, 5) to (20, 8), a character at (20, 8) scrolls the window and leaves
      // the cursor at (10, 8).
      if (++curX > winRight) {
        curX = winLeft;
        lineDown();
      }
      break;
    }
  }
}

void putFormatted(char c, void*) { put(static_cast<uint8_t>(c)); }

void cursorMoved() { textWindowCursorMoved(curX, curY); }

}  // namespace

void textWindowReset(int cursorX, int cursorY) {
  winLeft = 1;
  winTop = 1;
  winRight = screenWidth;
  winBottom = screenHeight;
  // A column off the screen becomes 1, but a row off it becomes the last one. The cursor hook is
  // not called here.
  curX = cursorX >= 1 && cursorX <= screenWidth ? cursorX : 1;
  curY = cursorY >= 1 && cursorY <= screenHeight ? cursorY : screenHeight;
  attr = startAttr;
}

void textWindowCursor(int& x, int& y) {
  x = curX;
  y = curY;
}

void conSelectWindow(int left, int top, int right, int bottom) {
  // A rectangle that is off the screen or inverted leaves window and cursor as they were.
  if (!rectOnScreen(left, top, right, bottom)) return;
  winLeft = left;
  winTop = top;
  winRight = right;
  winBottom = bottom;
  curX = left;
  curY = top;
  cursorMoved();
}

void conTextInfo(TextInfo& info) {
  info.left = static_cast<uint8_t>(winLeft);
  info.top = static_cast<uint8_t>(winTop);
  info.right = static_cast<uint8_t>(winRight);
  info.bottom = static_cast<uint8_t>(winBottom);
  info.attribute = attr;
  info.screenHeight = screenHeight;
  info.screenWidth = screenWidth;
  info.curX = static_cast<uint8_t>(curX - winLeft + 1);
  info.curY = static_cast<uint8_t>(curY - winTop + 1);
}

void conGotoXY(int x, int y) {
  // A position outside the window is ignored, not clamped. With window columns 11 to 30, x runs
  // from 1 to 20, and x = 20 gives column 30.
  if (x < 1 || y < 1 || x > winRight - winLeft + 1 || y > winBottom - winTop + 1) return;
  curX = winLeft + x - 1;
  curY = winTop + y - 1;
  cursorMoved();
}

int conWhereX() { return curX - winLeft + 1; }
int conWhereY() { return curY - winTop + 1; }

void conSetAttr(uint8_t attribute) { attr = attribute; }
uint8_t conAttr() { return attr; }

void conPutChar(uint8_t c) {
  put(c);
  cursorMoved();
}

void conPutString(const char* text) {
  while (*text) put(static_cast<uint8_t>(*text++));
  cursorMoved();
}

void conVPrintf(const char* format, va_list args) {
  formatTo(putFormatted, nullptr, format, args);
  cursorMoved();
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
  cursorMoved();
}

void conSaveRect(int left, int top, int right, int bottom, FarPtr buffer) {
  if (!rectOnScreen(left, top, right, bottom) || !buffer) return;
  uint32_t rowBytes = static_cast<uint32_t>(right - left + 1) * 2;
  // Rows lie in the buffer without gaps, so a rectangle 10 wide and 3 high takes 10 * 2 * 3 = 60
  // bytes. The coordinates are the screen's, not the window's.
  for (int y = top; y <= bottom; ++y)
    farMove(farAt(buffer, static_cast<uint32_t>(y - top) * rowBytes), farAt(videoMemory, cellOffset(left, y)),
            rowBytes);
}

void conRestoreRect(int left, int top, int right, int bottom, FarPtr buffer) {
  if (!rectOnScreen(left, top, right, bottom) || !buffer) return;
  uint32_t rowBytes = static_cast<uint32_t>(right - left + 1) * 2;
  // The row length comes from this rectangle, so it needs the width that was saved.
  for (int y = top; y <= bottom; ++y)
    farMove(farAt(videoMemory, cellOffset(left, y)), farAt(buffer, static_cast<uint32_t>(y - top) * rowBytes),
            rowBytes);
}
