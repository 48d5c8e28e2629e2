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
  if (mode != mode_ || columns != termColumns_ || rows != termRows_) valid_ = false;
  mode_ = mode;
  termColumns_ = columns;
  termRows_ = rows;
  controls_ = controls;
}

void ScreenRenderer::setGlyphs(const GlyphWriter& glyphs) {
  if (!(glyphs == glyphs_)) valid_ = false;
  glyphs_ = glyphs;
}

void ScreenRenderer::invalidate() { valid_ = false; }

ScreenRenderer::Cell ScreenRenderer::resolve(const ScreenFrame& frame, int index, const uint32_t* colours) const {
  uint8_t ch = frame.cells[index * 2];
  uint8_t attr = frame.cells[index * 2 + 1];
  Cell cell;
  cell.ch = ch;
  cell.blink = frame.blink && (attr & 0x80);
  uint8_t bgIndex = frame.blink ? ((attr >> 4) & 7) : (attr >> 4);
  cell.fg = colours[attr & 0x0F];
  cell.bg = colours[bgIndex];
  return cell;
}

bool ScreenRenderer::sameAsLastFrame(const ScreenFrame& frame) const {
  return frame.blink == lastBlink_ && frame.cursorX == lastCursorX_ && frame.cursorY == lastCursorY_ &&
         frame.cursorShape == lastShape_ && std::memcmp(frame.palette, lastPalette_, sizeof lastPalette_) == 0 &&
         std::memcmp(frame.cells, lastCells_, sizeof lastCells_) == 0;
}

void ScreenRenderer::rememberFrame(const ScreenFrame& frame) {
  std::memcpy(lastCells_, frame.cells, sizeof lastCells_);
  std::memcpy(lastPalette_, frame.palette, sizeof lastPalette_);
  lastBlink_ = frame.blink;
  lastCursorX_ = frame.cursorX;
  lastCursorY_ = frame.cursorY;
  lastShape_ = frame.cursorShape;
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
      const Cell& c = shown_[y * rendererColumns + i];
      sameStyle = c.fg == style_.fg && c.bg == style_.bg && c.blink == style_.blink;
      rewrite += utf8Length(c.ch);
    }
    int forward = gap == 1 ? 3 : (gap < 10 ? 4 : 5);
    if (sameStyle && rewrite <= forward) {
      for (int i = curX_; i < x; ++i) glyphs_.append(shown_[y * rendererColumns + i].ch, out);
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

void ScreenRenderer::setStyle(const Cell& cell, std::string& out) {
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

void ScreenRenderer::putCell(int x, int y, const Cell& cell, std::string& out) {
  moveTo(x, y, out);
  setStyle(cell, out);
  glyphs_.append(cell.ch, out);
  shown_[y * rendererColumns + x] = cell;
  // After the last column the terminal's cursor is in its pending-wrap state.
  curX_ = x + 1 < termColumns_ ? x + 1 : -1;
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
  bool tooSmall = termColumns_ < rendererColumns || termRows_ < rendererRows;
  int columns = termColumns_ < rendererColumns ? termColumns_ : rendererColumns;
  int rows = tooSmall ? termRows_ - 1 : rendererRows;
  if (rows > rendererRows) rows = rendererRows;
  if (columns < 0) columns = 0;
  if (rows < 0) rows = 0;

  bool full = !valid_;
  if (!full && sameAsLastFrame(frame)) return;
  rememberFrame(frame);
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = colourKey(mode_, frame.palette[i]);
  if (full) {
    fullRedrawPrefix(out);
    shownShape_ = -1;
    if (tooSmall && termRows_ > 0) {
      std::string note = "MERIDOX needs a terminal of 80x25; this one is ";
      note += std::to_string(termColumns_);
      note += 'x';
      note += std::to_string(termRows_);
      if (static_cast<int>(note.size()) > termColumns_) note.resize(static_cast<size_t>(termColumns_));
      moveTo(0, termRows_ - 1, out);
      out += note;
      curX_ = curY_ = -1;
    }
  }
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      int index = y * rendererColumns + x;
      Cell cell = resolve(frame, index, colours);
      if (full || !(cell == shown_[index])) putCell(x, y, cell, out);
    }
  // Whatever writes next finds the normal character set.
  glyphs_.finish(out);
  valid_ = true;

  bool wantVisible = frame.cursorShape != 0 && frame.cursorX >= 0 && frame.cursorX < columns &&
                     frame.cursorY >= 0 && frame.cursorY < rows;
  if (wantVisible) {
    moveTo(frame.cursorX, frame.cursorY, out);
    if (shownShape_ != frame.cursorShape) {
      out += frame.cursorShape == 1 ? "\x1b[2 q" : "\x1b[4 q";  // DECSCUSR steady block / underline
      shownShape_ = frame.cursorShape;
    }
    if (!cursorVisible_ || full) out += controls_.show;
  } else if (cursorVisible_ || full) {
    out += controls_.hide;
  }
  cursorVisible_ = wantVisible;
}
