/*
 * Reads the shared inquiryData buffer and gives its text, its product field and whether its vendor
 * is the maker's, and looks up a position's name. The answers describe whatever reply the buffer
 * holds at the time of the call.
 */
#include "drive/identity.h"

#include "image/loader.h"

namespace {

constexpr uint8_t firstVisible = 0x21;
constexpr uint8_t lastVisible = 0x7F;

}  // namespace

const char* positionName(uint16_t basePort, uint8_t deviceBit) {
  return idePositionNames[idePositionOf(basePort, deviceBit)];
}

void inquiryText(char (&text)[inquiryTextBytes + 1]) {
  for (int i = 0; i < inquiryTextBytes; ++i) {
    uint8_t c = inquiryData[inquiryVendorOffset + i];
    text[i] = c >= firstVisible && c <= lastVisible ? static_cast<char>(c) : ' ';
  }
  text[inquiryTextBytes] = '\0';
}

const uint8_t* inquiryProduct() {
  static_assert(sizeof RomIdBlock::product == inquiryProductBytes, "one product field");
  // Points into inquiryData rather than at a copy, so a later reply changes what the caller sees.
  return inquiryData + inquiryProductOffset;
}

bool isMakerDrive() {
  for (int i = 0; i < inquiryVendorBytes; ++i)
    if (inquiryData[inquiryVendorOffset + i] != makerVendorId[i]) return false;
  return true;
}
