// The full-screen phase as any console shows it: the 80x25 cells the system
// shows already, what a frame changes of them, the cursor and the palette
// registers. The terminal and the Windows console only write what this says
// changed, in their own encodings.
#pragma once
#include <cstdint>
#include <string>

#include "platform/pc.h"

// What the program's video state looks like at one moment.
struct ScreenFrame {
  const uint8_t* cells;    // 80x25 cells of character and attribute
  const uint8_t* palette;  // 16 palette register values
  bool blink;              // true: attribute bit 7 blinks, 8 backgrounds
  int cursorX, cursorY;    // hardware cursor, 0-based screen cell
  int cursorShape;         // 0 hidden, 1 block, 2 underline
};

// The video state now; the palette registers are copied into palette.
ScreenFrame videoFrame(uint8_t palette[16]);

// A cell as the system shows it: its glyph, and colours as keys the back end
// chooses (equal keys look the same on its screen).
struct ShownCell {
  uint8_t ch = 0;
  bool blink = false;
  uint32_t fg = 0, bg = 0;
  bool operator==(const ShownCell&) const = default;
};

// A cell's attribute in colours: colours[i] is the key of colour index i. In
// blink mode bit 7 blinks and the background takes the low 8 colours;
// otherwise bit 7 is the background's bright half.
ShownCell resolveCell(const ScreenFrame& frame, int index, const uint32_t colours[16]);

// What the cursor needs after a frame.
struct CursorChange {
  bool visible = false;  // it shows, inside what the window shows
  int x = 0, y = 0, shape = 0;
  bool moved = false;     // visible at another cell than when it last showed
  bool reshaped = false;  // visible in another shape than when it last showed
  bool toggled = false;   // shown where it was hidden or the other way round
};

class ConsoleGrid {
 public:
  // The window's size in cells; another size redraws everything.
  void setWindow(int columns, int rows);
  // Forget what the window shows: the next frame redraws everything.
  void invalidate() { valid_ = false; }

  int windowColumns() const { return windowColumns_; }
  int windowRows() const { return windowRows_; }
  // A window smaller than 80x25 shows what fits above its last line, and
  // that line says the size it needs (sizeNote).
  bool tooSmall() const { return windowColumns_ < screenWidth || windowRows_ < screenHeight; }
  int columns() const;
  int rows() const;
  // "MERIDOX needs a <window> of 80x25; this one is WxH", cut to the width.
  std::string sizeNote(const char* window) const;

  // True when the frame is the last one taken and the window still shows
  // it: there is nothing to write.
  bool same(const ScreenFrame& frame) const;

  struct Update {
    bool full = false;                // everything is written anew (the window's blanks, the size note)
    int firstRow = -1, lastRow = -1;  // rows with a changed cell, -1 for none
    CursorChange cursor;
  };
  // Takes the frame's cells in these colours (resolveCell) as shown.
  Update take(const ScreenFrame& frame, const uint32_t colours[16]);
  // Whether the last take changed the cell; and the cell as shown.
  bool changed(int x, int y) const { return changed_[y * screenWidth + x]; }
  const ShownCell& cell(int x, int y) const { return shown_[y * screenWidth + x]; }

 private:
  int windowColumns_ = screenWidth, windowRows_ = screenHeight;
  bool valid_ = false;  // shown_ is what the window shows
  ShownCell shown_[screenWidth * screenHeight];
  bool changed_[screenWidth * screenHeight] = {};
  // The cursor as last shown: -1 unknown.
  bool cursorVisible_ = false;
  int cursorX_ = -1, cursorY_ = -1, cursorShape_ = -1;
  // The last frame taken, so that an unchanged screen costs one compare.
  uint8_t lastCells_[screenWidth * screenHeight * 2] = {};
  uint8_t lastPalette_[16] = {};
  bool lastBlink_ = false;
  int lastCursorX_ = -1, lastCursorY_ = -1, lastShape_ = -1;
};

// The palette registers as the system's colour table shows them.
class ShownPalette {
 public:
  // The registers (bit i for register i) whose values the system does not
  // show yet, all of them when that is unknown; from now on they count as
  // shown.
  uint16_t take(const uint8_t palette[16]);
  // The system's table is its own again.
  void forget() { known_ = false; }

 private:
  bool known_ = false;
  uint8_t shown_[16] = {};
};
