// The program's ways out.
#include "screens/exits.h"

#include "drive/outcomes.h"
#include "image/store.h"
#include "platform/palette.h"
#include "platform/pc.h"
#include "screens/mainscreen.h"
#include "screens/windows.h"
#include "tui/console.h"

namespace {

// Steps shared by every way out: the start-up report comes back with the
// cursor below it and the display in its power-on state.
void restoreStartupScreen() {
  closeWindow(mainWindow);
  loadPalette(powerOnPalette);
  setBlinkMode(1);
  setCursorShape(2);
  showMouse(0);
  selectFullScreen();
  conGotoXY(1, startRow);
  displayLeaveFullScreen();
}

[[noreturn]] void freeStoreAndExit(uint8_t status) {
  xmsFree(xmsHandle);
  dosExit(status);
}

}  // namespace

void exitFromMenus() {
  restoreStartupScreen();
  freeStoreAndExit(exitInteractiveRun);
}

void exitWithReport(const char* closingLine, uint8_t status) {
  if (mainScreenBuilt()) restoreStartupScreen();
  conSetAttr(0x07);
  // Start-up may have been left in the middle of a line.
  if (conWhereX() != 1) conPutString("\r\n");
  // Without a terminal each line went to standard output as its drive ended;
  // on a terminal the panel that showed it is gone, so it comes here.
  if (displayInteractive()) {
    for (int i = 0; i < driveOutcomes.linesKept; ++i) {
      conPutString(driveOutcomes.lines[i]);
      conPutString("\r\n");
    }
  }
  conPutString("\r\n");
  conPutString(closingLine);
  conPutString("\r\n");
  freeStoreAndExit(status);
}
