// Menu bar and pull-down menus laid out from their marked-up strings.
#include "tui/menu.h"

#include <cstddef>

#include "platform/pc.h"
#include "tui/console.h"
#include "tui/window.h"

namespace {

// The bar's background is blanked by the first drawing of a run only.
bool menuBarDrawn = false;

constexpr int maxEntries = 20;
constexpr uint8_t shadowAttr = 0x08;
constexpr uint8_t hotLetterBits = 0x0F;
constexpr int16_t pullDownFirstStyle = 4;  // single lines, interior blanked
constexpr int16_t pullDownRedrawStyle = 0;

uint16_t hotKeyOf(uint8_t letter) { return foldCase(charKey(static_cast<char>(letter))); }

struct ScreenRect {
  int left, top, right, bottom;
};

// The menu and its shadow, in screen coordinates.
ScreenRect pullDownSaveRect(const PullDownMenu& menu) {
  TextInfo info;
  conTextInfo(info);
  int dx = info.left - 1;
  int dy = info.top - 1;
  return {menu.left + dx, menu.top + dy, menu.right + dx + 1, menu.bottom + dy + 1};
}

uint32_t rectBytes(const ScreenRect& r) {
  int w = r.right - r.left + 1;
  int h = r.bottom - r.top + 1;
  if (w <= 0 || h <= 0) return 0;
  return static_cast<uint32_t>(w * h * 2);
}

// How drawMarkup lays out and colours the entries of a marked-up string.
struct MarkupLook {
  int16_t selected;  // entry drawn in selectedAttr, -1 for none
  uint16_t normalAttr, selectedAttr;
  bool highlightHotLetters;
  bool entryPerRow;  // pull-down: one entry a row; bar: side by side
};

// The markup: '@' starts an entry (one blank in the entry's colour), '&'
// makes the next letter the entry's hot key, '\n' ends the entry (one
// blank); other bytes 0x20..0x7F are text. Draws from (column, row) and
// returns the number of entries ended.
int16_t drawMarkup(const char* markup, size_t size, int column, int row, const MarkupLook& look, uint16_t* hotKeys) {
  const int firstColumn = column;
  int16_t entry = 0;
  uint8_t a = static_cast<uint8_t>(look.normalAttr);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(markup);
  const uint8_t* end = p + size;
  for (; p < end && *p; ++p) {
    conGotoXY(column, row);
    uint8_t c = *p;
    if (c == '@') {
      a = static_cast<uint8_t>(entry == look.selected ? look.selectedAttr : look.normalAttr);
      conSetAttr(a);
      conPutChar(' ');
      ++column;
    } else if (c == '&') {
      if (++p >= end || *p == 0) break;
      if (look.highlightHotLetters) conSetAttr(a | hotLetterBits);
      if (isLetter(*p)) {
        conPutChar(*p);
        hotKeys[entry] = hotKeyOf(*p);
      }
      ++column;
      conSetAttr(a);
    } else if (c == '\n') {
      conPutChar(' ');
      ++entry;
      if (look.entryPerRow) {
        column = firstColumn;
        ++row;
      } else {
        ++column;
      }
      if (entry >= maxEntries) break;
    } else if (c >= 0x20 && c <= 0x7F) {
      conPutChar(c);
      ++column;
    }
  }
  return entry;
}

}  // namespace

int16_t drawMenuBar(MenuBar& bar) {
  setCursorShape(0);
  conSetAttr(static_cast<uint8_t>(bar.normalAttr));
  conGotoXY(bar.left, bar.row);
  if (!menuBarDrawn) {
    for (int c = bar.left; c <= bar.right; ++c) conPutChar(' ');
    menuBarDrawn = true;
  }

  MarkupLook look{static_cast<int16_t>(bar.state > 0 ? bar.selected : -1), bar.normalAttr, bar.selectedAttr,
                  bar.state == 1, false};
  return drawMarkup(bar.titles, sizeof bar.titles, bar.left + 2, bar.row, look, bar.hotKeys);
}

int16_t openPullDown(PullDownMenu& menu) {
  setCursorShape(0);
  ScreenRect saved = pullDownSaveRect(menu);
  bool first = menu.redraw == 0;
  if (first) {
    uint32_t bytes = rectBytes(saved);
    // Without memory the menu is still drawn; closing it then restores nothing.
    menu.saveArea = bytes ? farAlloc(bytes) : 0;
    if (menu.saveArea) conSaveRect(saved.left, saved.top, saved.right, saved.bottom, menu.saveArea);
    menu.selected = 0;
  }

  conSetAttr(static_cast<uint8_t>(menu.frameAttr));
  drawFrame(menu.left, menu.top, menu.right, menu.bottom, first ? pullDownFirstStyle : pullDownRedrawStyle);

  // saved.right / saved.bottom are the shadow's column and row.
  for (int r = saved.top + 1; r <= saved.bottom; ++r) setCellAttribute(saved.right, r, shadowAttr);
  for (int c = saved.left + 1; c <= saved.right; ++c) setCellAttribute(c, saved.bottom, shadowAttr);

  MarkupLook look{menu.selected, menu.normalAttr, menu.selectedAttr, true, true};
  return drawMarkup(menu.items, sizeof menu.items, menu.left + 1, menu.top + 1, look, menu.hotKeys);
}

void closePullDown(PullDownMenu& menu) {
  if (!menu.saveArea) return;
  ScreenRect saved = pullDownSaveRect(menu);
  conRestoreRect(saved.left, saved.top, saved.right, saved.bottom, menu.saveArea);
  farFree(menu.saveArea);
  menu.saveArea = 0;
}

void resetPullDown(PullDownMenu& menu) {
  farFree(menu.saveArea);
  menu = PullDownMenu{};
}

void resetMenuState() { menuBarDrawn = false; }
