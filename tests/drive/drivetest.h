// The drive layer against simulated IDE drives: a stand-in PC with the image
// store allocated, a simulated bus whose register trace the tests read.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drive/atapi.h"
#include "drive/download.h"
#include "host/ide/bus.h"
#include "host/ide/machinefile.h"
#include "host/ide/romimage.h"
#include "host/ide/simdevice.h"
#include "image/store.h"
#include "support/imagestore.h"
#include "support/testplatform.h"
#include "tui/console.h"

using Trace = std::vector<std::string>;

// The register trace in the form of ide::describe ("in8 1F7 50"), made short
// enough to read as a table:
//  - a run of Status reads showing BSY (0x80) is one line ending in " ..."
//    (how often a wait polls depends on the BSY period, not on the protocol);
//  - a run of more than six Data accesses of one direction is one line
//    "out16 1F0 [16384 words]" (the six packet words stay visible).
inline Trace compactTrace(const std::vector<ide::BusAccess>& accesses) {
  Trace out;
  size_t i = 0;
  while (i < accesses.size()) {
    const ide::BusAccess& a = accesses[i];
    bool isData = a.width == 16;
    bool isBusyPoll = !a.write && a.width == 8 && (a.port & 7) == 7 && a.value == 0x80;
    size_t j = i + 1;
    if (isData) {
      while (j < accesses.size() && accesses[j].width == 16 && accesses[j].write == a.write &&
             accesses[j].port == a.port)
        ++j;
      if (j - i > 6) {
        char text[48];
        std::snprintf(text, sizeof text, "%s16 %03X [%zu words]", a.write ? "out" : "in", a.port, j - i);
        out.push_back(text);
        i = j;
        continue;
      }
      j = i + 1;
    } else if (isBusyPoll) {
      while (j < accesses.size() && accesses[j] == a) ++j;
      out.push_back(ide::describe(a) + " ...");
      i = j;
      continue;
    }
    out.push_back(ide::describe(a));
    i = j;
  }
  return out;
}

inline Trace concat(std::initializer_list<Trace> parts) {
  Trace all;
  for (const Trace& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline std::string joinLines(const Trace& t) {
  std::string s;
  for (const auto& line : t) s += line + "\n";
  return s;
}

// Compares line by line so that a failure names the first differing line.
#define EXPECT_TRACE(actual, expected)                                                                    \
  do {                                                                                                    \
    Trace a_ = (actual), e_ = (expected);                                                                 \
    size_t n_ = std::min(a_.size(), e_.size());                                                           \
    size_t k_ = 0;                                                                                        \
    while (k_ < n_ && a_[k_] == e_[k_]) ++k_;                                                             \
    EXPECT_TRUE(k_ == n_ && a_.size() == e_.size()) << "first difference at line " << k_ << "\nactual:\n" \
                                                    << joinLines(a_) << "expected:\n"                     \
                                                    << joinLines(e_);                                     \
  } while (0)

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<ide::IdeBus>();
    pc.keys.exhaustAfterMs = 10u * 60u * 1000u;
    pc.install(bus.get());
    resetStoreState();
    resetDriveState();
    resetDownloadState();
    resetConsoleState();
    ASSERT_TRUE(store.setUp());
  }

  // A bus built from a machine description (replaces the fixture's bus).
  void useMachine(const std::string& description) {
    ide::MachineDescription parsed;
    std::string error;
    ASSERT_TRUE(ide::parseMachineDescription(description, dir.str(), "test machine", parsed, error)) << error;
    bus = ide::buildIdeBus(parsed, &pc.clock);
    pc.machine.ports = bus.get();  // the installed machine is pc.machine
  }

  ide::CdrwDevice* addCdrw(ide::Position position, ide::CdrwConfig config = {}) {
    auto device = std::make_unique<ide::CdrwDevice>(&pc.clock, config);
    ide::CdrwDevice* raw = device.get();
    bus->attach(position, std::move(device));
    return raw;
  }

  // A 512 KB image naming the default simulated drive, written to the store.
  std::vector<uint8_t> loadImage(uint32_t seed = 7) {
    std::vector<uint8_t> image = ide::makeBinaryRom({"TALVERO ", "CRW-4816A       ", "2.00"}, seed);
    writeStore(image);
    imageLength = imageStoreBytes;
    loadedImage.length = imageStoreBytes;
    return image;
  }

  void writeStore(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(store.writeStore(bytes)); }

  std::vector<uint8_t> readStore() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(store.readStore(bytes));
    return bytes;
  }

  void record() {
    bus->clearTrace();
    bus->setRecording(true);
  }

  TempDir dir;
  TestPlatform pc;
  std::unique_ptr<ide::IdeBus> bus;
  ImageStoreBuffers store;
};
