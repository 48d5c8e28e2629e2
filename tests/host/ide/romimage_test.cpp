#include <gtest/gtest.h>

#include <sstream>

#include "host/ide/romimage.h"

namespace {

const ide::DeviceIdentity id{"TALVERO ", "CRW-4816A", "1.10"};

TEST(RomImage, BinaryHasTheIdentificationBlock48BytesBeforeItsEnd) {
  auto image = ide::makeBinaryRom(id, 42);
  ASSERT_EQ(image.size(), 524288u);
  EXPECT_EQ(std::string(image.begin() + 524240, image.begin() + 524268), "TALVERO CRW-4816A       1.10");
  EXPECT_EQ(image, ide::makeBinaryRom(id, 42));
  EXPECT_NE(image, ide::makeBinaryRom(id, 43));
}

// Decodes Intel HEX into a 64 KB space, checking every record's checksum.
std::vector<uint8_t> decodeHex(const std::string& text, std::vector<int>& counts, bool& endSeen) {
  std::vector<uint8_t> space(65536, 0xFF);
  std::istringstream in(text);
  std::string line;
  endSeen = false;
  while (std::getline(in, line)) {
    EXPECT_FALSE(endSeen) << "data after the end-of-file record";
    EXPECT_EQ(line.back(), '\r');
    line.pop_back();
    EXPECT_EQ(line[0], ':');
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i + 1 < line.size(); i += 2) bytes.push_back(uint8_t(std::stoi(line.substr(i, 2), nullptr, 16)));
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = uint8_t(sum + b);
    EXPECT_EQ(sum, 0) << line;
    uint8_t n = bytes[0];
    EXPECT_EQ(bytes.size(), n + 5u);
    uint32_t address = bytes[1] << 8 | bytes[2];
    if (bytes[3] == 1) {
      endSeen = true;
      continue;
    }
    EXPECT_EQ(bytes[3], 0);
    counts.push_back(n);
    for (int k = 0; k < n; ++k) space[address + k] = bytes[4 + k];
  }
  return space;
}

TEST(RomImage, HexFormDescribesTheDeviceImage) {
  for (uint32_t record : {16u, 32u}) {
    auto device = ide::makeDeviceImage(id, 0x21, 8, 7);
    EXPECT_EQ(std::string(device.begin() + 0xFFD0, device.begin() + 0xFFEC), "TALVERO CRW-4816A       1.10");
    EXPECT_EQ(device[0xFFEC], 0x21);
    EXPECT_EQ(device[0xFFED], 8);
    std::vector<int> counts;
    bool endSeen;
    auto decoded = decodeHex(ide::toIntelHex(device, 0x1000, 0x10000, record), counts, endSeen);
    EXPECT_TRUE(endSeen);
    EXPECT_EQ(decoded, device);
    EXPECT_EQ(counts, std::vector<int>(0xF000 / record, int(record)));
  }
}

TEST(RomImage, PayloadFollowsTheSizeCode) {
  auto small = ide::deviceImagePayload(ide::makeDeviceImage(id, 1, 8, 1));
  auto large = ide::deviceImagePayload(ide::makeDeviceImage(id, 1, 0, 1));
  ASSERT_EQ(small.size(), 57344u);
  ASSERT_EQ(large.size(), 61440u);
  EXPECT_EQ(std::string(small.end() - 48, small.end() - 20), "TALVERO CRW-4816A       1.10");
  EXPECT_EQ(std::string(large.end() - 48, large.end() - 20), "TALVERO CRW-4816A       1.10");
}

}  // namespace
