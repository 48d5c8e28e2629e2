// The small modal boxes: file error, no ROM file, exit confirmation, About.
#include "app/boxes.h"

#include <cstdio>

#include "app/mainscreen.h"
#include "app/startup.h"
#include "image/loader.h"
#include "tui/console.h"
#include "tui/records.h"

// Both boxes live at file scope, so the save area held by an open box stays reachable for
// resetBoxState.
Window exitBoxWindow;
Window aboutBoxWindow;

namespace {

// An attribute holds the background in its high nibble and the text colour in its low one, so all
// three share background 3 and differ only in the text.
constexpr uint8_t boxTextAttr = 0x3F;
constexpr uint8_t boxErrorAttr = 0x3C;
constexpr uint8_t boxBracketAttr = 0x3B;

// Leaves the box cleared and ready for text. Callers then count from the box and not from the
// screen: (2, 2) in a box opened at (25, 8) is near its own top left corner.
void openBox(Window& w, int16_t left, int16_t top, int16_t right, int16_t bottom, const char* title) {
  setWindow(w, left, top, right, bottom, 0x00, 0xF3, 0x3B, boxTextAttr, title);
  selectFullScreen();
  openWindow(w);
  conSetAttr(boxTextAttr);
  conClear();
}

void closeBox(Window& w) {
  closeWindow(w);
  selectWindow(mainWindow);
}

// Nothing is drawn here; the caller sets up its buttons first and then draws them in the order it
// needs. A label longer than b.label is cut and still terminated.
void placeButton(Button& b, int16_t x, int16_t y, int16_t state, const char* label) {
  b.x = x;
  b.y = y;
  b.attr = 0xF0;
  b.state = state;
  std::snprintf(b.label, sizeof b.label, "%s", label);
}

void writeAt(int16_t x, int16_t y, uint8_t attr, const char* text) {
  conSetAttr(attr);
  conGotoXY(x, y);
  conPutString(text);
}

// The character sits in the high byte of a key value: 0x6F00 gives 'o'.
uint8_t keyChar(KeyCode key) { return static_cast<uint8_t>(key >> 8); }

// Enter or O closes an OK-only box; Esc and everything else is ignored.
void waitForOk() {
  for (;;) {
    KeyCode key = waitForKey();
    uint8_t c = keyChar(key);
    if (key == keyEnter || c == 'O' || c == 'o') return;
  }
}

// Expects w to be open and its text written. Blocks until the box is answered, then closes it,
// which makes the main window current again.
void runOkBox(Window& w, int16_t okX, int16_t okY) {
  placeButton(okButton, okX, okY, 2, "  &OK  ");
  drawButton(okButton);
  waitForOk();
  closeBox(w);
}

}  // namespace

// Every code outside the three named cases gets the save text, loadOk included, so callers test
// for loadOk first.
const char* fileErrorText(int16_t result) {
  switch (result) {
    case loadCannotOpen: return "FILE OPEN ERROR !!";
    case loadInvalid: return "INVALID ROM FILE !!";
    case loadDifferentModel: return "DIFFERENT MODEL !!";
    default: return "FILE SAVE ERROR !!";
  }
}

void showFileError(int16_t result) {
  openBox(messageBoxWindow, 25, 8, 55, 16, "MESSAGE");
  writeAt(2, 2, boxErrorAttr, fileErrorText(result));
  writeAt(4, 3, boxBracketAttr, "[                     ]");
  conSetAttr(boxTextAttr);
  conGotoXY(5, 3);
  // The name starts one cell right of the opening bracket at column 4, and a short one is padded
  // to the 21 cells between the brackets.
  conPrintf("%-21s", romFileName);
  runOkBox(messageBoxWindow, 10, 5);
}

void showNoRomFile() {
  openBox(messageBoxWindow, 25, 8, 55, 16, "MESSAGE");
  writeAt(2, 2, boxErrorAttr, "ROM FILE NOT OPENED !!");
  runOkBox(messageBoxWindow, 10, 5);
}

// Cancel returns to the caller, while OK goes on to exitProgram. Esc is not an answer here: it
// changes nothing and the loop just redraws both buttons.
void confirmExit() {
  openBox(exitBoxWindow, 25, 8, 55, 15, "Message");
  writeAt(2, 2, boxTextAttr, "Exit MERIDOX Program ?");
  // State 2 marks the button with the focus and 0 the other one, so these start values must agree
  // with focus = 0 below.
  placeButton(okButton, 2, 4, 2, "  &OK  ");
  placeButton(cancelButton, 17, 4, 0, "&Cancel");
  drawButton(cancelButton);
  drawButton(okButton);

  int16_t focus = 0;  // 0 OK, 1 Cancel
  for (;;) {
    KeyCode key = waitForKey();
    if (key == keyLeft) --focus;
    else if (key == keyRight || key == keyTab) ++focus;
    // Enter takes the focus as the last pass left it, already wrapped to 0 or 1.
    if (key == keyEnter) break;
    uint8_t c = keyChar(key);
    if (c == 'O' || c == 'o') {
      focus = 0;
      break;
    }
    if (c == 'C' || c == 'c') {
      focus = 1;
      break;
    }
    // Wraps in both directions: Left on OK gives -1 and lands on Cancel, Right on Cancel gives 2
    // and lands on OK.
    if (focus < 0) focus = 1;
    if (focus > 1) focus = 0;
    // The button drawn last carries the cursor.
    if (focus == 0) {
      okButton.state = 2;
      cancelButton.state = 0;
      drawButton(cancelButton);
      drawButton(okButton);
    } else {
      okButton.state = 0;
      cancelButton.state = 2;
      drawButton(okButton);
      drawButton(cancelButton);
    }
  }
  // The box goes first on both answers, so exitProgram starts with it closed.
  closeBox(exitBoxWindow);
  if (focus == 0) exitProgram();
}

void showAbout() {
  openBox(aboutBoxWindow, 22, 6, 58, 17, "About MERIDOX");
  conSetAttr(boxTextAttr);
  conGotoXY(1, 2);
  conPutString("     FLASH DOWNLOAD CD-RW DRIVE");
  conGotoXY(1, 3);
  conPrintf("         For DOS %s", programVersion);
  conGotoXY(1, 4);
  conPutString("             1999.8.");
  conGotoXY(1, 5);
  conPrintf("      %s", creditLine);
  conGotoXY(1, 6);
  conPrintf("      %s", makerLine);
  runOkBox(aboutBoxWindow, 13, 8);
}

void resetBoxState() {
  Window* const windows[] = {&exitBoxWindow, &aboutBoxWindow, &messageBoxWindow};
  for (Window* window : windows) {
    // Must come before the window is overwritten, which would lose the only reference to the save
    // area used here.
    releaseSaveArea(window->saveArea);
    *window = Window{};
  }
  okButton = Button{};
  cancelButton = Button{};
}
