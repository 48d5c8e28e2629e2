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
// The byte count of the store: the loader's image length, and then the
// packet command's count of its data phase (what the screens show).
extern uint32_t imageLength;

// The image the store holds for a download. imageLength cannot say it: a
// drive that takes less of the image leaves it counting that drive's bytes.
struct LoadedImage {
  uint32_t length;     // what the last load put in the store; 0: no image loaded
  uint32_t sentBytes;  // what the drive took in the last packet command's data phase
};
extern LoadedImage loadedImage;
inline bool imageLoaded() { return loadedImage.length != 0; }
// Marks the image as not loaded (imageLength 0 too); the store keeps its bytes.
void forgetImage();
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
// Zeros the whole store, so that no image is loaded after it.
void clearImageStore();

void resetStoreState();
