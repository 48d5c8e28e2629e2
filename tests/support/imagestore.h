// The image store as start-up leaves it (the 512 KB XMS block, the transfer
// page and the HEX scratch buffer, handed over as the program does), plus a
// page of the caller's own for reading and writing the store without
// touching the transfer page. Shared by the tests, benchmarks and fuzzers;
// install the PC first. Header only, so that benchmarks and fuzzers need no
// test library.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/hostview.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"

class ImageStoreBuffers {
 public:
  // False when the XMS driver or the far heap refused a block.
  bool setUp() {
    if (xmsDetect() != 1) return false;
    int16_t granted = 0;
    xmsHandle = xmsAllocate(512, granted);
    hexFar = farAlloc(hexImageBufferBytes);
    FarPtr page = farAlloc(storePageBytes);
    scratchFar = farAlloc(storePageBytes);
    if (!granted || hexFar == 0 || page == 0 || scratchFar == 0) return false;
    setHexImageBuffer(hexFar);
    setTransferPage(page);
    clearImageStore();
    return true;
  }

  uint8_t* scratch() const { return farBytes(scratchFar); }

  // One page of the store into scratch, or scratch into it; moveBlock is
  // left as the program had it. False when the driver refused the move.
  bool readPage(uint32_t page) const { return move({storePageBytes, xmsHandle, page * storePageBytes, 0, scratchFar}); }
  bool writePage(uint32_t page) const {
    return move({storePageBytes, 0, scratchFar, xmsHandle, page * storePageBytes});
  }

  bool readStore(std::vector<uint8_t>& bytes) const {
    bytes.assign(imageStoreBytes, 0);
    for (uint32_t page = 0; page < storePageCount; ++page) {
      if (!readPage(page)) return false;
      std::memcpy(bytes.data() + page * storePageBytes, scratch(), storePageBytes);
    }
    return true;
  }

  // Writes bytes into the store from offset 0; a last partial page is
  // padded with zeros.
  bool writeStore(const std::vector<uint8_t>& bytes) const {
    for (uint32_t at = 0; at < bytes.size(); at += storePageBytes) {
      uint32_t n = static_cast<uint32_t>(bytes.size()) - at;
      if (n > storePageBytes) n = storePageBytes;
      std::memset(scratch(), 0, storePageBytes);
      std::memcpy(scratch(), bytes.data() + at, n);
      if (!writePage(at / storePageBytes)) return false;
    }
    return true;
  }

  FarPtr hexFar = 0;
  FarPtr scratchFar = 0;

 private:
  static bool move(const XmsMoveBlock& block) {
    XmsMoveBlock saved = moveBlock;
    moveBlock = block;
    bool ok = xmsMove() == 1;
    moveBlock = saved;
    return ok;
  }
};
