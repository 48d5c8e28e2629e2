// A stand-in PC with an XMS driver, the start-up buffers of the store and the
// loader, a temp folder as the DOS directory, and a selected drive whose
// product identification the tests choose.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "drive/atapi.h"
#include "image/loader.h"
#include "image/store.h"
#include "support/testplatform.h"

inline const char driveProduct[] = "CRW-4816A       ";

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc.machine.dosDirectory = dir.str();
    pc.install();
    resetStoreState();
    resetLoaderState();
    ASSERT_EQ(xmsDetect(), 1);
    int16_t granted = 0;
    xmsHandle = xmsAllocate(512, granted);
    ASSERT_EQ(granted, 1);
    FarPtr hex = farAlloc(hexImageBufferBytes);
    FarPtr page = farAlloc(storePageBytes);
    scratchFar = farAlloc(storePageBytes);
    ASSERT_NE(hex, 0u);
    ASSERT_NE(page, 0u);
    ASSERT_NE(scratchFar, 0u);
    hexImageBuffer = hex;
    transferPage = page;
    clearImageStore();
    setDriveProduct(driveProduct);
  }

  static void setDriveProduct(const char* product16) {
    memset(inquiryData, 0, sizeof inquiryData);
    memcpy(inquiryData + 16, product16, 16);
  }

  // The whole store, read page by page through a buffer of the test's own
  // so that transferPage is left alone.
  std::vector<uint8_t> readStore() {
    std::vector<uint8_t> bytes(imageStoreBytes);
    uint8_t* scratch = static_cast<uint8_t*>(farToHost(scratchFar));
    for (uint32_t page = 0; page < storePageCount; ++page) {
      XmsMoveBlock saved = moveBlock;
      moveBlock = {storePageBytes, xmsHandle, page * storePageBytes, 0, scratchFar};
      EXPECT_EQ(xmsMove(), 1);
      moveBlock = saved;
      memcpy(bytes.data() + page * storePageBytes, scratch, storePageBytes);
    }
    return bytes;
  }

  // Writes bytes into the store from offset 0.
  void writeStore(const std::vector<uint8_t>& bytes) {
    uint8_t* scratch = static_cast<uint8_t*>(farToHost(scratchFar));
    for (uint32_t at = 0; at < bytes.size(); at += storePageBytes) {
      uint32_t n = std::min<uint32_t>(storePageBytes, uint32_t(bytes.size()) - at);
      memset(scratch, 0, storePageBytes);
      memcpy(scratch, bytes.data() + at, n);
      moveBlock = {storePageBytes, 0, scratchFar, xmsHandle, at};
      ASSERT_EQ(xmsMove(), 1);
    }
  }

  static std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
  }

  // A 512 KB binary image whose identification block names product16.
  static std::vector<uint8_t> binaryImage(unsigned seed, const char* product16, const char* revision4 = "2.00") {
    std::vector<uint8_t> v = randomBytes(imageStoreBytes, seed);
    memcpy(v.data() + 524240, "TALVERO ", 8);
    memcpy(v.data() + 524248, product16, 16);
    memcpy(v.data() + 524264, revision4, 4);
    return v;
  }

  TempDir dir;
  TestPlatform pc;
  FarPtr scratchFar = 0;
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
