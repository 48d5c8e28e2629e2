// The firmware info panel, the download line in it, and the result box.
#include "screens/downloadscreen.h"

#include <cstring>

#include "drive/atapi.h"
#include "drive/download.h"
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

void showDownloadWait() {
  selectFullScreen();
  setPanelLook(0x21, activeTitleAttr);
  infoPanelWindow.reuseSaveArea = 1;
  openWindow(infoPanelWindow);
  conClear();
  drawInfoPanel();

  conPutString("\r\n");
  conSetAttr(panelHighlightAttr);
  conPutString(downloadLabel);
  conSetAttr(panelValueAttr);
  conPutString("Wait");
  displayFlush();
}

void showDownloadOutcome(uint8_t status, uint8_t reason) {
  conSetAttr(panelHighlightAttr);
  conGotoXY(1, 5);
  conPutString(downloadLabel);
  if (status == downloadSuccessStatus) {
    conSetAttr(panelValueAttr);
    conPutString("OK  ");
  } else {
    conSetAttr(panelFailAttr);
    conPrintf("FAIL or FLASH-ROM Not Support [%02X][%02X]\a", status, reason);
  }
}

void endDownloadScreen() {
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
