// Whole-program runs on the test machine: simulated IDE bus with drives of
// the test's choice, scripted keys, a temp folder as the DOS directory.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "host/ide/bus.h"
#include "host/ide/romimage.h"
#include "host/ide/simdevice.h"
#include "support/testplatform.h"

inline const char talveroVendor[] = "TALVERO ";
inline const char mainProduct[] = "CRW-4816A       ";
inline const char otherProduct[] = "CRW-2000        ";

// Passes every access to the bus and calls onWrite(n) for the n-th write
// (n from 1) of the given width to port: a signal at a chosen moment.
class PortTrigger : public PortIo {
 public:
  PortTrigger(PortIo& bus, uint16_t port, int width, std::function<void(int)> onWrite)
      : bus_(bus), port_(port), width_(width), onWrite_(std::move(onWrite)) {}
  uint8_t in8(uint16_t port) override { return bus_.in8(port); }
  uint16_t in16(uint16_t port) override { return bus_.in16(port); }
  void out8(uint16_t port, uint8_t value) override {
    bus_.out8(port, value);
    count(port, 8);
  }
  void out16(uint16_t port, uint16_t value) override {
    bus_.out16(port, value);
    count(port, 16);
  }

 private:
  void count(uint16_t port, int width) {
    if (port == port_ && width == width_) onWrite_(++writes_);
  }
  PortIo& bus_;
  uint16_t port_;
  int width_;
  int writes_ = 0;
  std::function<void(int)> onWrite_;
};

// Outcome of a run: the exit status, or -1 when the program was still
// waiting for keys after the script ended.
constexpr int stillWaiting = -1;

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc.machine.dosDirectory = dir.str();
    bus = std::make_unique<ide::IdeBus>();
  }

  ide::CdrwDevice* addCdrw(ide::Position position, const std::string& product,
                           ide::CdrwFault fault = ide::CdrwFault::none, const char* revision = "1.00") {
    ide::CdrwConfig config;
    config.identity = {talveroVendor, product, revision};
    config.flashPath = dir.str() + "/flash" + std::to_string(int(position)) + ".bin";
    config.fault = fault;
    config.busyMs = 50;
    auto device = std::make_unique<ide::CdrwDevice>(&pc.clock, config);
    ide::CdrwDevice* raw = device.get();
    bus->attach(position, std::move(device));
    return raw;
  }

  void addAtapi(ide::Position position, const ide::DeviceIdentity& identity) {
    bus->attach(position, std::make_unique<ide::AtapiDevice>(&pc.clock, identity));
  }

  // A 512 KB binary image whose identification block names product.
  static std::vector<uint8_t> makeImage(const char* product, const char* revision = "2.00") {
    return ide::makeBinaryRom({talveroVendor, product, revision}, 0x12345678);
  }

  std::string writeImage(const std::string& name, const char* product) {
    image = makeImage(product);
    return dir.write(name, image);
  }

  static std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  int run(std::vector<std::string> args = {}) {
    pc.install(ports ? ports : bus.get());
    args.insert(args.begin(), "MERIDOX.EXE");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
      meridoxMain(int(args.size()), argv.data());
    } catch (const ProgramExit& e) {
      return e.status;
    } catch (const KeysExhausted&) {
      return stillWaiting;
    }
    return -2;  // meridoxMain never returns
  }

  // Keys typed during start-up are swallowed by the drive waits: a script
  // for the menus begins once start-up is surely over (virtual time).
  ScriptedKeyboard& afterStartup() { return pc.keys.pause(10000); }
  // The same after a download has started.
  ScriptedKeyboard& afterDownload() { return pc.keys.pause(60000); }

  // Ends an interactive run from the bar: Esc, then OK in the exit box.
  void scriptExit() { pc.keys.press(0x1B00).press(0x0D00); }

  TempDir dir;
  TestPlatform pc;
  std::unique_ptr<ide::IdeBus> bus;
  PortIo* ports = nullptr;  // in front of the bus when set
  std::vector<uint8_t> image;
};
