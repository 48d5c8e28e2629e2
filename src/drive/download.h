// The vendor firmware-download packet command.
#pragma once
#include <cstdint>

extern uint8_t downloadPacket[12];
constexpr uint8_t downloadSuccessStatus = 0x50;

void resetDownloadState();
// Bytes 3 (image type) and 9 (size code) from the loaded image, as a
// download starts.
void setPacketForImage();
