// Screen memory at B800, the video BIOS and the console window services:
// characters go straight into screen memory, the BIOS cursor follows.
#include <cstring>

#include "platform/dos16/format.h"
#include "platform/dos16/realmode.h"
#include "platform/pc.h"

namespace {

const uint8_t powerOnPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
constexpr uint8_t cursorHiddenBit = 0x20;
constexpr uint8_t startAttr = 0x07;

// What was last set through the video BIOS (the BIOS cannot be asked for all of it).
uint8_t palette[16];
uint8_t blink = 1;
uint8_t cursorStart = 0x0F;

// Text window and cursor, screen coordinates.
int winLeft = 1, winTop = 1, winRight = screenWidth, winBottom = screenHeight;
int curX = 1, curY = 1;
uint8_t attr = startAttr;

uint16_t cellOffset(int x, int y) { return static_cast<uint16_t>(((y - 1) * screenWidth + (x - 1)) * 2); }

bool rectOnScreen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= screenWidth && bottom <= screenHeight && left <= right &&
         top <= bottom;
}

void video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  DosRegs r = {};
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.ds = r.es = dataSegment();
  callInterrupt(0x10, &r);
}

// The BIOS cursor (page 0) onto ours.
void placeCursor() { video(0x0200, 0, 0, static_cast<uint16_t>((curY - 1) << 8 | (curX - 1))); }

void fillRow(int y, int left, int right, uint8_t a) {
  for (int x = left; x <= right; ++x) {
    uint16_t at = cellOffset(x, y);
    pokeByte(videoMemory + at, ' ');
    pokeByte(videoMemory + at + 1, a);
  }
}

void scrollWindowUp() {
  uint16_t bytes = static_cast<uint16_t>((winRight - winLeft + 1) * 2);
  for (int y = winTop; y < winBottom; ++y)
    farCopyBytes(videoMemory + cellOffset(winLeft, y), videoMemory + cellOffset(winLeft, y + 1), bytes, 0);
  fillRow(winBottom, winLeft, winRight, attr);
}

void lineDown() {
  if (++curY > winBottom) {
    scrollWindowUp();
    curY = winBottom;
  }
}

// Writes without moving the BIOS cursor; the callers place it once at the end.
void putChar(uint8_t c) {
  switch (c) {
    case 7:
      video(0x0E07);  // the BIOS teletype sounds the bell and writes nothing
      break;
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
      uint16_t at = cellOffset(curX, curY);
      pokeByte(videoMemory + at, c);
      pokeByte(videoMemory + at + 1, attr);
      if (++curX > winRight) {
        curX = winLeft;
        lineDown();
      }
      break;
    }
  }
}

void putFormatted(char c, void*) { putChar(static_cast<uint8_t>(c)); }

}  // namespace

// The console starts where DOS left the cursor.
void startConsole() {
  memcpy(palette, powerOnPalette, sizeof palette);
  DosRegs r = {};
  r.ax = 0x0300;
  callInterrupt(0x10, &r);
  int row = (r.dx >> 8) + 1, column = (r.dx & 0xFF) + 1;
  curY = row >= 1 && row <= screenHeight ? row : screenHeight;
  curX = column >= 1 && column <= screenWidth ? column : 1;
  cursorStart = static_cast<uint8_t>(r.cx >> 8);
}

// ---- Video ------------------------------------------------------------------
void videoSetCursorType(uint8_t startLine, uint8_t endLine) {
  cursorStart = startLine;
  video(0x0100, 0, static_cast<uint16_t>(startLine << 8 | endLine));
}

void videoSetPaletteRegister(uint8_t index, uint8_t value) {
  if (index >= 16) return;
  palette[index] = value & 0x3F;
  video(0x1000, static_cast<uint16_t>(palette[index] << 8 | index));
}

void videoSetBlink(uint8_t on) {
  blink = on ? 1 : 0;
  video(0x1003, blink);
}

uint8_t videoPaletteRegister(uint8_t index) { return index < 16 ? palette[index] : 0; }

uint8_t videoBlink() { return blink; }

int videoCursorShape() {
  if (cursorStart & cursorHiddenBit) return 0;
  return (cursorStart & 0x1F) == 0 ? 1 : 2;
}

// ---- Console window services ------------------------------------------------
void conSelectWindow(int left, int top, int right, int bottom) {
  if (!rectOnScreen(left, top, right, bottom)) return;
  winLeft = left;
  winTop = top;
  winRight = right;
  winBottom = bottom;
  curX = left;
  curY = top;
  placeCursor();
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
  if (x < 1 || y < 1 || x > winRight - winLeft + 1 || y > winBottom - winTop + 1) return;
  curX = winLeft + x - 1;
  curY = winTop + y - 1;
  placeCursor();
}

int conWhereX() { return curX - winLeft + 1; }
int conWhereY() { return curY - winTop + 1; }

void conSetAttr(uint8_t attribute) { attr = attribute; }
uint8_t conAttr() { return attr; }

void conPutChar(uint8_t c) {
  putChar(c);
  placeCursor();
}

void conPutString(const char* text) {
  while (*text) putChar(static_cast<uint8_t>(*text++));
  placeCursor();
}

void conVPrintf(const char* format, va_list args) {
  formatTo(putFormatted, nullptr, format, args);
  placeCursor();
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
  placeCursor();
}

void conSaveRect(int left, int top, int right, int bottom, FarPtr buffer) {
  if (!rectOnScreen(left, top, right, bottom) || !buffer) return;
  uint16_t bytes = static_cast<uint16_t>((right - left + 1) * 2);
  for (int y = top; y <= bottom; ++y)
    farMove(farAt(buffer, static_cast<uint32_t>(y - top) * bytes), videoMemory + cellOffset(left, y), bytes);
}

void conRestoreRect(int left, int top, int right, int bottom, FarPtr buffer) {
  if (!rectOnScreen(left, top, right, bottom) || !buffer) return;
  uint16_t bytes = static_cast<uint16_t>((right - left + 1) * 2);
  for (int y = top; y <= bottom; ++y)
    farMove(videoMemory + cellOffset(left, y), farAt(buffer, static_cast<uint32_t>(y - top) * bytes), bytes);
}
