#include "host/ide/romimage.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace ide {

namespace {

void fillRandom(uint8_t* out, size_t n, uint32_t seed) {
  uint32_t x = seed ? seed : 0x9E3779B9u;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x >> 24);
  }
}

void putPadded(std::vector<uint8_t>& block, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) block[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

}  // namespace

std::vector<uint8_t> makeIdBlock(const DeviceIdentity& id) {
  std::vector<uint8_t> block(28);
  putPadded(block, 0, id.vendor, 8);
  putPadded(block, 8, id.product, 16);
  putPadded(block, 24, id.revision, 4);
  return block;
}

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  fillRandom(bytes.data(), count, seed);
  return bytes;
}

std::vector<uint8_t> makeBinaryRom(const DeviceIdentity& id, uint32_t seed) {
  std::vector<uint8_t> image(binaryRomBytes);
  fillRandom(image.data(), image.size(), seed);
  std::vector<uint8_t> block = makeIdBlock(id);
  std::copy(block.begin(), block.end(), image.begin() + binaryIdOffset);
  return image;
}

std::vector<uint8_t> makeDeviceImage(const DeviceIdentity& id, uint8_t typeByte, uint8_t sizeCode, uint32_t seed) {
  std::vector<uint8_t> device(deviceImageBytes, 0xFF);
  fillRandom(device.data() + deviceFirstAddress, deviceImageBytes - deviceFirstAddress, seed);
  std::vector<uint8_t> block = makeIdBlock(id);
  std::copy(block.begin(), block.end(), device.begin() + deviceIdAddress);
  device[deviceTypeAddress] = typeByte;
  device[deviceSizeCodeAddress] = sizeCode;
  return device;
}

std::vector<uint8_t> deviceImagePayload(const std::vector<uint8_t>& device) {
  uint32_t start = device[deviceSizeCodeAddress] == sizeCode56K ? 0x2000 : deviceFirstAddress;
  return std::vector<uint8_t>(device.begin() + start, device.end());
}

std::string toIntelHex(const std::vector<uint8_t>& device, uint32_t first, uint32_t end, uint32_t recordBytes) {
  recordBytes = std::clamp<uint32_t>(recordBytes, 1, 32);
  end = std::min<uint32_t>(end, static_cast<uint32_t>(std::min<size_t>(device.size(), deviceImageBytes)));
  std::string text;
  char field[16];
  for (uint32_t address = first; address < end; address += recordBytes) {
    uint32_t n = std::min(recordBytes, end - address);
    uint32_t sum = n + (address >> 8) + (address & 0xFF);
    std::snprintf(field, sizeof field, ":%02X%04X00", n, address);
    text += field;
    for (uint32_t k = 0; k < n; ++k) {
      std::snprintf(field, sizeof field, "%02X", device[address + k]);
      text += field;
      sum += device[address + k];
    }
    std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += field;
  }
  text += ":00000001FF\r\n";
  return text;
}

uint32_t seedFor(const DeviceIdentity& id) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const std::string* s : {&id.vendor, &id.product, &id.revision})
    for (char c : *s) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace ide
