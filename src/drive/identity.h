// How the program names a drive: its position and the text of its INQUIRY
// reply, the same in the start-up report, Change Drive, the selected-drive
// line and the unattended per-drive lines.
#pragma once
#include <cstdint>

#include "drive/atapi.h"

// "Primary   Master", "Primary   Slave ", "Secondary Master" or
// "Secondary Slave " (a base that is no channel counts as primary).
const char* positionName(uint16_t basePort, uint8_t deviceBit);
// Vendor, product and revision of inquiryData as inquiryTextBytes characters
// and a NUL; bytes outside 0x21..0x7F show as blanks.
void inquiryText(char (&text)[inquiryTextBytes + 1]);
// The product field of inquiryData, as the image's model check takes it.
const uint8_t* inquiryProduct();
// True when inquiryData names the maker's vendor.
bool isMakerDrive();
