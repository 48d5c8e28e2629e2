// The small modal boxes: file error, no ROM file, exit confirmation, About.
#include "screens/boxes.h"

#include "image/loader.h"
#include "screens/about.h"
#include "screens/colours.h"
#include "screens/exits.h"
#include "screens/mainscreen.h"
#include "screens/windows.h"
#include "tui/console.h"

Window exitBoxWindow;
Window aboutBoxWindow;

namespace {

// The brackets round the file name take the frame's colour.
constexpr uint8_t boxBracketAttr = boxFrameAttr;

// Callers write in the box's own coordinates afterwards: (2, 2) lies inside a box whose corner is
// at screen (25, 8).
void openBox(Window& w, int16_t left, int16_t top, int16_t right, int16_t bottom, const char* title) {
  setWindow(w, left, top, right, bottom, 0x00, boxTitleAttr, boxFrameAttr, boxTextAttr, title);
  selectFullScreen();
  openWindow(w);
  conSetAttr(boxTextAttr);
  conClear();
}

// Selecting the main window again sends later output there instead of to the closed box.
void closeBox(Window& w) {
  closeWindow(w);
  selectWindow(mainWindow);
}

void writeAt(int16_t x, int16_t y, uint8_t attr, const char* text) {
  conSetAttr(attr);
  conGotoXY(x, y);
  conPutString(text);
}

// Enter or O closes an OK-only box; Esc and everything else is ignored.
void waitForOk() {
  for (;;) {
    KeyCode key = waitForKey();
    if (key == keyEnter || foldCase(key) == charKey('O')) return;
  }
}

// Returns only after the box is answered and closed. okButton is shared between the boxes, so it
// is set up anew each time.
void runOkBox(Window& w, int16_t okX, int16_t okY) {
  setButton(okButton, okX, okY, buttonAttr, 2, "  &OK  ");
  drawButton(okButton);
  waitForOk();
  closeBox(w);
}

}  // namespace

const char* fileErrorText(int16_t result) {
  switch (result) {
    case loadCannotOpen:
      return "FILE OPEN ERROR !!";
    case loadInvalid:
      return "INVALID ROM FILE !!";
    case loadDifferentModel:
      return "DIFFERENT MODEL !!";
    default:
      return "FILE SAVE ERROR !!";
  }
}

void showFileError(int16_t result) {
  openBox(messageBoxWindow, 25, 8, 55, 16, "MESSAGE");
  writeAt(2, 2, boxErrorAttr, fileErrorText(result));
  writeAt(4, 3, boxBracketAttr, "[                     ]");
  conSetAttr(boxTextAttr);
  conGotoXY(5, 3);
  // The name is padded to 21 cells, columns 5 to 25, which fits between the brackets at 4 and 26.
  // The format pads a short name but does not cut a long one.
  conPrintf("%-21s", romFileName);
  runOkBox(messageBoxWindow, 10, 5);
}

void showNoRomFile() {
  openBox(messageBoxWindow, 25, 8, 55, 16, "MESSAGE");
  writeAt(2, 2, boxErrorAttr, "ROM FILE NOT OPENED !!");
  runOkBox(messageBoxWindow, 10, 5);
}

void confirmExit() {
  openBox(exitBoxWindow, 25, 8, 55, 15, "Message");
  writeAt(2, 2, boxTextAttr, "Exit MERIDOX Program ?");
  setButton(okButton, 2, 4, buttonAttr, 2, "  &OK  ");
  setButton(cancelButton, 17, 4, buttonAttr, 0, "&Cancel");
  drawButton(cancelButton);
  drawButton(okButton);
  // Esc does not answer the question.
  int16_t choice = chooseOkOrCancel(okButton, cancelButton, false);
  // The box closes before the answer is acted on, so both answers leave from the main window.
  closeBox(exitBoxWindow);
  // Choice 0 is OK, and exitFromMenus does not return. After any other choice the caller simply
  // goes on.
  if (choice == 0) exitFromMenus();
}

void showAbout() {
  openBox(aboutBoxWindow, 22, 6, 58, 17, "About MERIDOX");
  conSetAttr(boxTextAttr);
  conGotoXY(1, 2);
  conPutString("     FLASH DOWNLOAD CD-RW DRIVE");
  conGotoXY(1, 3);
  conPrintf("%s %s", builtForLine, programVersion);
  conGotoXY(1, 4);
  conPrintf("             %s", releaseDate);
  conGotoXY(1, 5);
  conPrintf("      %s", creditLine);
  conGotoXY(1, 6);
  conPrintf("      %s", makerLine);
  runOkBox(aboutBoxWindow, 13, 8);
}

// messageBoxWindow is reset here too, since the file error boxes use it, as are the two buttons
// the boxes share.
void resetBoxState() {
  Window* const windows[] = {&exitBoxWindow, &aboutBoxWindow, &messageBoxWindow};
  for (Window* window : windows) resetWindow(*window);
  okButton = Button{};
  cancelButton = Button{};
}
