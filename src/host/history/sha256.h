// SHA-256 (FIPS 180-4): what the flash history records of a ROM file, and
// its check against a NAME.sha256 file beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
 public:
  Sha256();
  void add(const void* data, size_t bytes);
  // The digest as 64 lower-case hex digits; the object is spent after it.
  std::string hexDigest();

 private:
  void block(const uint8_t* p);
  uint32_t h_[8];
  uint8_t pending_[64] = {};
  size_t pendingBytes_ = 0;
  uint64_t totalBytes_ = 0;
};
