// The vendor firmware-download packet.
#include "drive/download.h"

#include "image/loader.h"

namespace {
// Bytes 3 (image type) and 9 (size code) are filled in from the loaded image.
constexpr uint8_t initialDownloadPacket[12] = {0xFF, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x00};
}  // namespace

// Filled by resetDownloadState, which every run calls first.
uint8_t downloadPacket[12];

void resetDownloadState() {
  for (int i = 0; i < 12; ++i) downloadPacket[i] = initialDownloadPacket[i];
}

void setPacketForImage() {
  downloadPacket[9] = imageSizeCode == 8 ? 0xE0 : 0xF0;
  downloadPacket[3] = imageTypeByte;
}
