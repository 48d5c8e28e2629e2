// A stand-in PC with an XMS driver, the start-up buffers of the store and the
// loader, a temp folder as the DOS directory, and a selected drive whose
// product identification the tests choose.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drive/atapi.h"
#include "drive/identity.h"
#include "host/ide/romimage.h"
#include "image/loader.h"
#include "image/store.h"
#include "support/imagestore.h"
#include "support/testplatform.h"

inline const char driveProduct[] = "CRW-4816A       ";
using ide::randomBytes;

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc.machine.dosDirectory = dir.str();
    pc.install();
    resetStoreState();
    resetLoaderState();
    ASSERT_TRUE(store.setUp());
    setDriveProduct(driveProduct);
  }

  static void setDriveProduct(const char* product16) {
    memset(inquiryData, 0, sizeof inquiryData);
    memcpy(inquiryData + 16, product16, 16);
  }

  // The whole store, read through the fixture's own page so that
  // transferPage is left alone.
  std::vector<uint8_t> readStore() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(store.readStore(bytes));
    return bytes;
  }

  // Writes bytes into the store from offset 0.
  void writeStore(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(store.writeStore(bytes)); }

  // A 512 KB binary image whose identification block names product16.
  static std::vector<uint8_t> binaryImage(unsigned seed, const char* product16, const char* revision4 = "2.00") {
    return ide::makeBinaryRom({"TALVERO ", product16, revision4}, seed);
  }

  TempDir dir;
  TestPlatform pc;
  ImageStoreBuffers store;
};

// One Intel HEX record with its checksum.
inline std::string hexRecord(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::vector<uint8_t> bytes = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = uint8_t(sum + b);
  bytes.push_back(uint8_t(-sum));
  std::string s = ":";
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

inline std::vector<uint8_t> asBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Records for the identification area at 0xFFD0: vendor, product, revision,
// then the type byte and the size code.
inline std::string hexIdRecords(const char* product16, uint8_t typeByte, uint8_t sizeCode,
                                const char* revision4 = "3.10") {
  std::vector<uint8_t> id = asBytes("TALVERO ");
  std::vector<uint8_t> product(product16, product16 + 16);
  id.insert(id.end(), product.begin(), product.end());
  id.insert(id.end(), revision4, revision4 + 4);
  id.push_back(typeByte);
  id.push_back(sizeCode);
  // 30 bytes: split so both records stay within a 79-character token.
  std::vector<uint8_t> first(id.begin(), id.begin() + 16), second(id.begin() + 16, id.end());
  return hexRecord(0xFFD0, 0, first) + "\r\n" + hexRecord(0xFFE0, 0, second) + "\r\n";
}
