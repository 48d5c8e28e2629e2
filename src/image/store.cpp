// The 512 KB image store: one extended-memory block behind the XMS driver,
// reached only by moves through moveBlock.
#include "image/store.h"

uint32_t xmsEntry = 0;
uint16_t xmsHandle = 0;
XmsMoveBlock moveBlock = {};
uint32_t imageLength = 0;
LoadedImage loadedImage = {};
FarPtr transferPage = 0;

namespace {

constexpr uint8_t xmsInstalledAnswer = 0x80;
constexpr uint16_t xmsFunctionAllocate = 0x0900;
constexpr uint16_t xmsFunctionFree = 0x0A00;
constexpr uint16_t xmsFunctionMove = 0x0B00;

}  // namespace

void setTransferPage(FarPtr page) { transferPage = page; }

// Must succeed before the other driver calls, which all go through xmsEntry; on a failed check
// xmsEntry keeps its old value.
int16_t xmsDetect() {
  if (int2FXmsInstalled() != xmsInstalledAnswer) return 0;
  xmsEntry = int2FXmsEntry();
  return 1;
}

// The caller has to keep the returned handle in xmsHandle, where both move functions look for it.
// DX is read as a handle only when AX came back as 1; otherwise the result is 0.
uint16_t xmsAllocate(uint16_t kilobytes, int16_t& granted) {
  XmsRegs regs = {};
  regs.ax = xmsFunctionAllocate;
  regs.dx = kilobytes;
  xmsCallEntry(xmsEntry, regs);
  granted = regs.ax == 1 ? 1 : 0;
  return granted ? regs.dx : 0;
}

int16_t xmsFree(uint16_t handle) {
  XmsRegs regs = {};
  regs.ax = xmsFunctionFree;
  regs.dx = handle;
  xmsCallEntry(xmsEntry, regs);
  return regs.ax == 1 ? 1 : 0;
}

int16_t xmsMove() {
  XmsRegs regs = {};
  regs.ax = xmsFunctionMove;
  regs.dsSi = &moveBlock;
  xmsCallEntry(xmsEntry, regs);
  return regs.ax == 1 ? 1 : 0;
}

void forgetImage() {
  imageLength = 0;
  loadedImage.length = 0;
}

// The length is zeroed before the page check, so imageLoaded() turns false even when nothing can
// be wiped. imageLength stays as it was.
void clearImageStore() {
  loadedImage.length = 0;
  // Without its page the store cannot be reached at all.
  if (transferPage == 0) return;
  // One zeroed page is the source of all sixteen moves, so whatever the transfer page held is
  // lost.
  farFill(transferPage, 0, 0, storePageBytes);
  // The shift by 15 multiplies by 32768: page 15 starts at 491520 and ends at 524288, the end of
  // the store.
  for (int page = 0; page < storePageCount; ++page)
    moveToStore(transferPage, static_cast<uint32_t>(page) << 15, storePageBytes);
}

// Makes no driver call, so a block still allocated has to go through xmsFree first: its handle is
// forgotten here.
void resetStoreState() {
  xmsEntry = 0;
  xmsHandle = 0;
  moveBlock = XmsMoveBlock{};
  imageLength = 0;
  loadedImage = LoadedImage{};
  transferPage = 0;
}

int16_t moveToStore(FarPtr source, uint32_t storeOffset, uint32_t length) {
  moveBlock.length = length;
  moveBlock.sourceHandle = 0;
  moveBlock.sourceOffset = source;
  moveBlock.destinationHandle = xmsHandle;
  moveBlock.destinationOffset = storeOffset;
  return xmsMove();
}

int16_t moveFromStore(uint32_t storeOffset, FarPtr destination, uint32_t length) {
  moveBlock.length = length;
  moveBlock.sourceHandle = xmsHandle;
  moveBlock.sourceOffset = storeOffset;
  moveBlock.destinationHandle = 0;
  moveBlock.destinationOffset = destination;
  return xmsMove();
}
