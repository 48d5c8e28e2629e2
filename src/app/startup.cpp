// Entry and start-up: critical errors, the buffers, the banner, discovery
// and the selected-drive line.
#include "app/startup.h"

#include "app/buffers.h"
#include "app/cmdline.h"
#include "app/menuloop.h"
#include "app/usage.h"
#include "drive/atapi.h"
#include "drive/discovery.h"
#include "drive/download.h"
#include "drive/identity.h"
#include "drive/outcomes.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"
#include "screens/about.h"
#include "screens/boxes.h"
#include "screens/changedrive.h"
#include "screens/exits.h"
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

void printSelectedDrive() {
  conSetAttr(0x07);
  conPutString("SELECT DRIVE ");
  conSetAttr(0x0F);
  conPrintf("[%s] ", positionName(currentBasePort, currentDeviceBit));
  // Slot 0 may name no position at all (base 0): never talk to such a port.
  if (isChannelBase(currentBasePort)) inquireDrive(currentBasePort, currentDeviceBit, inquiryData);
  char text[inquiryTextBytes + 1];
  inquiryText(text);
  conSetAttr(0x07);
  conPutString(text);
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
  resetOutcomeState();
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
  if (answerInformationRequest(argc, argv)) dosExit(0);
  // The drives without a screen and without the image store: only discovery's commands.
  if (asksDriveList(argc, argv)) dosExit(listDrives(asksJson(argc, argv)) ? 0 : exitNothingFlashed);
  // Known this early so that a start-up failure of a /RUN run says nothing was flashed.
  unattendedRun = asksUnattendedRun(argc, argv);
  if (!unattendedRun && !displayInteractive()) refuseRunWithoutMenus(argc, argv);
  dosSetCriticalErrorHandler(criticalErrorHandler);
  if (!xmsDetect()) {
    dosWriteStdout("There seems to be no XMS driver installed!\n");
    dosExit(nothingFlashedStatus());
  }
  allocateBuffers();
  // From here on a stop request that waited for a drive command leaves
  // through a way out that gives the store's block back.
  setStopHandler(leaveOnStop);
  clearImageStore();
  printBanner();
  discoverDrives();
  makeDriveCurrent(currentDriveIndex);
  printSelectedDrive();
  delayMs(500);

  handleArguments(argc, argv);
  if (unattendedRun && commandLineResult != loadOk) endRunWithoutImage();
  buildMainScreen();
  runCommandLineDownload();
  runMenuLoop();
}

uint32_t loadedImageLength() { return loadedImage.length; }
