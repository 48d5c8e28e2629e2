#include "posix/terminal/renderer.h"

#include <cstring>
#include <string>

#include "host/vgatext.h"

namespace {

int utf8Length(uint8_t ch) {
  char buf[4];
  return cp437ToUtf8(ch, buf);
}

}  // namespace

void ScreenRenderer::configure(ColourMode mode, int columns, int rows, const CursorControls& controls) {
  if (mode != mode_) grid_.invalidate();
  grid_.setWindow(columns, rows);
  mode_ = mode;
  controls_ = controls;
}

void ScreenRenderer::setGlyphs(const GlyphWriter& glyphs) {
  if (!(glyphs == glyphs_)) grid_.invalidate();
  glyphs_ = glyphs;
}

void ScreenRenderer::moveTo(int x, int y, std::string& out) {
  if (curX_ == x && curY_ == y) return;
  if (curY_ == y && curX_ >= 0 && x > curX_) {
    // Rewriting a few unchanged cells that need no colour change is shorter
    // than any cursor control.
    int gap = x - curX_;
    int rewrite = 0;
    // (Counted in UTF-8 only: elsewhere a cell may need a change of character set.)
    bool sameStyle = styleKnown_ && glyphs_.utf8();
    for (int i = curX_; i < x && sameStyle; ++i) {
      const ShownCell& c = grid_.cell(i, y);
      sameStyle = c.fg == style_.fg && c.bg == style_.bg && c.blink == style_.blink;
      rewrite += utf8Length(c.ch);
    }
    int forward = gap == 1 ? 3 : (gap < 10 ? 4 : 5);
    if (sameStyle && rewrite <= forward) {
      for (int i = curX_; i < x; ++i) glyphs_.append(grid_.cell(i, y).ch, out);
    } else {
      out += "\x1b[";
      if (gap > 1) out += std::to_string(gap);
      out += 'C';
    }
  } else {
    out += "\x1b[";
    if (y > 0 || x > 0) {
      out += std::to_string(y + 1);
      if (x > 0) {
        out += ';';
        out += std::to_string(x + 1);
      }
    }
    out += 'H';
  }
  curX_ = x;
  curY_ = y;
}

void ScreenRenderer::setStyle(const ShownCell& cell, std::string& out) {
  if (mode_ == ColourMode::Monochrome) {
    // Bold and reverse only: one reset and the whole rendition each change.
    uint8_t rendition = monoRendition(cell.fg, cell.bg);
    if (styleKnown_ && blinkKnown_ && cell.blink == style_.blink && rendition == monoRendition(style_.fg, style_.bg))
      return;
    out += "\x1b[0";
    appendMonoParams(out, rendition);
    if (cell.blink) out += ";5";
    out += 'm';
    style_ = cell;
    styleKnown_ = true;
    blinkKnown_ = true;
    return;
  }
  bool fg = !styleKnown_ || cell.fg != style_.fg;
  bool bg = !styleKnown_ || cell.bg != style_.bg;
  bool blink = !blinkKnown_ || cell.blink != style_.blink;
  if (!fg && !bg && !blink) return;
  out += "\x1b[";
  bool first = true;
  auto sep = [&] {
    if (!first) out += ';';
    first = false;
  };
  if (blink) {
    sep();
    out += cell.blink ? "5" : "25";
  }
  if (fg) {
    sep();
    appendColourParams(out, mode_, cell.fg, false);
  }
  if (bg) {
    sep();
    appendColourParams(out, mode_, cell.bg, true);
  }
  out += 'm';
  style_ = cell;
  styleKnown_ = true;
  blinkKnown_ = true;
}

void ScreenRenderer::putCell(int x, const ShownCell& cell, std::string& out) {
  setStyle(cell, out);
  glyphs_.append(cell.ch, out);
  // After the last column the terminal's cursor is in its pending-wrap state.
  curX_ = x + 1 < grid_.windowColumns() ? x + 1 : -1;
  if (curX_ < 0) curY_ = -1;
}

void ScreenRenderer::fullRedrawPrefix(std::string& out) {
  // Default colours first, so that the area outside 80x25 clears to the
  // terminal's own background.
  out += "\x1b[0m\x1b[H\x1b[2J";
  styleKnown_ = false;
  blinkKnown_ = true;
  style_.blink = false;
  curX_ = 0;
  curY_ = 0;
}

void ScreenRenderer::render(const ScreenFrame& frame, std::string& out) {
  if (grid_.same(frame)) return;
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = colourKey(mode_, frame.palette[i]);
  ConsoleGrid::Update update = grid_.take(frame, colours);
  if (update.full) {
    fullRedrawPrefix(out);
    if (grid_.tooSmall() && grid_.windowRows() > 0) {
      moveTo(0, grid_.windowRows() - 1, out);
      out += grid_.sizeNote("terminal");
      curX_ = curY_ = -1;
    }
  }
  for (int y = 0; y < grid_.rows(); ++y)
    for (int x = 0; x < grid_.columns(); ++x)
      if (grid_.changed(x, y)) {
        moveTo(x, y, out);
        putCell(x, grid_.cell(x, y), out);
      }
  // Whatever writes next finds the normal character set.
  glyphs_.finish(out);

  const CursorChange& cursor = update.cursor;
  if (cursor.visible) {
    moveTo(cursor.x, cursor.y, out);
    if (cursor.reshaped) out += cursor.shape == 1 ? "\x1b[2 q" : "\x1b[4 q";  // DECSCUSR steady block / underline
    if (cursor.toggled) out += controls_.show;
  } else if (cursor.toggled) {
    out += controls_.hide;
  }
}
