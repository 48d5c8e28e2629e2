// Menu bar and pull-down menus laid out from their marked-up strings.
#include "tui/menu.h"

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

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

uint16_t hotKeyOf(uint8_t letter) {
  uint8_t capital = (letter >= 'a' && letter <= 'z') ? static_cast<uint8_t>(letter - 0x20) : letter;
  return static_cast<uint16_t>(capital << 8);
}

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

}  // namespace

int16_t drawMenuBar(MenuBar& bar) {
  setCursorShape(0);
  conSetAttr(static_cast<uint8_t>(bar.normalAttr));
  conGotoXY(bar.left, bar.row);
  if (!menuBarDrawn) {
    for (int c = bar.left; c <= bar.right; ++c) conPutChar(' ');
    menuBarDrawn = true;
  }

  int column = bar.left + 2;
  int16_t i = 0;
  uint8_t a = static_cast<uint8_t>(bar.normalAttr);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bar.titles);
  const uint8_t* end = p + sizeof bar.titles;
  for (; p < end && *p; ++p) {
    conGotoXY(column, bar.row);
    uint8_t c = *p;
    if (c == '@') {
      a = static_cast<uint8_t>((i == bar.selected && bar.state > 0) ? bar.selectedAttr : bar.normalAttr);
      conSetAttr(a);
      conPutChar(' ');
      ++column;
    } else if (c == '&') {
      if (++p >= end || *p == 0) break;
      if (bar.state == 1) conSetAttr(a | hotLetterBits);
      if (isLetter(*p)) {
        conPutChar(*p);
        bar.hotKeys[i] = hotKeyOf(*p);
      }
      ++column;
      conSetAttr(a);
    } else if (c == '\n') {
      conPutChar(' ');
      ++i;
      ++column;
      if (i >= maxEntries) break;
    } else if (c >= 0x20 && c <= 0x7F) {
      conPutChar(c);
      ++column;
    }
  }
  return i;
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

  int column = menu.left + 1;
  int row = menu.top + 1;
  int16_t k = 0;
  uint8_t a = static_cast<uint8_t>(menu.normalAttr);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(menu.items);
  const uint8_t* end = p + sizeof menu.items;
  for (; p < end && *p; ++p) {
    conGotoXY(column, row);
    uint8_t c = *p;
    if (c == '@') {
      a = static_cast<uint8_t>(k == menu.selected ? menu.selectedAttr : menu.normalAttr);
      conSetAttr(a);
      conPutChar(' ');
      ++column;
    } else if (c == '&') {
      if (++p >= end || *p == 0) break;
      conSetAttr(a | hotLetterBits);
      if (isLetter(*p)) {
        conPutChar(*p);
        menu.hotKeys[k] = hotKeyOf(*p);
      }
      ++column;
      conSetAttr(a);
    } else if (c == '\n') {
      conPutChar(' ');
      ++k;
      column = menu.left + 1;
      ++row;
      if (k >= maxEntries) break;
    } else if (c >= 0x20 && c <= 0x7F) {
      conPutChar(c);
      ++column;
    }
  }
  return k;
}

void closePullDown(PullDownMenu& menu) {
  if (!menu.saveArea) return;
  ScreenRect saved = pullDownSaveRect(menu);
  conRestoreRect(saved.left, saved.top, saved.right, saved.bottom, menu.saveArea);
  farFree(menu.saveArea);
  menu.saveArea = 0;
}

void resetMenuState() { menuBarDrawn = false; }
