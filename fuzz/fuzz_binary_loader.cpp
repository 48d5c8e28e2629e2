// loadRomFile on arbitrary bytes named as a binary ROM file (up to ~600 KB).
// A file shorter than 512 KB is invalid and changes nothing: the store keeps
// what it held and romId its block. Otherwise the store must hold the file's
// first 512 KB and romId the block at 0x7FFD0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzzpc.h"

using namespace fuzzpc;

namespace {

constexpr uint32_t romIdOffset = 524240;

// Byte i of the image a file of this size should give.
uint8_t expectedByte(const uint8_t* data, size_t size, size_t i) { return i < size ? data[i] : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Pc& p = pc();
  p.beginRun(true);
  p.writeFile("FUZZ.BIN", data, size);
  RomIdBlock before = romId;
  int16_t result = loadRomFile("FUZZ.BIN", inquiryProduct());

  if (size < imageStoreBytes) {
    FUZZ_CHECK(result == loadInvalid);
    FUZZ_CHECK(imageLength == 0);
    FUZZ_CHECK(memcmp(&romId, &before, sizeof before) == 0);
    for (uint32_t page = 0; page < storePageCount; ++page)
      FUZZ_CHECK(allBytes(p.storePage(page), storePageBytes, storeMarker));
    return 0;
  }

  uint8_t id[sizeof(RomIdBlock)];
  for (size_t i = 0; i < sizeof id; ++i) id[i] = expectedByte(data, size, romIdOffset + i);
  bool sameModel = memcmp(id + 8, driveProduct, 16) == 0;
  FUZZ_CHECK(result == (sameModel ? loadOk : loadDifferentModel));
  FUZZ_CHECK(memcmp(&romId, id, sizeof id) == 0);
  FUZZ_CHECK(imageTypeByte == 1 && imageSizeCode == 8);

  if (result == loadOk) {
    FUZZ_CHECK(imageLength == std::min<size_t>(size, imageStoreBytes));
    for (uint32_t page = 0; page < storePageCount; ++page) {
      const uint8_t* s = p.storePage(page);
      size_t from = size_t(page) * storePageBytes;
      size_t fromFile = size > from ? std::min<size_t>(size - from, storePageBytes) : 0;
      FUZZ_CHECK(memcmp(s, data + from, fromFile) == 0);
      FUZZ_CHECK(allBytes(s + fromFile, storePageBytes - fromFile, 0));
    }
  } else {
    FUZZ_CHECK(imageLength == 0);
    for (uint32_t page = 0; page < storePageCount; ++page) FUZZ_CHECK(allBytes(p.storePage(page), storePageBytes, 0));
  }
  return 0;
}
