// Framed windows with shadows and titles, and push buttons.
#include "tui/window.h"

#include <cstdio>
#include <cstring>

#include "platform/pc.h"
#include "tui/console.h"

namespace {

constexpr uint8_t shadowAttr = 0x08;
constexpr uint8_t titleInBorder = 0x20;

struct FrameChars {
  uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr FrameChars singleFrame{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr FrameChars doubleFrame{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

constexpr uint8_t halfBlockLower = 0xDC;
constexpr uint8_t halfBlockUpper = 0xDF;
constexpr uint8_t markerRight = 0x10;
constexpr uint8_t markerLeft = 0x11;
constexpr uint8_t hotLetterBits = 0x0C;

// The high four bits of style place the title; the low four go to drawFrame, where bits 0-1 choose
// double lines and bits 2-3 blank the inside. Style 0x25 asks for all three.
bool titleInTopBorder(const Window& window) { return (window.style & 0xF0) == titleInBorder; }

// Counts one extra column and row for the shadow, at two bytes a cell. Columns 10 to 69 and rows 5
// to 14 need 61 * 11 * 2 = 1342 bytes. The size must match the rectangle that openWindow saves.
uint32_t saveAreaBytes(const Window& window) {
  int32_t width = window.right - window.left + 2;
  int32_t height = window.bottom - window.top + 2;
  if (width <= 0 || height <= 0) return 0;
  return static_cast<uint32_t>(width * height * 2);
}

void putRepeated(uint8_t c, int count) {
  for (int i = 0; i < count; ++i) conPutChar(c);
}

// Rounds toward minus infinity, so an over-long title still starts left of centre.
int floorHalf(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

}  // namespace

void drawFrame(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t frameStyle) {
  const FrameChars& f = (frameStyle & 0x03) ? doubleFrame : singleFrame;
  conGotoXY(left, top);
  conPutChar(f.topLeft);
  putRepeated(f.horizontal, right - left - 1);
  conPutChar(f.topRight);
  for (int r = top + 1; r <= bottom - 1; ++r) {
    conGotoXY(left, r);
    conPutChar(f.vertical);
    conGotoXY(right, r);
    conPutChar(f.vertical);
  }
  conGotoXY(left, bottom);
  conPutChar(f.bottomLeft);
  putRepeated(f.horizontal, right - left - 1);
  conPutChar(f.bottomRight);
  if (frameStyle & 0x0C) {
    for (int r = top + 1; r <= bottom - 1; ++r) {
      for (int c = left + 1; c <= right - 1; ++c) {
        conGotoXY(c, r);
        conPutChar(' ');
      }
    }
  }
}

void openWindow(Window& window) {
  setCursorShape(0);
  if (window.reuseSaveArea == 0) {
    uint32_t bytes = saveAreaBytes(window);
    // Without memory the window is still drawn; closing it then restores nothing.
    window.saveArea = bytes ? farAlloc(bytes) : 0;
  }
  if (window.saveArea) conSaveRect(window.left, window.top, window.right + 1, window.bottom + 1, window.saveArea);

  conSetAttr(window.frameAttr);
  drawFrame(window.left, window.top, window.right, window.bottom, window.style & 0x0F);

  for (int r = window.top + 1; r <= window.bottom + 1; ++r) setCellAttribute(window.right + 1, r, shadowAttr);
  for (int c = window.left + 1; c <= window.right + 1; ++c) setCellAttribute(c, window.bottom + 1, shadowAttr);

  int w = window.right - window.left - 1;
  int n = static_cast<int>(strnlen(window.title, sizeof window.title));
  int titleColumn = window.left + 1 + floorHalf(w - n);
  conSetAttr(window.titleAttr);
  if (titleInTopBorder(window)) {
    conGotoXY(titleColumn, window.top);
  } else {
    conGotoXY(window.left + 1, window.top + 1);
    putRepeated(' ', w);
    conGotoXY(titleColumn, window.top + 1);
  }
  for (int i = 0; i < n; ++i) conPutChar(static_cast<uint8_t>(window.title[i]));

  selectWindow(window);
  conSetAttr(window.textAttr);
}

// The rectangle is worked out again from the window's fields, so they must not change between
// opening and closing. A second call finds no save area and does nothing.
void closeWindow(Window& window) {
  if (!window.saveArea) return;
  conRestoreRect(window.left, window.top, window.right + 1, window.bottom + 1, window.saveArea);
  farFree(window.saveArea);
  window.saveArea = 0;
}

void resetWindow(Window& window) {
  farFree(window.saveArea);
  window = Window{};
}

// Leaves out the frame and, unless it is in the border, the title row. A window on rows 5 to 14
// gets text rows 7 to 13, or 6 to 13.
void selectWindow(const Window& window) {
  int top = titleInTopBorder(window) ? window.top + 1 : window.top + 2;
  conSelectWindow(window.left + 1, top, window.right - 1, window.bottom - 1);
}

// Leaves saveArea alone, so a block still held is not lost. A title too long for the field is cut
// and still ends in a zero.
void setWindow(Window& window, int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t style,
               uint8_t titleAttr, uint8_t frameAttr, uint8_t textAttr, const char* title) {
  window.left = left;
  window.top = top;
  window.right = right;
  window.bottom = bottom;
  window.style = style;
  window.titleAttr = titleAttr;
  window.frameAttr = frameAttr;
  window.textAttr = textAttr;
  window.reuseSaveArea = 0;
  std::snprintf(window.title, sizeof window.title, "%s", title);
}

void setButton(Button& button, int16_t x, int16_t y, uint16_t attr, int16_t state, const char* label) {
  button.x = x;
  button.y = y;
  button.attr = attr;
  button.state = state;
  std::snprintf(button.label, sizeof button.label, "%s", label);
}

// Waits for a key before it draws anything, so the caller must have drawn both buttons, with OK as
// the focused one. The letters O and C are fixed and do not follow the labels.
int16_t chooseOkOrCancel(Button& ok, Button& cancel, bool escCancels) {
  int16_t focus = 0;  // 0 OK, 1 Cancel
  for (;;) {
    KeyCode key = waitForKey();
    if (key == keyLeft) --focus;
    else if (key == keyRight || key == keyTab) ++focus;
    if (key == keyEnter) return focus;
    KeyCode letter = foldCase(key);
    if (letter == charKey('O')) return 0;
    if (letter == charKey('C') || (escCancels && key == keyEsc)) return 1;
    if (focus < 0) focus = 1;
    if (focus > 1) focus = 0;
    // The button drawn last carries the cursor.
    Button& focused = focus == 0 ? ok : cancel;
    Button& other = focus == 0 ? cancel : ok;
    focused.state = 2;
    other.state = 0;
    drawButton(other);
    drawButton(focused);
  }
}

void selectFullScreen() {
  TextInfo info;
  conTextInfo(info);
  conSelectWindow(1, 1, screenWidth, info.screenHeight);
}

void drawButton(const Button& button) {
  TextInfo info;
  conTextInfo(info);
  // conGotoXY takes positions within the text window, but getCellAttribute needs screen positions.
  int sx = info.left + button.x - 1;
  int sy = info.top + button.y - 1;

  setCursorShape(0);
  conSetAttr(static_cast<uint8_t>(button.attr));
  conGotoXY(button.x, button.y);
  conPutChar(' ');
  conPutChar(' ');
  conGotoXY(button.x + 2, button.y);

  // i counts the label's columns. h is the cursor's offset from button.x, set by the first letter
  // or '&', whichever comes earlier; the 2 skips the leading blanks, so 0 can mean none found yet.
  int i = 0;
  int h = 0;
  const char* end = button.label + sizeof button.label;
  for (const char* p = button.label; p < end && *p; ++p) {
    char c = *p;
    if (c == '&') {
      if (h == 0) h = i + 2;
      if (++p >= end || *p == 0) break;
      c = *p;
      conSetAttr(static_cast<uint8_t>(button.attr | hotLetterBits));
      if (isLetter(c)) conPutChar(static_cast<uint8_t>(c));
      conSetAttr(static_cast<uint8_t>(button.attr));
    } else {
      if (isLetter(c) && h == 0) h = i + 2;
      conPutChar(static_cast<uint8_t>(c));
    }
    ++i;
  }
  conPutChar(' ');
  conPutChar(' ');

  // The shadow keeps the background of the cell it falls on.
  conGotoXY(button.x + i + 4, button.y);
  // One cell, just right of the button, supplies the background for the whole shadow; the cleared
  // low bits make the half blocks black.
  uint8_t shadow = static_cast<uint8_t>(getCellAttribute(sx + i + 4, sy) & 0xF0);
  conSetAttr(shadow);
  conPutChar(halfBlockLower);
  conGotoXY(button.x + 1, button.y + 1);
  // For "&OK" i is 2: the button fills x to x + 5, and this row of shadow covers x + 1 to x + 6.
  putRepeated(halfBlockUpper, i + 4);
  conSetAttr(static_cast<uint8_t>(button.attr));

  if (button.state > 0) {
    conGotoXY(button.x, button.y);
    conPutChar(markerRight);
    conGotoXY(button.x + i + 3, button.y);
    conPutChar(markerLeft);
  }
  // Has to come last, since each character written before it moves the cursor.
  if (button.state == 2) {
    setCursorShape(1);
    conGotoXY(button.x + h, button.y);
  }
}
