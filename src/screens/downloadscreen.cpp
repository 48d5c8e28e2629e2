// The firmware info panel, the download line in it, and the result box.
#include "screens/downloadscreen.h"

#include <cstring>

#include "drive/atapi.h"
#include "drive/download.h"
#include "drive/identity.h"
#include "drive/outcomes.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"
#include "screens/colours.h"
#include "screens/windows.h"
#include "tui/console.h"

namespace {

constexpr const char* downloadLabel = "           DOWNLOAD .. ";

void printBytes(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) conPutChar(bytes[i]);
}

void setPanelLook(uint8_t style, uint8_t titleAttr) {
  infoPanelWindow.style = style;
  infoPanelWindow.titleAttr = titleAttr;
  infoPanelWindow.frameAttr = panelAttr;
  infoPanelWindow.textAttr = panelAttr;
}

}  // namespace

void drawInfoPanel() {
  conSetAttr(panelAttr);
  conPutString("          Model Name : ");
  conSetAttr(panelValueAttr);
  printBytes(inquiryData + inquiryVendorOffset, inquiryVendorBytes + inquiryProductBytes);
  conPutString("\n\r");

  conSetAttr(panelAttr);
  conPutString(" Present ROM Version : ");
  conSetAttr(panelHighlightAttr);
  printBytes(inquiryData + inquiryRevisionOffset, inquiryRevisionBytes);
  conPutString("\n\r");

  conSetAttr(panelAttr);
  conPutString("     New ROM Version : ");
  conSetAttr(panelValueAttr);
  if (imageLoaded()) printBytes(romId.revision, 4);
  conPutString("\n\r");

  conSetAttr(panelAttr);
  conPutString("       DOWNLOAD FILE : ");
  conSetAttr(panelValueAttr);
  if (!imageLoaded()) {
    conPutString("FILE NOT OPENED");
    return;
  }
  // A long path shows its end, where the file's own name is, so that the
  // line never wraps over the download line.
  constexpr size_t nameRoom = 35;
  size_t length = strlen(romFileName);
  if (length > nameRoom) conPrintf("...%s ", romFileName + length - (nameRoom - 3));
  else conPrintf("%-11s ", romFileName);
  conPrintf("[%05lX Bytes] ", static_cast<unsigned long>(imageLength));
}

void runDownload(uint16_t unattended) {
  selectFullScreen();
  setPanelLook(0x21, activeTitleAttr);
  infoPanelWindow.reuseSaveArea = 1;
  openWindow(infoPanelWindow);
  conClear();
  drawInfoPanel();

  makeDriveCurrent(currentDriveIndex);

  conPutString("\r\n");
  conSetAttr(panelHighlightAttr);
  conPutString(downloadLabel);
  conSetAttr(panelValueAttr);
  conPutString("Wait");
  displayFlush();

  // A stop request waits until the outcome is on the screen and noted: then
  // the program can leave and still say what the drive ended with.
  holdStops();
  // A slot without a position (no drive found) reads as nothing there.
  uint8_t status = 0xFF;
  uint8_t reason = 0xFF;
  if (isChannelBase(currentBasePort)) {
    // Unattended, the hold lasts to the end of the run (the last download).
    holdOffSleep(idePositionOf(currentBasePort, currentDeviceBit));
    noteDownloadStart();
    setPacketForImage();
    runPacketCommand(currentBasePort, currentDeviceBit, downloadPacket);
    status = portIn8(currentBasePort + regStatus);
    reason = portIn8(currentBasePort + regInterruptReason);
  }

  conSetAttr(panelHighlightAttr);
  conGotoXY(1, 5);
  conPutString(downloadLabel);
  bool ok = status == downloadSuccessStatus;
  if (ok) {
    conSetAttr(panelValueAttr);
    conPutString("OK  ");
  } else {
    conSetAttr(panelFailAttr);
    conPrintf("FAIL or FLASH-ROM Not Support [%02X][%02X]\a", status, reason);
  }
  const char* line = noteDownloadOutcome(status, reason);
  if (!unattended) allowSleep();
  // Without a screen to look at, a script learns each drive's outcome at once.
  if (unattended && !displayInteractive()) dosWriteStdoutLine(line);
  releaseStops();
  if (!unattended) showDownloadResult(ok ? 0 : 1);

  selectFullScreen();
  setPanelLook(0x20, panelAttr);
  openWindow(infoPanelWindow);
  selectWindow(mainWindow);
}

void showDownloadResult(uint16_t failed) {
  Window& box = messageBoxWindow;
  setWindow(box, 25, 10, 55, 16, 0x00, boxTitleAttr, boxFrameAttr, boxTextAttr, "MESSAGE");
  selectFullScreen();
  openWindow(box);
  conClear();

  conSetAttr(failed ? boxErrorAttr : boxTextAttr);
  conGotoXY(2, 2);
  conPutString(failed ? "      DOWNLOAD FAIL !!" : "    DOWNLOAD COMPLETE !!");
  conGotoXY(2, 3);
  conPutString("      RESET YOUR PC !!");

  while (waitForKey() != keyEsc) {
  }
  closeWindow(box);
  selectWindow(mainWindow);
}
