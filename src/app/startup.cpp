// Entry and start-up: critical errors, the buffers, the banner, discovery
// and the selected-drive line.
#include "app/startup.h"

#include "app/buffers.h"
#include "app/cmdline.h"
#include "app/menuloop.h"
#include "drive/atapi.h"
#include "drive/discovery.h"
#include "drive/download.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"
#include "screens/about.h"
#include "screens/boxes.h"
#include "screens/changedrive.h"
#include "screens/filedialog.h"
#include "screens/mainscreen.h"
#include "tui/console.h"
#include "tui/menu.h"

namespace {

void printBanner() {
  conPutString("\n\r");
  conPutString("MERIDOX ");
  conPutString(programVersion);
  conPutString("\n\r");
  conPutString("FLASH DOWNLOAD PROGRAM for ATAPI CD-RW \n\r");
  conPrintf("%s\n\r", creditLine);
  conPutString(releaseDate);
  conPrintf(" %s\n\r\n\r", makerLine);
}

bool isIdePort(uint16_t base) { return base == primaryBase || base == secondaryBase; }

void printSelectedDrive() {
  conSetAttr(0x07);
  conPutString("SELECT DRIVE ");
  conSetAttr(0x0F);
  conPutString(currentBasePort == secondaryBase ? "[Secondary " : "[Primary   ");
  conPutString(currentDeviceBit == slaveBit ? "Slave ] " : "Master] ");
  // Slot 0 may name no position at all (base 0): never talk to such a port.
  if (isIdePort(currentBasePort)) inquireDrive(currentBasePort, currentDeviceBit, inquiryData);
  conSetAttr(0x07);
  for (int i = 8; i < 36; ++i) {
    uint8_t c = inquiryData[i];
    conPutChar(c >= 0x21 && c <= 0x7F ? c : ' ');
  }
  conPutString("\n\r");
}

}  // namespace

int criticalErrorHandler(uint16_t deviceError, uint16_t errorCode, uint32_t deviceHeader) {
  if (deviceError & 0x8000) return criticalReturnAccessDenied;
  return criticalActionFail;
}

void resetProgramState() {
  resetConsoleState();
  resetMenuState();
  resetStoreState();
  resetLoaderState();
  resetDriveState();
  resetDownloadState();
  resetFileDialogState();
  resetChangeDriveState();
  resetBufferState();
  resetCommandLineState();
  resetMainScreenState();
  resetBoxState();
  resetMenuLoopState();
}

void meridoxMain(int argc, char** argv) {
  resetProgramState();
  dosSetCriticalErrorHandler(criticalErrorHandler);
  if (!xmsDetect()) {
    dosWriteStdout("There seems to be no XMS driver installed!\n");
    dosExit(1);
  }
  allocateBuffers();
  clearImageStore();
  printBanner();
  discoverDrives();
  makeDriveCurrent(currentDriveIndex);
  printSelectedDrive();
  delayMs(500);

  handleArguments(argc, argv);
  buildMainScreen();
  runCommandLineDownload();
  runMenuLoop();
}
