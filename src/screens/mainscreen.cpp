// The main screen: its window records, menu records, status row and the
// redraws of its two panels.
#include "screens/mainscreen.h"

#include <cstdio>
#include <cstring>

#include "platform/pc.h"
#include "screens/bufferrows.h"
#include "screens/colours.h"
#include "screens/downloadscreen.h"
#include "tui/console.h"

// Lays out a text screen with an information panel and a hex data panel inside a main window,
// under a menu bar, and repaints those parts later. buildMainScreen notes the start-up cursor row
// before it draws, because the exits put the cursor back there. Text goes to the selected window,
// so the redraws select their own first, and what they leave selected matters to the next writer.
MenuBar menuBar;
PullDownMenu fileMenu, flashMenu, optionMenu, helpMenu;
int16_t titleCount;
uint8_t screenRows;
uint8_t startRow;
namespace {
bool screenBuilt;
}

namespace {

constexpr int16_t mainRight = 79;  // the main window's right edge

void setTitle(char* field, size_t size, const char* text) { std::snprintf(field, size, "%s", text); }

void fillWindow(Window& w, int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t style, uint8_t titleAttr,
                const char* title) {
  setWindow(w, left, top, right, bottom, style, titleAttr, panelAttr, panelAttr, title);
}

// Call this on a closed menu: with redraw at 0 the next openPullDown allocates a new save area and
// overwrites the handle of the old one.
void fillPullDown(PullDownMenu& m, int16_t left, int16_t top, int16_t right, int16_t bottom, const char* items) {
  m.left = left;
  m.top = top;
  m.right = right;
  m.bottom = bottom;
  m.normalAttr = 0x90;
  m.selectedAttr = 0x09;
  m.frameAttr = 0x90;
  m.selected = 0;
  m.redraw = 0;
  setTitle(m.items, sizeof m.items, items);
}

void drawBufferPanel(int16_t column) {
  conSetAttr(panelAttr);
  conClear();
  conSetAttr(panelHighlightAttr);
  drawTotalBytesLine();
  conSetAttr(bufferWindow.textAttr);
  drawBufferRows(column, 2, 0, 7);
}

}  // namespace

void buildMainScreen() {
  TextInfo info;
  conTextInfo(info);
  screenRows = info.screenHeight;
  // curY counts from the window's top, so this turns it into a screen row: top 1 and curY 8 give
  // 8.
  startRow = static_cast<uint8_t>(info.top + info.curY - 1);
  screenBuilt = true;

  displayEnterFullScreen();
  loadPalette(programPalette);
  // With blinking off, the top attribute bit selects bright backgrounds, which 0xF0 and 0x90 need.
  setBlinkMode(0);
  setCursorShape(0);
  resetMouse();

  fillWindow(mainWindow, 1, 1, mainRight, 24, 0x00, 0xF0, "FLASH DOWNLOAD TALVERO CD-RW DRIVE");
  selectFullScreen();
  openWindow(mainWindow);
  conClear();

  selectFullScreen();
  fillWindow(bufferWindow, 2, 12, 77, 21, 0x20, panelAttr, " ROM DATA BUFFER ");
  openWindow(bufferWindow);
  drawBufferPanel(1);
  setScrollBar(sharedScrollBar, 73, 2, 7, panelValueAttr);
  drawScrollBar(sharedScrollBar);

  selectFullScreen();
  fillWindow(infoPanelWindow, 2, 4, 77, 10, 0x20, panelAttr, " FLASH DOWNLOAD INFO. ");
  openWindow(infoPanelWindow);
  conClear();
  drawInfoPanel();
  selectWindow(mainWindow);

  setMenuRecords();
  titleCount = drawMenuBar(menuBar);

  // These are screen coordinates, row 24 - 1 = 23; only colours are set, and writeStatusText
  // supplies the words.
  for (int16_t x = 2; x <= 78; ++x) setCellAttribute(x, mainWindow.bottom - 1, statusAttr);
}

void setMenuRecords() {
  menuBar.left = 1;
  menuBar.row = 1;
  menuBar.right = mainRight - 2;
  menuBar.normalAttr = 0x90;
  menuBar.selectedAttr = 0x09;
  menuBar.selected = 0;
  menuBar.state = 1;
  setTitle(menuBar.titles, sizeof menuBar.titles, "@&File\n@F&LASH\n@&Option\n@&Help\n");
  // Trailing blanks make each item fill the frame: Open takes 9 cells, columns 3 to 11 between
  // edges 2 and 12. The left edges 2, 8, 15 and 23 each lie one column before their title's first
  // cell.
  fillPullDown(fileMenu, 2, 2, 12, 6, "@&Open   \n@&Dos CMD\n@E&xit   \n");
  fillPullDown(flashMenu, 8, 2, 32, 5, "@&FLASH DOWNLOAD       \n@&Dump DATA Buffer     \n");
  fillPullDown(optionMenu, 15, 2, 31, 4, "@&Change Drive \n");
  fillPullDown(helpMenu, 23, 2, 36, 4, "@&About     \n");
  for (auto& key : menuBar.hotKeys) key = 0;
}

// Leaves bufferWindow selected, unlike refreshInfoPanel, which returns to mainWindow.
void refreshBufferWindow(int16_t column) {
  selectWindow(bufferWindow);
  drawBufferPanel(column);
}

void refreshInfoPanel() {
  selectWindow(infoPanelWindow);
  conSetAttr(infoPanelWindow.textAttr);
  conClear();
  drawInfoPanel();
  selectWindow(mainWindow);
}

PullDownMenu* pullDownOf(int16_t titleIndex) {
  switch (titleIndex) {
    case 0:
      return &fileMenu;
    case 1:
      return &flashMenu;
    case 2:
      return &optionMenu;
    case 3:
      return &helpMenu;
    default:
      return nullptr;
  }
}

// The window selected at opening must be selected again, as closePullDown works out the rectangle
// from it. A menu without a save area is left alone.
void closeMenu(int16_t titleIndex) {
  if (PullDownMenu* menu = pullDownOf(titleIndex)) closePullDown(*menu);
}

void writeStatusText(const char* words) {
  selectWindow(mainWindow);
  conSetAttr(statusAttr);
  conGotoXY(2, 21);
  // Padding wipes a longer earlier text, but words over 61 characters are not cut and push the
  // separator right.
  conPrintf("%-61s\xB3 ESC=Exit   ", words);
}

bool mainScreenBuilt() { return screenBuilt; }

void resetMainScreenState() {
  menuBar = MenuBar{};
  PullDownMenu* const menus[] = {&fileMenu, &flashMenu, &optionMenu, &helpMenu};
  for (PullDownMenu* menu : menus) resetPullDown(*menu);
  Window* const windows[] = {&mainWindow, &bufferWindow, &infoPanelWindow};
  for (Window* window : windows) resetWindow(*window);
  titleCount = 0;
  screenBuilt = false;
  screenRows = 0;
  startRow = 0;
  sharedScrollBar = ScrollBar{};
}
