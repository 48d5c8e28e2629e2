// Turns screen memory into the bytes that bring a terminal up to date:
// ConsoleGrid says which cells changed, this writes them with the fewest
// cursor moves and colour changes. No global state: tests render into a
// string and compare bytes.
#pragma once
#include <cstdint>
#include <string>

#include "host/consolescreen.h"
#include "host/vgatext.h"
#include "posix/terminal/colour.h"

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
  void invalidate() { grid_.invalidate(); }
  // Appends the bytes for this frame to out (nothing when nothing changed).
  void render(const ScreenFrame& frame, std::string& out);

 private:
  void moveTo(int x, int y, std::string& out);
  void setStyle(const ShownCell& cell, std::string& out);
  void putCell(int x, const ShownCell& cell, std::string& out);
  void fullRedrawPrefix(std::string& out);

  ColourMode mode_ = ColourMode::TrueColour;
  CursorControls controls_;
  GlyphWriter glyphs_;
  ConsoleGrid grid_;
  bool styleKnown_ = false;  // the terminal's colours are style_'s
  bool blinkKnown_ = false;  // the terminal's blink is style_'s
  ShownCell style_{};
  int curX_ = -1, curY_ = -1;  // terminal cursor, -1 unknown
};
