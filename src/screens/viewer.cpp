// Browsing the image store in the data buffer window, seven rows at a time.
#include "screens/viewer.h"

#include <cstdio>

#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"
#include "screens/bufferrows.h"
#include "screens/colours.h"
#include "screens/windows.h"
#include "tui/console.h"
#include "tui/widgets.h"
#include "tui/window.h"

namespace {

// Shows the image store as rows of 16 bytes and moves a one-byte cursor over them until Enter, Esc
// or F10. Each turn of the loop reads the cursor's byte from the window copy, highlights it, waits
// for a key in a two-digit field, then removes the highlight and moves the position. The shared
// input line carries the cursor between editLine and applyKey, so it must be placed again after
// each move. When the top row may have changed, the rows are drawn again before the next byte is
// read.
constexpr int16_t windowRows = 7;
constexpr int16_t rowBytes = 16;
// Home and End jump 256 rows, or 4096 bytes, rather than to the ends of the store.
constexpr int32_t homeEndStep = 256;
constexpr int16_t pageStep = 5;
constexpr int32_t topRowLimit = 32767;

constexpr uint8_t cellHighlightAttr = 0x91;

constexpr int16_t addressColumn = 40;

// Between keys, cursorRow stays in 0..6, cursorColumn in 0..15 and topRow in 0..lastTopRow;
// applyKey restores these ranges.
struct ViewerPosition {
  int16_t topRow;
  int16_t cursorRow;
  int16_t cursorColumn;
  int16_t lastTopRow;
};

// The highest top row that still fills the window: 1000 bytes end in row 999 / 16 = 62, so the
// result is 62 - 6 = 56. Images of up to seven rows give 0. The limit is applied before narrowing,
// so the result fits int16_t.
int16_t computeLastTopRow() {
  if (imageLength == 0) return 0;
  int32_t rows = static_cast<int32_t>((imageLength - 1) / rowBytes);
  if (rows > topRowLimit) rows = topRowLimit;
  int32_t last = rows - (windowRows - 1);
  return last < 0 ? 0 : static_cast<int16_t>(last);
}

// Top row 56, cursor row 6 and column 7 give 62 * 16 + 7 = 999. The cursor is not held to the
// image length, so in a partly filled last row the offset can lie past the end.
uint32_t cellOffset(const ViewerPosition& p) {
  return (static_cast<uint32_t>(p.topRow) + static_cast<uint32_t>(p.cursorRow)) * rowBytes +
         static_cast<uint32_t>(p.cursorColumn);
}

// The cursor's byte in the window copy (the rows in transferPage).
uint32_t windowCopyOffset(const ViewerPosition& p) {
  return static_cast<uint32_t>(p.cursorRow * rowBytes + p.cursorColumn);
}

void printCell(const ViewerPosition& p, uint8_t value, uint8_t attr) {
  conSetAttr(attr);
  conGotoXY(p.cursorColumn * 3 + 9, p.cursorRow + 2);
  conPrintf("%02X", value);
  conGotoXY(p.cursorColumn + 57, p.cursorRow + 2);
  conPutChar(value < 0x20 ? '.' : value);
}

void placeField(const ViewerPosition& p) {
  sharedInputLine.left = static_cast<int16_t>(p.cursorColumn * 3 + 9);
  sharedInputLine.right = static_cast<int16_t>(sharedInputLine.left + 1);
  sharedInputLine.row = static_cast<int16_t>(p.cursorRow + 2);
}

void writeStatusLine() {
  selectWindow(mainWindow);
  conSetAttr(statusAttr);
  conGotoXY(2, mainWindow.bottom - 3);
  // Fills 74 cells, as many as writeStatusText does, so neither text leaves remains of the other.
  conPrintf("Up/Down/PgUp/PgDn=Scroll%35s%c ESC=Main Menu", "", 0xB3);
}

void openViewerWindow() {
  selectFullScreen();
  bufferWindow.style = 0x21;
  bufferWindow.titleAttr = activeTitleAttr;
  bufferWindow.frameAttr = panelAttr;
  bufferWindow.textAttr = panelAttr;
  bufferWindow.reuseSaveArea = 1;
  openWindow(bufferWindow);
  conClear();
}

void restoreBufferWindowLook() {
  selectFullScreen();
  bufferWindow.style = 0x20;
  bufferWindow.titleAttr = panelAttr;
  bufferWindow.frameAttr = panelAttr;
  bufferWindow.textAttr = panelAttr;
  openWindow(bufferWindow);
  selectWindow(mainWindow);
}

void redrawRows(const ViewerPosition& p) {
  conSetAttr(panelAttr);
  drawBufferRows(1, 2, p.topRow, windowRows);
  placeThumb(sharedScrollBar, p.topRow, p.lastTopRow);
  drawScrollBar(sharedScrollBar);
}

// Applies one key to the position; returns nonzero when the rows must be redrawn.
bool applyKey(ViewerPosition& p, KeyCode key) {
  InputLine& field = sharedInputLine;
  const int16_t width = field.right - field.left;
  // The field has cells 0 and 1, so a cursor of 2 has left it to the right and enters the next
  // byte at its first digit; -1 enters the previous byte at its second. Passing column 15 or 0
  // wraps within the same row.
  if (field.cursor > width) {
    field.cursor = 0;
    ++p.cursorColumn;
  } else if (field.cursor < 0) {
    field.cursor = width;
    --p.cursorColumn;
  }

  bool redraw = false;
  // Worked in 32 bits: End near the top of the store must not wrap round.
  int32_t top = p.topRow;
  switch (key) {
    case keyHome:
      top -= homeEndStep;
      redraw = true;
      break;
    case keyUp:
      --p.cursorRow;
      break;
    case keyPgUp:
      top -= pageStep;
      redraw = true;
      break;
    case keyEnd:
      top += homeEndStep;
      if (top > p.lastTopRow) top = p.lastTopRow;
      redraw = true;
      break;
    case keyDown:
      ++p.cursorRow;
      break;
    case keyPgDn:
      top += pageStep;
      redraw = true;
      break;
    default:
      break;
  }

  if (p.cursorColumn < 0) p.cursorColumn = rowBytes - 1;
  if (p.cursorColumn > rowBytes - 1) p.cursorColumn = 0;
  // Moving off the top or bottom edge keeps the cursor there and scrolls one row instead. This
  // must precede the clamping of top, which it can push out of range.
  if (p.cursorRow < 0) {
    p.cursorRow = 0;
    --top;
    redraw = true;
  }
  if (p.cursorRow > windowRows - 1) {
    p.cursorRow = windowRows - 1;
    ++top;
    redraw = true;
  }
  if (top < 0) top = 0;
  if (top > p.lastTopRow) top = p.lastTopRow;
  p.topRow = static_cast<int16_t>(top);
  return redraw;
}

}  // namespace

uint8_t parseHexByte(const char* text) {
  if (text[0] == '\0') return 0;
  // Testing for the terminator first keeps hexPairValue from being given the end of a one-digit
  // text as a digit.
  if (text[1] == '\0') return hexDigitValue(text[0]);
  return hexPairValue(text[0], text[1]);
}

void runBufferViewer() {
  ViewerPosition p{0, 0, 0, computeLastTopRow()};

  writeStatusLine();
  openViewerWindow();

  conSetAttr(panelHighlightAttr);
  drawTotalBytesLine();
  conSetAttr(panelAttr);
  drawBufferRows(1, 2, 0, windowRows);

  setScrollBar(sharedScrollBar, 73, 2, windowRows, panelValueAttr);
  drawScrollBar(sharedScrollBar);
  conSetAttr(panelValueAttr);
  conGotoXY(addressColumn, 1);
  conPrintf("Current Address : %5u(%04Xh)", 0u, 0u);

  setCursorShape(1);
  setInputLine(sharedInputLine, 9, 2, 10, inputCursorOnly, panelValueAttr, panelValueAttr, 0);
  conGotoXY(10, 2);

  for (;;) {
    showMouse(1);
    uint8_t value = farPeek(transferPage, windowCopyOffset(p));
    snprintf(sharedInputLine.text, sizeof sharedInputLine.text, "%02X", value);
    printCell(p, value, cellHighlightAttr);

    KeyCode key = editLine(sharedInputLine);

    showMouse(0);
    // The field takes no characters, so this writes back the byte it showed;
    // only the window copy is touched, never the store.
    value = parseHexByte(sharedInputLine.text);
    farPoke(transferPage, windowCopyOffset(p), value);
    // Removes the highlight while p still names the old cell; after applyKey it would be the wrong
    // one.
    printCell(p, value, panelAttr);

    if (key == keyEnter || key == keyEsc || key == keyF10) break;

    setCursorShape(0);
    bool redraw = applyKey(p, key);
    placeField(p);
    if (redraw) redrawRows(p);

    uint32_t offset = cellOffset(p);
    conSetAttr(panelValueAttr);
    conGotoXY(addressColumn, 1);
    // The largest offset, 32767 * 16 + 15 = 524287 or 7FFFFh, fits both widths.
    conPrintf("Current Address : %6lu(%05lXh)", static_cast<unsigned long>(offset), static_cast<unsigned long>(offset));

    setCursorShape(1);
    conGotoXY(p.cursorColumn * 3 + 10, p.cursorRow + 2);
  }

  conGotoXY(addressColumn, 1);
  // 32 blanks cover the address text exactly: 18 for the label and 14 for the two numbers.
  conPrintf("%32s", "");
  restoreBufferWindowLook();
}
