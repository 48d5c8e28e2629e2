// Whole-program runs for the dialogs: a simulated PC with TALVERO drives, ROM
// files in a temp folder, menus driven by scripted keys.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/ide/romimage.h"
#include "image/store.h"
#include "support/simmachine.h"
#include "tui/console.h"

inline const ide::DeviceIdentity mainDrive{"TALVERO ", "CRW-4816A       ", "1.00"};
inline const ide::DeviceIdentity otherDrive{"TALVERO ", "CRW-2000        ", "1.00"};
inline const char oneDrive[] = R"(primary-master cdrw product="CRW-4816A" revision="1.00" flash=pm.flash)";

constexpr KeyCode key(char c) { return static_cast<KeyCode>(static_cast<uint8_t>(c) << 8); }

class DialogTest : public ::testing::Test {
 protected:
  void machine(const std::string& description = oneDrive) {
    m = std::make_unique<SimTestMachine>(description, dir.str());
  }
  ScriptedKeyboard& keys() { return m->pc.keys; }

  // Keys typed during start-up would be swallowed by the drive waits.
  ScriptedKeyboard& afterStartup() { return keys().pause(10000); }
  void exitProgram() { keys().press(keyEsc).press(keyEnter); }
  int run(std::initializer_list<std::string> args = {}) { return m->runProgram(args); }

  std::vector<uint8_t> writeBinaryRom(const std::string& name, const ide::DeviceIdentity& id, uint32_t seed = 7) {
    std::vector<uint8_t> rom = ide::makeBinaryRom(id, seed);
    dir.write(name, rom);
    return rom;
  }
  // An Intel HEX file of a 60 KB device image; returns the bytes the store receives.
  std::vector<uint8_t> writeHexRom(const std::string& name, const ide::DeviceIdentity& id) {
    std::vector<uint8_t> device = ide::makeDeviceImage(id, 0x01, 0x00, 11);
    dir.write(name, ide::toIntelHex(device, ide::deviceFirstAddress, ide::deviceImageBytes, 16));
    return ide::deviceImagePayload(device);
  }

  // The whole image store, read through transferPage (whose contents are kept).
  static std::vector<uint8_t> readStore() {
    std::vector<uint8_t> saved(farBytes(transferPage), farBytes(transferPage) + storePageBytes);
    std::vector<uint8_t> store(imageStoreBytes);
    for (uint32_t page = 0; page < storePageCount; ++page) {
      moveBlock.length = storePageBytes;
      moveBlock.sourceHandle = xmsHandle;
      moveBlock.sourceOffset = page * storePageBytes;
      moveBlock.destinationHandle = 0;
      moveBlock.destinationOffset = transferPage;
      EXPECT_EQ(xmsMove(), 1);
      std::memcpy(&store[page * storePageBytes], farBytes(transferPage), storePageBytes);
    }
    std::memcpy(farBytes(transferPage), saved.data(), storePageBytes);
    return store;
  }

  static bool dumpContains(const std::string& text) { return screenDump().find(text) != std::string::npos; }

  TempDir dir;
  std::unique_ptr<SimTestMachine> m;
};
