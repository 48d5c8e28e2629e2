// The stand-in PC shared by the loader targets: an XMS driver holding the
// 512 KB store, the loader's far-heap buffers, a temp folder as the DOS
// directory and a selected drive. Built once per process; each run puts the
// loader's state and the store back to known values, so runs stay independent.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "drive/atapi.h"
#include "drive/identity.h"
#include "host/ide/virtualclock.h"
#include "host/machine.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"
#include "support/imagestore.h"

namespace fuzzpc {

inline const char driveProduct[] = "CRW-4816A       ";
// What the store holds before every run, so that a run's writes can be told apart.
constexpr uint8_t storeMarker = 0x5A;

// Any failed invariant is a finding: abort so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                           \
  do {                                                                             \
    if (!(cond)) {                                                                 \
      fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                     \
    }                                                                              \
  } while (0)

struct Pc {
  ide::VirtualClock clock;
  Machine machine;
  std::string folder;
  ImageStoreBuffers store;

  Pc() {
    std::string pattern = (std::filesystem::temp_directory_path() / "meridox-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    folder = pattern;
    machine.clock = &clock;
    machine.dosDirectory = folder;
    installMachine(&machine);
    resetStoreState();
    resetLoaderState();
    FUZZ_CHECK(store.setUp());
    memset(inquiryData, 0, sizeof inquiryData);
    memcpy(inquiryData + 16, driveProduct, 16);
  }

  ~Pc() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // Loader state to its start values, the store filled with the marker
  // (the binary reader rewrites every page; the others read pages 0, 1 and
  // the last one only, so the pages between are left as they are).
  void beginRun(bool wholeStore) {
    resetLoaderState();
    setHexImageBuffer(store.hexFar);
    imageLength = 0;
    uint8_t* scratch = scratchPage();
    memset(scratch, storeMarker, storePageBytes);
    for (uint32_t page = 0; page < storePageCount; ++page) {
      if (!wholeStore && page > 1 && page < storePageCount - 1) continue;
      FUZZ_CHECK(store.writePage(page));
    }
    // Leftovers of the last run must not reach this one's image.
    farFill(transferPage, 0, 0xC3, storePageBytes);
    farFill(hexImageBuffer, 0, 0xC3, hexImageBufferBytes);
  }

  void writeFile(const char* name, const uint8_t* data, size_t size) {
    std::string path = folder + "/" + name;
    // A fresh file each time: rewriting one in place makes ext4 flush it on close.
    unlink(path.c_str());
    FILE* f = fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(size == 0 || fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(fclose(f) == 0);
  }

  uint8_t* scratchPage() { return store.scratch(); }

  // One store page, read through the scratch buffer so transferPage stays as it is.
  const uint8_t* storePage(uint32_t page) {
    FUZZ_CHECK(store.readPage(page));
    return scratchPage();
  }
};

inline Pc& pc() {
  static Pc instance;
  return instance;
}

// memcmp against a filled page: a byte loop here would be traced byte by byte.
inline bool allBytes(const uint8_t* p, size_t n, uint8_t value) {
  static uint8_t filled[storePageBytes];
  static int filledWith = -1;
  if (filledWith != value) {
    memset(filled, value, sizeof filled);
    filledWith = value;
  }
  for (size_t at = 0; at < n; at += storePageBytes) {
    size_t part = n - at < storePageBytes ? n - at : storePageBytes;
    if (memcmp(p + at, filled, part) != 0) return false;
  }
  return true;
}

}  // namespace fuzzpc
