// loadRomFile on arbitrary text named as a hexadecimal ROM file. Besides the
// sanitizers, the store is compared with a plain second reading of the
// records, and a rejected file must leave every image variable alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzpc.h"

using namespace fuzzpc;

namespace {

constexpr uint32_t imageBase = 0x1000;
constexpr uint32_t imageBytes = 61440;
constexpr uint32_t shortSkip = 0x1000;

bool isHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

uint8_t digit(uint8_t c) {
  if (c >= '1' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The device image 0x1000..0xFFFF the records describe; false when the file
// is to be rejected (no ':', too long or too short a token, characters after
// the checksum or another record on its line, a character that is no hex
// digit where a digit belongs, checksum, type, two bytes for one image
// address, no data record, a data record after an end-of-file record, not
// ending with an end-of-file record and at most one Ctrl-Z). CR alone ends a
// line as LF does.
bool readRecords(const uint8_t* data, size_t size, std::vector<uint8_t>& image) {
  image.assign(imageBytes, 0xFF);
  std::vector<bool> given(imageBytes, false);
  bool sawData = false, endedLast = false, sawMark = false, sawEnd = false;
  size_t at = 0, previousEnd = 0, recordsSeen = 0;
  while (true) {
    while (at < size && isBlank(data[at])) ++at;
    if (at == size) return sawData && endedLast;
    size_t start = at;
    while (at < size && !isBlank(data[at])) ++at;
    const uint8_t* t = data + start;
    size_t length = at - start;
    // A record is a line of its own.
    bool lineStart = recordsSeen == 0 || std::memchr(data + previousEnd, '\n', start - previousEnd) != nullptr ||
                     std::memchr(data + previousEnd, '\r', start - previousEnd) != nullptr;
    previousEnd = at;
    if (length > 79 || sawMark) return false;
    if (t[length - 1] == 0x1A) {
      sawMark = true;
      if (--length == 0) continue;
    }
    if (t[0] != ':' || length < 3) return false;
    for (size_t i = 1; i < length; ++i)
      if (!isHexDigit(t[i])) return false;
    auto byteAt = [t](size_t i) { return uint8_t(digit(t[2 * i - 1]) * 16 + digit(t[2 * i])); };
    size_t count = byteAt(1);
    if (length < 11 + 2 * count) return false;
    uint8_t sum = 0;
    for (size_t i = 1; i <= count + 5; ++i) sum = uint8_t(sum + byteAt(i));
    if (sum != 0 || length != 11 + 2 * count || !lineStart) return false;
    ++recordsSeen;
    uint8_t type = byteAt(4);
    endedLast = type == 1;
    if (type == 0 && sawEnd) return false;
    if (type == 1) sawEnd = true;
    if (type == 0) {
      sawData = true;
      uint32_t address = uint32_t(byteAt(2)) << 8 | byteAt(3);
      for (size_t k = 0; k < count; ++k) {
        uint32_t device = (address + k) & 0xFFFF;
        if (device < imageBase) continue;
        uint8_t value = byteAt(5 + k);
        if (given[device - imageBase] && image[device - imageBase] != value) return false;
        given[device - imageBase] = true;
        image[device - imageBase] = value;
      }
    } else if (type != 1) {
      return false;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Pc& p = pc();
  p.beginRun(false);
  p.writeFile("FUZZ.OBJ", data, size);
  int16_t result = loadRomFile("FUZZ.OBJ", inquiryProduct());

  static std::vector<uint8_t> image;
  bool valid = readRecords(data, size, image);
  FUZZ_CHECK(result == (valid
                            ? (memcmp(&image[0xFFD8 - imageBase], driveProduct, 16) == 0 ? loadOk : loadDifferentModel)
                            : loadInvalid));

  // The store as two pages: its first 64 KB hold the whole hexadecimal image.
  static std::vector<uint8_t> store(2 * storePageBytes);
  memcpy(store.data(), p.storePage(0), storePageBytes);
  memcpy(store.data() + storePageBytes, p.storePage(1), storePageBytes);

  if (result == loadInvalid) {
    FUZZ_CHECK(loadProblem() != nullptr);
    static const RomIdBlock blank = {};
    FUZZ_CHECK(memcmp(&romId, &blank, sizeof romId) == 0);
    FUZZ_CHECK(imageTypeByte == 1 && imageSizeCode == 8 && imageLength == 0);
    FUZZ_CHECK(allBytes(store.data(), store.size(), storeMarker));
  } else if (result == loadDifferentModel) {
    FUZZ_CHECK(imageLength == 0);
    FUZZ_CHECK(allBytes(store.data(), store.size(), 0));
    FUZZ_CHECK(allBytes(p.storePage(storePageCount - 1), storePageBytes, 0));
  } else {
    FUZZ_CHECK(memcmp(&romId, &image[0xFFD0 - imageBase], sizeof romId) == 0);
    FUZZ_CHECK(imageTypeByte == image[0xFFEC - imageBase]);
    FUZZ_CHECK(imageSizeCode == image[0xFFED - imageBase]);
    if (imageSizeCode == 8) {
      FUZZ_CHECK(imageLength == imageBytes - shortSkip);
      FUZZ_CHECK(memcmp(store.data(), &image[shortSkip], imageBytes - shortSkip) == 0);
    } else {
      FUZZ_CHECK(imageLength == imageBytes);
      FUZZ_CHECK(memcmp(store.data(), image.data(), imageBytes) == 0);
    }
    // Past the hexadecimal image the store keeps what it held.
    FUZZ_CHECK(allBytes(store.data() + imageBytes, store.size() - imageBytes, storeMarker));
  }
  return 0;
}
