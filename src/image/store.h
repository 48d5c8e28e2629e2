// The 512 KB extended-memory image store behind the XMS driver.
#pragma once
#include <cstdint>
#include "platform/pc.h"

#pragma pack(push, 1)
struct XmsMoveBlock {
  uint32_t length;
  uint16_t sourceHandle;
  uint32_t sourceOffset;  // far pointer (segment:offset) when the handle is 0
  uint16_t destinationHandle;
  uint32_t destinationOffset;
};
#pragma pack(pop)
static_assert(sizeof(XmsMoveBlock) == 16, "XMS move structure is 16 bytes");

constexpr uint32_t imageStoreBytes = 524288;
constexpr uint32_t storePageBytes = 32768;
constexpr int storePageCount = 16;

extern uint32_t xmsEntry;
extern uint16_t xmsHandle;
extern XmsMoveBlock moveBlock;
extern uint32_t imageLength;
// The length of the image the last load put in the store. imageLength also
// counts the bytes of a drive's data phase, which a drive that stops early
// leaves short of the image.
extern uint32_t loadedImageBytes;
// The bytes the drive took in the last packet command's data phase (0 when
// it had none): what a download sent, whatever imageLength holds then.
extern uint32_t sentImageBytes;
// The conventional page of the store (far heap); 0 until start-up hands it over.
extern FarPtr transferPage;
void setTransferPage(FarPtr page);

int16_t xmsDetect();
// Returns the handle; granted is set to 1 when the driver granted the block.
uint16_t xmsAllocate(uint16_t kilobytes, int16_t& granted);
int16_t xmsFree(uint16_t handle);
int16_t xmsMove();
// One move between conventional memory and the store: fills all five fields
// of moveBlock, then xmsMove. Returns the driver's success flag.
int16_t moveToStore(FarPtr source, uint32_t storeOffset, uint32_t length);
int16_t moveFromStore(uint32_t storeOffset, FarPtr destination, uint32_t length);
void clearImageStore();

void resetStoreState();
