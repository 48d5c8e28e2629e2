// Turns screen memory into the bytes that bring a terminal up to date. Keeps a
// copy of what the terminal shows, so that a frame writes only changed cells.
// No global state: tests render into a string and compare bytes.
#pragma once
#include <cstdint>
#include <string>
#include "posix/terminal/colour.h"
#include "host/vgatext.h"

constexpr int rendererColumns = 80;
constexpr int rendererRows = 25;

// What the program's video state looks like at one moment.
struct ScreenFrame {
  const uint8_t* cells;     // 80x25 cells of character and attribute
  const uint8_t* palette;   // 16 palette register values
  bool blink;               // true: attribute bit 7 blinks, 8 backgrounds
  int cursorX, cursorY;     // hardware cursor, 0-based screen cell
  int cursorShape;          // 0 hidden, 1 block, 2 underline
};

struct CursorControls {
  std::string hide = "\x1b[?25l";  // civis
  std::string show = "\x1b[?25h";  // cnorm
};

class ScreenRenderer {
 public:
  // Terminal size and colour mode; any change forces a full redraw.
  void configure(ColourMode mode, int columns, int rows, const CursorControls& controls);
  // How glyphs are written (UTF-8 by default); a change forces a full redraw.
  void setGlyphs(const GlyphWriter& glyphs);
  // Forget what the terminal shows: the next frame redraws everything.
  void invalidate();
  // Appends the bytes for this frame to out (nothing when nothing changed).
  void render(const ScreenFrame& frame, std::string& out);

 private:
  struct Cell {
    uint8_t ch;
    bool blink;
    uint32_t fg, bg;
    bool operator==(const Cell&) const = default;
  };
  Cell resolve(const ScreenFrame& frame, int index, const uint32_t* colours) const;
  bool sameAsLastFrame(const ScreenFrame& frame) const;
  void rememberFrame(const ScreenFrame& frame);
  void moveTo(int x, int y, std::string& out);
  void setStyle(const Cell& cell, std::string& out);
  void putCell(int x, int y, const Cell& cell, std::string& out);
  void fullRedrawPrefix(std::string& out);

  ColourMode mode_ = ColourMode::TrueColour;
  int termColumns_ = rendererColumns;
  int termRows_ = rendererRows;
  CursorControls controls_;
  GlyphWriter glyphs_;
  bool valid_ = false;        // shown_ reflects the terminal
  Cell shown_[rendererColumns * rendererRows];
  bool styleKnown_ = false;   // the terminal's colours are style_'s
  bool blinkKnown_ = false;   // the terminal's blink is style_'s
  Cell style_{};
  int curX_ = -1, curY_ = -1; // terminal cursor, -1 unknown
  int shownShape_ = -1;       // -1 unknown
  bool cursorVisible_ = true;
  // The last frame rendered, so that an unchanged screen costs one compare.
  uint8_t lastCells_[rendererColumns * rendererRows * 2];
  uint8_t lastPalette_[16];
  bool lastBlink_ = false;
  int lastCursorX_ = -1, lastCursorY_ = -1, lastShape_ = -1;
};
