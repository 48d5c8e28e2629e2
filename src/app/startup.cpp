// Entry and start-up: critical errors, the image store, the conventional
// buffers, the banner, discovery and the selected-drive line.
#include "app/startup.h"

#include <cstring>

#include "app/boxes.h"
#include "app/cmdline.h"
#include "app/mainscreen.h"
#include "app/menuloop.h"
#include "drive/atapi.h"
#include "drive/discovery.h"
#include "drive/changedrive.h"
#include "drive/download.h"
#include "image/filedialog.h"
#include "image/loader.h"
#include "image/store.h"
#include "tui/console.h"
#include "tui/menu.h"
#include "tui/records.h"

FarPtr fileNameSlots[256];
FarPtr screenSaveBuffer;
const char creditLine[] = "Program by MERIDOX Team";
const char makerLine[] = "TALVERO Optical Devices";
const char programVersion[] = "O1.00";

namespace {

const char releaseDate[] = "1999.8.";
const char noMemoryLine[] = "Not enough memory to allocate buffer.\r\n";
constexpr uint32_t transferPageBytes = 32768;

[[noreturn]] void failOnMemory() {
  conPutString(noMemoryLine);
  xmsFree(xmsHandle);
  dosExit(1);
}

// A far-heap block; a refused block ends the program.
FarPtr takeConventional(uint32_t bytes) {
  FarPtr block = farAlloc(bytes);
  if (block == 0) failOnMemory();
  return block;
}

void allocateBuffers() {
  for (int i = 0; i < fileNameSlotCount; ++i)
    fileNameSlots[i] = takeConventional(fileNameSlotSize);
  screenSaveBuffer = takeConventional(screenSaveBufferBytes);
  hexImageBuffer = takeConventional(hexImageBufferBytes);
  transferPage = takeConventional(transferPageBytes);
}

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
  for (auto& slot : fileNameSlots) slot = 0;
  screenSaveBuffer = 0;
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
  int16_t granted = 0;
  xmsHandle = xmsAllocate(512, granted);
  if (!granted) {
    conPutString(noMemoryLine);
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
