// Sample ROM files: a 512 KB binary image and the Intel HEX form of a 64 KB
// device image, each carrying the 28-byte identification block (vendor 8,
// product 16, revision 4) 48 bytes before the end of the image.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/ide/simdevice.h"

namespace ide {

constexpr uint32_t binaryRomBytes = 524288;
constexpr uint32_t binaryIdOffset = binaryRomBytes - 48;  // 524,240
constexpr uint32_t deviceImageBytes = 65536;
constexpr uint32_t deviceFirstAddress = 0x1000;  // the hex form covers 0x1000-0xFFFF
constexpr uint32_t deviceIdAddress = 0xFFD0;
constexpr uint32_t deviceTypeAddress = 0xFFEC;
constexpr uint32_t deviceSizeCodeAddress = 0xFFED;
// Size code 8: the image starts at 0x2000 (56 KB); any other: at 0x1000 (60 KB).
constexpr uint8_t sizeCode56K = 8;

// Vendor, product and revision padded with blanks to 8, 16 and 4 bytes and
// cut to them; 28 bytes.
std::vector<uint8_t> makeIdBlock(const DeviceIdentity& id);

// Deterministic pseudo-random bytes for a seed: the content of every sample
// image, and of the test images of the program's own tests.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed);
// A 512 KB image of randomBytes with the identification block at binaryIdOffset.
std::vector<uint8_t> makeBinaryRom(const DeviceIdentity& id, uint32_t seed);
// 64 KB device address space: 0xFF below 0x1000, pseudo-random above, the
// identification block at 0xFFD0, the type byte at 0xFFEC and the size code at 0xFFED.
std::vector<uint8_t> makeDeviceImage(const DeviceIdentity& id, uint8_t typeByte, uint8_t sizeCode, uint32_t seed);
// The bytes a drive of matching flash size receives for a device image:
// 0x2000-0xFFFF for size code 8 (57,344 bytes), else 0x1000-0xFFFF (61,440).
std::vector<uint8_t> deviceImagePayload(const std::vector<uint8_t>& device);

// Intel HEX text: data records of recordBytes (1..32) covering device
// addresses [first, end), CR LF line ends, then the end-of-file record.
std::string toIntelHex(const std::vector<uint8_t>& device, uint32_t first, uint32_t end, uint32_t recordBytes);

// A seed that differs between identities, so that sample files differ.
uint32_t seedFor(const DeviceIdentity& id);

bool writeBytes(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace ide
