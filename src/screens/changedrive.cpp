// The Change Drive dialog: lists the drives found at start-up with what they
// answer now, and makes the chosen one current.
#include "screens/changedrive.h"

#include <cstring>

#include "drive/atapi.h"
#include "drive/identity.h"
#include "image/store.h"
#include "platform/pc.h"
#include "screens/colours.h"
#include "screens/downloadscreen.h"
#include "screens/windows.h"
#include "tui/console.h"
#include "tui/window.h"

namespace {

Window changeDriveWindow;

constexpr int16_t promptRow = 7;
constexpr int16_t digitColumn = 21;

void openDialogWindow() {
  selectFullScreen();
  Window& w = changeDriveWindow;
  setWindow(w, 14, 6, 66, 14, 0x21, activeTitleAttr, panelAttr, panelAttr, " Change Drive ");
  openWindow(w);
  conClear();
}

void printDriveLine(uint8_t index) {
  const DriveEntry& entry = driveTable[index];
  conSetAttr(panelValueAttr);
  conPrintf("%1d. ", index);
  conPrintf("[%s] ", positionName(entry.basePort, entry.deviceBit));
  inquireDrive(entry.basePort, entry.deviceBit, inquiryData);
  char text[inquiryTextBytes + 1];
  inquiryText(text);
  conSetAttr(panelHighlightAttr);
  conPutString(text);
  conPutString("\n\r");
}

// Only Esc or the digit of a listed drive ends the wait.
void readDriveChoice() {
  for (;;) {
    KeyCode key = readKey();
    if (key == keyEsc) return;
    uint8_t ch = static_cast<uint8_t>(key >> 8);
    if (ch >= '0' && ch <= '3') {
      uint8_t digit = static_cast<uint8_t>(ch - '0');
      if (digit < driveCount) {
        currentDriveIndex = digit;
        return;
      }
    }
  }
}

void redrawInfoPanel() {
  selectFullScreen();
  selectWindow(infoPanelWindow);
  conSetAttr(infoPanelWindow.textAttr);
  conClear();
  drawInfoPanel();
}

}  // namespace

void changeDriveDialog() {
  openDialogWindow();
  conPrintf("Found %d Drive(s)\n\r", driveCount);
  for (uint8_t i = 0; i < driveCount; ++i) printDriveLine(i);

  conGotoXY(1, promptRow);
  conPutString("INPUT DRIVE NUMBER [ ]");
  conGotoXY(digitColumn, promptRow);
  setCursorShape(1);
  showMouse(1);

  readDriveChoice();

  makeDriveCurrent(currentDriveIndex);

  setCursorShape(0);
  showMouse(0);
  conGotoXY(digitColumn, promptRow);
  conPrintf("%1d", currentDriveIndex);

  inquireDrive(currentBasePort, currentDeviceBit, inquiryData);
  closeWindow(changeDriveWindow);

  redrawInfoPanel();
  // The image was checked against the previous drive; a download must load it again.
  forgetImage();
  selectWindow(mainWindow);
}

void resetChangeDriveState() { resetWindow(changeDriveWindow); }
