// Buffer ownership: every block the program takes comes from here.
#include "app/buffers.h"

#include "app/cmdline.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"
#include "screens/filedialog.h"
#include "tui/widgets.h"

FarPtr screenSaveBuffer;

namespace {

FarPtr fileNameSlots[fileNameSlotCount];

const char noMemoryLine[] = "Not enough memory to allocate buffer.\r\n";
constexpr uint16_t storeKilobytes = 512;
constexpr uint32_t transferPageBytes = 32768;

// Runs only after the XMS block is granted, so the handle is valid. DOS does not give extended
// memory back when a program ends, hence the free before the exit.
[[noreturn]] void failOnMemory() {
  conPutString(noMemoryLine);
  xmsFree(xmsHandle);
  dosExit(nothingFlashedStatus());
}

// A far-heap block; a refused block ends the program.
FarPtr takeConventional(uint32_t bytes) {
  FarPtr block = farAlloc(bytes);
  if (block == 0) failOnMemory();
  return block;
}

}  // namespace

void allocateBuffers() {
  int16_t granted = 0;
  xmsHandle = xmsAllocate(storeKilobytes, granted);
  // No block is held yet, so this way out has nothing to free.
  if (!granted) {
    conPutString(noMemoryLine);
    dosExit(nothingFlashedStatus());
  }
  for (int i = 0; i < fileNameSlotCount; ++i) fileNameSlots[i] = takeConventional(fileNameSlotSize);
  // Each slot holds a block by now, since a refusal would have ended the program.
  setFileNameSlots(fileNameSlots);
  screenSaveBuffer = takeConventional(screenSaveBufferBytes);
  setHexImageBuffer(takeConventional(hexImageBufferBytes));
  setTransferPage(takeConventional(transferPageBytes));
}

// Forgets the pointers only: no block is freed, and xmsHandle keeps its value.
void resetBufferState() {
  for (auto& slot : fileNameSlots) slot = 0;
  screenSaveBuffer = 0;
}
