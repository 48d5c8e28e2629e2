// The interactive program: menu bar and pull-downs driven by keys and
// mouse clicks, the item actions, and the DOS command.
#include "app/menuloop.h"

#include <cstring>

#include "app/buffers.h"
#include "app/cmdline.h"
#include "app/downloadstep.h"
#include "drive/identity.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"
#include "screens/boxes.h"
#include "screens/changedrive.h"
#include "screens/colours.h"
#include "screens/exits.h"
#include "screens/filedialog.h"
#include "screens/mainscreen.h"
#include "screens/viewer.h"
#include "screens/windows.h"
#include "tui/console.h"

namespace {

// The loop runs a pass only for stateBar and statePullDown. An action that sets stateIdle must
// therefore end in stateBar, or the loop would spin without reading a key.
enum : int16_t { stateIdle = 0, stateBar = 1, statePullDown = 2 };
enum : int16_t { titleFile = 0, titleFlash = 1, titleOption = 2, titleHelp = 3 };

// No key and no hot key: a pass that only redraws.
constexpr KeyCode refreshKey = 1;
// Key values of a click on another title while a pull-down is open.
constexpr KeyCode switchToTitle = 2;

// Bounds both the click test and the wrap of menuItem, so each count must match the filled entries
// in the same row of itemStatus and itemClickKeys.
const int16_t itemCounts[4] = {3, 2, 1, 1};

const char* const titleStatus[4] = {
    "File Menu of MERIDOX",
    "FLASH DOWNLOAD Menu of MERIDOX",
    "Option Menu of MERIDOX",
    "Help Menu of MERIDOX",
};

const char* const itemStatus[4][3] = {
    {"Open ROM Files (*.BIN)", "DOS Command", "Exit MERIDOX Program"},
    {"FLASH DOWNLOAD Start", "Edit DATA Buffer", nullptr},
    {"Change DRIVE PORT  [PM PS SM SS ]", nullptr, nullptr},
    {"About MERIDOX Program", nullptr, nullptr},
};

// Screen columns of the titles on row 3, with their leading and trailing blank.
struct ColumnSpan {
  int16_t first, last;
};
const ColumnSpan titleSpans[4] = {{4, 9}, {10, 16}, {17, 24}, {25, 30}};
const KeyCode titleClickKeys[4] = {0x6600, 0x6C00, 0x6F00, 0x6800};
const ColumnSpan itemSpans[4] = {{4, 12}, {10, 32}, {17, 31}, {25, 36}};
// 0x6F00 stands here and in titleClickKeys; menuBar.state decides which table clickKey reads, so
// the two uses do not collide.
const KeyCode itemClickKeys[4][3] = {
    {0x6F00, 0x6400, 0x7800},
    {0x6600, 0x6400, 0},
    {0x6300, 0, 0},
    {0x6100, 0, 0},
};
constexpr int16_t barScreenRow = 3;
constexpr int16_t firstItemScreenRow = 5;

int16_t menuItem;
// 0 for a pull-down being opened afresh, 1 while the same one stays open; it reaches openPullDown
// through the menu's redraw field.
int16_t menuRedraw;
uint8_t actionPending;
// Makes the next getInput return refreshKey at once instead of waiting, so the screen is redrawn
// after an action or a change of state.
uint8_t refreshPass;
// Buttons at the last poll. A press counts only when this was 0, so a held button does not repeat
// its click.
int16_t lastButtons;

constexpr uint32_t dosCommandBytes = 80;
constexpr int dosCommandCells = 41;

int16_t titleAt(int16_t column) {
  for (int16_t t = 0; t < 4; ++t)
    if (column >= titleSpans[t].first && column <= titleSpans[t].last) return t;
  return -1;
}

// The key value of a click on a cell in the current state, 0 for none.
KeyCode clickKey(int16_t column, int16_t row) {
  int16_t selected = menuBar.selected;
  if (menuBar.state == stateBar) {
    int16_t t = row == barScreenRow ? titleAt(column) : -1;
    return t < 0 ? keyNone : titleClickKeys[t];
  }
  if (row == barScreenRow) {
    int16_t t = titleAt(column);
    // Titles 0 to 3 become keys 2 to 5, just above refreshKey; pullDownPass subtracts
    // switchToTitle to get the title back.
    return t < 0 || t == selected ? keyNone : static_cast<KeyCode>(switchToTitle + t);
  }
  if (selected < 0 || selected > 3) return keyNone;
  // Row 4 gives -1 and is refused, row 5 gives item 0. In the File menu, with 3 items, row 7 is
  // the last that hits.
  int16_t item = row - firstItemScreenRow;
  if (item < 0 || item >= itemCounts[selected]) return keyNone;
  if (column < itemSpans[selected].first || column > itemSpans[selected].last) return keyNone;
  return itemClickKeys[selected][item];
}

KeyCode getInput() {
  KeyCode key = keyNone;
  if (refreshPass) {
    refreshPass = 0;
    key = refreshKey;
  } else {
    while (key == keyNone) {
      key = readKey();
      int16_t buttons = mouseButtons();
      int16_t press = lastButtons == 0 ? buttons : 0;
      lastButtons = buttons;
      if (press == 1) {
        int16_t x = 0, y = 0;
        mousePosition(x, y);
        // The mouse counts 8 units to a cell from 0, the screen counts cells from 1: x 80, y 16
        // becomes column 11, row 3, the Flash title.
        KeyCode clicked = clickKey(x / 8 + 1, y / 8 + 1);
        if (clicked != keyNone) key = clicked;
      }
    }
  }
  key = foldCase(key);
  // The pointer is hidden before a caller draws; runMenuLoop shows it again on its next turn.
  showMouse(0);
  return key;
}

void wrapSelectedTitle() {
  // Left from title 0 gives -1 and lands on the last title. This has to run before selected is
  // used as a table index.
  if (menuBar.selected < 0) menuBar.selected = titleCount - 1;
  if (menuBar.selected > titleCount - 1) menuBar.selected = 0;
}

void openSelectedPullDown() {
  PullDownMenu* menu = pullDownOf(menuBar.selected);
  menuRedraw = 0;
  menuBar.state = statePullDown;
  if (!menu) return;
  menu->redraw = 0;
  menu->selected = menuItem;
  openPullDown(*menu);
}

void barPass() {
  KeyCode key = getInput();
  if (key == keyUp || key == keyDown || key == keyEnter) {
    // The extra pass lets pullDownPass replace the title's status text, written further down, with
    // the item's.
    refreshPass = 1;
    openSelectedPullDown();
  }
  if (key == keyLeft) --menuBar.selected;
  if (key == keyRight) ++menuBar.selected;
  for (int16_t t = 0; t < titleCount && t < 20; ++t) {
    if (key == menuBar.hotKeys[t]) {
      menuBar.selected = t;
      openSelectedPullDown();
      break;
    }
  }
  wrapSelectedTitle();
  if (key == keyEsc) confirmExit();
  if (key != keyNone) {
    drawMenuBar(menuBar);
    writeStatusText(titleStatus[menuBar.selected]);
  }
}

// newSelected may be -1 or one past the last title, and the caller wraps it afterwards. The old
// menu is closed first because closeMenu needs the old index. pullDownPass then carries on and
// opens the new menu at item 0.
void leaveForTitle(int16_t newSelected) {
  menuRedraw = 0;
  menuItem = 0;
  closeMenu(menuBar.selected);
  menuBar.selected = newSelected;
}

void pullDownPass() {
  KeyCode key = getInput();
  if (key >= switchToTitle && key <= switchToTitle + 3) {
    leaveForTitle(static_cast<int16_t>(key - switchToTitle));
  } else if (key == keyUp) {
    menuRedraw = 1;
    --menuItem;
  } else if (key == keyDown) {
    menuRedraw = 1;
    ++menuItem;
  } else if (key == keyLeft) {
    leaveForTitle(menuBar.selected - 1);
  } else if (key == keyRight) {
    leaveForTitle(menuBar.selected + 1);
  } else {
    menuRedraw = 1;
  }
  wrapSelectedTitle();

  if (key == keyEsc) {
    actionPending = 0;
    menuItem = 0;
    refreshPass = 1;
    menuBar.state = stateBar;
    menuRedraw = 0;
    closeMenu(menuBar.selected);
    drawMenuBar(menuBar);
    return;
  }
  // Enter returns without a redraw, so the item run is the one stored in menu->selected at the
  // last draw. A hot key goes on through the redraw below, which stores its item there first.
  if (key == keyEnter) {
    actionPending = 1;
    return;
  }
  if (key == keyNone) return;

  drawMenuBar(menuBar);
  PullDownMenu* menu = pullDownOf(menuBar.selected);
  int16_t count = itemCounts[menuBar.selected];
  for (int16_t i = 0; i < count; ++i) {
    if (key == menu->hotKeys[i]) {
      menuItem = i;
      actionPending = 1;
      break;
    }
  }
  // Up from item 0 gives -1 and wraps to the last item; in the File menu, Down from item 2 gives 3
  // and wraps to 0.
  if (menuItem < 0) menuItem = count - 1;
  if (menuItem > count - 1) menuItem = 0;
  menu->redraw = menuRedraw;
  menu->selected = menuItem;
  openPullDown(*menu);
  writeStatusText(itemStatus[menuBar.selected][menuItem]);
}

// Every item starts the same way: the pull-down goes before the action runs.
void leavePullDown(int16_t titleIndex, int16_t newState) {
  menuBar.state = newState;
  menuRedraw = 0;
  menuItem = 0;
  closeMenu(titleIndex);
}

void openRomFile() {
  leavePullDown(titleFile, stateIdle);
  if (chooseRomFile() != 0) {
    menuBar.state = stateBar;
    return;
  }
  int16_t result = loadRomFile(romFileName, inquiryProduct());
  if (result == loadOk) {
    refreshBufferWindow(1);
    refreshInfoPanel();
  } else {
    // A failed load drops length and store together, so an image loaded earlier is gone as well.
    // Leaving the file dialog without a choice returns above and keeps it.
    imageLength = 0;
    clearImageStore();
    showFileError(result);
  }
  menuBar.state = stateBar;
  setCursorShape(0);
}

void runFileItem(int16_t item) {
  switch (item) {
    case 0:
      openRomFile();
      break;
    case 1:
      leavePullDown(titleFile, stateIdle);
      runDosCommand();
      menuBar.state = stateBar;
      break;
    case 2:
      leavePullDown(titleFile, stateIdle);
      confirmExit();
      setCursorShape(0);
      menuBar.state = stateBar;
      break;
  }
}

void runFlashItem(int16_t item) {
  leavePullDown(titleFlash, stateIdle);
  if (item == 0) {
    if (imageLoaded()) runDownload(0);
    else showNoRomFile();
  } else if (item == 1) {
    runBufferViewer();
  }
  menuBar.state = stateBar;
}

void runPendingItem() {
  actionPending = 0;
  refreshPass = 1;
  menuBar.state = stateIdle;
  drawMenuBar(menuBar);
  menuBar.state = statePullDown;
  PullDownMenu* menu = pullDownOf(menuBar.selected);
  if (!menu) return;
  // Taken from the menu before the action starts, because leavePullDown sets menuItem to 0.
  int16_t item = menu->selected;
  switch (menuBar.selected) {
    case titleFile:
      runFileItem(item);
      break;
    case titleFlash:
      runFlashItem(item);
      break;
    case titleOption:
      leavePullDown(titleOption, stateBar);
      changeDriveDialog();
      break;
    case titleHelp:
      leavePullDown(titleHelp, stateBar);
      showAbout();
      setCursorShape(0);
      break;
  }
}

}  // namespace

void runMenuLoop() {
  menuBar.state = stateBar;
  menuItem = 0;
  refreshPass = 1;
  for (;;) {
    showMouse(1);
    if (menuBar.state == stateBar) barPass();
    else if (menuBar.state == statePullDown) pullDownPass();
    if (actionPending) runPendingItem();
  }
}

void runDosCommand() {
  setWindow(messageBoxWindow, 18, 10, 62, 15, 0x00, boxTitleAttr, boxFrameAttr, boxTextAttr, " INPUT DOS COMMAND ");
  selectFullScreen();
  openWindow(messageBoxWindow);
  conSetAttr(messageBoxWindow.textAttr);
  conClear();
  conPutString("Dos Command\n\r>");

  InputLine& line = sharedInputLine;
  setInputLine(line, 2, 2, 42, inputTextEntry, 0x07, fieldSelectAttr, 0);
  std::memset(line.text, ' ', 40);
  line.text[40] = '\0';
  while (editLine(line) != keyEnter) {
  }

  // The copy must fit the buffer whatever the screen height.
  int16_t savedRows = screenRows;
  // At 80 columns a row takes 160 bytes, so 8000 bytes hold 50 rows. A 60-row screen would need
  // 9600 and is cut to 50; the rows below are neither saved nor restored.
  if (savedRows * screenWidth * 2 > static_cast<int16_t>(screenSaveBufferBytes))
    savedRows = screenSaveBufferBytes / (screenWidth * 2);
  selectFullScreen();
  conSaveRect(1, 1, screenWidth, savedRows, screenSaveBuffer);
  conGotoXY(1, screenRows);

  char command[dosCommandBytes];
  int length = 0;
  while (length < dosCommandCells && line.text[length] != '\0') {
    command[length] = line.text[length];
    ++length;
  }
  // At most 41 characters come before this zero, well inside the 80 bytes.
  command[length] = '\0';

  // The command writes to the ordinary console, so the full-screen display is left first and
  // entered again only after a key.
  displayLeaveFullScreen();
  dosRunCommand(command);
  dosWriteStdout("\nPress AnyKey to Return DRIVEBENCH");
  while (readKey() == keyNone) {
  }
  displayEnterFullScreen();

  loadPalette(programPalette);
  // The saved copy still shows the dialog box, so it goes back before closeWindow takes the box
  // away.
  conRestoreRect(1, 1, screenWidth, savedRows, screenSaveBuffer);
  closeWindow(messageBoxWindow);
  selectWindow(mainWindow);
  setBlinkMode(0);
  setCursorShape(0);
}

// runMenuLoop sets menuItem and refreshPass itself but not actionPending or lastButtons, so
// without this a pending item or held button would carry over into the next loop.
void resetMenuLoopState() {
  menuItem = 0;
  menuRedraw = 0;
  actionPending = 0;
  refreshPass = 0;
  lastButtons = 0;
  sharedInputLine = InputLine{};
}
