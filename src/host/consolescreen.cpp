/*
 * Reduces the PC's text screen to what a console has to write anew. A frame from videoFrame goes
 * to ConsoleGrid::same, which compares it raw with the last one taken, and to take, which resolves
 * its cells to colours and compares those with what is shown. Both rely on valid_, which a new
 * window size clears and take sets again. ShownPalette does the same for the palette registers.
 */
#include "host/consolescreen.h"

#include <cstring>
#include <string>

#include "host/hostview.h"
#include "platform/video.h"

ScreenFrame videoFrame(uint8_t palette[16]) {
  for (uint8_t i = 0; i < 16; ++i) palette[i] = videoPaletteRegister(i);
  int x = 1, y = 1;
  videoCursorPosition(x, y);
  // The cursor position counts from 1, the frame from 0. The frame only points at the palette
  // array, which must outlive it.
  return ScreenFrame{hostVideoMemory(), palette, videoBlink() != 0, x - 1, y - 1, videoCursorShape()};
}

ShownCell resolveCell(const ScreenFrame& frame, int index, const uint32_t colours[16]) {
  uint8_t attr = frame.cells[index * 2 + 1];
  ShownCell cell;
  cell.ch = frame.cells[index * 2];
  cell.blink = frame.blink && (attr & 0x80);
  cell.fg = colours[attr & 0x0F];
  // Attribute 0x9E gives background 1 and a blinking cell in blink mode, background 9 without it.
  cell.bg = colours[frame.blink ? (attr >> 4) & 7 : attr >> 4];
  return cell;
}

void ConsoleGrid::setWindow(int columns, int rows) {
  if (columns != windowColumns_ || rows != windowRows_) valid_ = false;
  windowColumns_ = columns;
  windowRows_ = rows;
}

int ConsoleGrid::columns() const {
  int columns = windowColumns_ < screenWidth ? windowColumns_ : screenWidth;
  return columns < 0 ? 0 : columns;
}

int ConsoleGrid::rows() const {
  // A 60x50 window is too small by its width alone: 49 rows are left above the note, cut to 25
  // below.
  int rows = tooSmall() ? windowRows_ - 1 : screenHeight;
  if (rows > screenHeight) rows = screenHeight;
  return rows < 0 ? 0 : rows;
}

std::string ConsoleGrid::sizeNote(const char* window) const {
  std::string note = std::string("MERIDOX needs a ") + window + " of 80x25; this one is " +
                     std::to_string(windowColumns_) + 'x' + std::to_string(windowRows_);
  // A negative width must not reach the cast, where it would become a huge size.
  if (windowColumns_ >= 0 && static_cast<int>(note.size()) > windowColumns_)
    note.resize(static_cast<size_t>(windowColumns_));
  return note;
}

bool ConsoleGrid::same(const ScreenFrame& frame) const {
  return valid_ && frame.blink == lastBlink_ && frame.cursorX == lastCursorX_ && frame.cursorY == lastCursorY_ &&
         frame.cursorShape == lastShape_ && std::memcmp(frame.palette, lastPalette_, sizeof lastPalette_) == 0 &&
         std::memcmp(frame.cells, lastCells_, sizeof lastCells_) == 0;
}

ConsoleGrid::Update ConsoleGrid::take(const ScreenFrame& frame, const uint32_t colours[16]) {
  std::memcpy(lastCells_, frame.cells, sizeof lastCells_);
  std::memcpy(lastPalette_, frame.palette, sizeof lastPalette_);
  lastBlink_ = frame.blink;
  lastCursorX_ = frame.cursorX;
  lastCursorY_ = frame.cursorY;
  lastShape_ = frame.cursorShape;

  Update update;
  // Read before valid_ is set below, or no redraw would ever be full.
  update.full = !valid_;
  int columns = this->columns(), rows = this->rows();
  std::memset(changed_, 0, sizeof changed_);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      int index = y * screenWidth + x;
      ShownCell cell = resolveCell(frame, index, colours);
      // Colours are compared, not attributes: a new attribute that resolves to the same cell
      // writes nothing.
      if (!update.full && cell == shown_[index]) continue;
      shown_[index] = cell;
      changed_[index] = true;
      if (update.firstRow < 0) update.firstRow = y;
      update.lastRow = y;
    }
  valid_ = true;

  // After a full redraw the system's cursor is unknown: everything is said again.
  CursorChange& c = update.cursor;
  c.visible = frame.cursorShape != 0 && frame.cursorX >= 0 && frame.cursorX < columns && frame.cursorY >= 0 &&
              frame.cursorY < rows;
  c.x = frame.cursorX;
  c.y = frame.cursorY;
  c.shape = frame.cursorShape;
  c.toggled = update.full || c.visible != cursorVisible_;
  // A hidden cursor leaves the remembered cell and shape alone, so its return is measured against
  // where it last showed.
  if (c.visible) {
    c.moved = update.full || c.x != cursorX_ || c.y != cursorY_;
    c.reshaped = update.full || c.shape != cursorShape_;
    cursorX_ = c.x;
    cursorY_ = c.y;
    cursorShape_ = c.shape;
  }
  cursorVisible_ = c.visible;
  return update;
}

uint16_t ShownPalette::take(const uint8_t palette[16]) {
  uint16_t differing = 0;
  for (int i = 0; i < 16; ++i) {
    uint8_t value = palette[i] & 0x3F;
    // Register 3 alone differing gives 0x0008; an unknown table gives 0xFFFF.
    if (!known_ || shown_[i] != value) differing = static_cast<uint16_t>(differing | 1u << i);
    shown_[i] = value;
  }
  known_ = true;
  return differing;
}
