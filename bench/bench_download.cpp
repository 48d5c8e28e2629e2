// Prints figures for the two bulk paths of the program:
//  1. the data-out phase of a 512 KB download through the simulated bus
//     (one 2-byte extended-memory move per word) against a bare loop that
//     writes the same 262,144 words to the same bus;
//  2. loading a 64 KB-device hexadecimal ".OBJ" file against objcopy turning
//     the same 60 KB into Intel HEX.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "drive/atapi.h"
#include "drive/download.h"
#include "drive/identity.h"
#include "host/ide/bus.h"
#include "host/ide/romimage.h"
#include "host/ide/simdevice.h"
#include "host/ide/virtualclock.h"
#include "host/machine.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"
#include "support/imagestore.h"

namespace {

using Clk = std::chrono::steady_clock;

// With five samples the median is one real measurement, the third smallest, so one slow run cannot
// shift a figure.
constexpr int runs = 5;
// The printed labels spell out 512 KB and 262,144 words, so they have to change together with
// imageStoreBytes.
constexpr uint32_t words = imageStoreBytes / 2;

double seconds(Clk::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes a copy, so sorting leaves the caller's samples in run order. The vector must not be empty;
// with an even count this gives the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One simulated PC with a single drive, built anew for each measurement. The installed machine
// holds pointers to this object's clock and bus, so a Bench must stay alive and in place while
// program code runs against it.
struct Bench {
  // Virtual time, so that the drive's BSY periods cost nothing real.
  ide::VirtualClock clock;
  Machine machine;
  std::unique_ptr<ide::IdeBus> bus;
  ide::CdrwDevice* drive = nullptr;
  ImageStoreBuffers store;

  void install(const std::string& dosDirectory) {
    bus = std::make_unique<ide::IdeBus>();
    ide::CdrwConfig config;
    config.flashSize = imageStoreBytes;
    config.busyMs = 1;
    auto device = std::make_unique<ide::CdrwDevice>(&clock, config);
    // Keep the plain pointer before the move below gives the device to the bus; it is valid only
    // as long as the bus is.
    drive = device.get();
    bus->attach(ide::primaryMaster, std::move(device));
    machine.ports = bus.get();
    machine.clock = &clock;
    machine.dosDirectory = dosDirectory;
    installMachine(&machine);
    resetStoreState();
    resetDriveState();
    resetLoaderState();
    resetDownloadState();
    store.setUp();
    // The inquiry talks to the drive through the ports, so the bus and machine must already be
    // installed.
    inquireDrive(primaryBase, masterBit, inquiryData);
    makeDriveCurrent(0);
    currentBasePort = primaryBase;
    currentDeviceBit = masterBit;
  }

  void writeStore(const std::vector<uint8_t>& image) { store.writeStore(image); }
};

// Brings a fresh drive to its first data-out block, the state the bare loop writes into.
void startDownloadByHand() {
  selectDevice(primaryBase, masterBit);
  waitNotBusy(primaryBase, 10);
  startPacketCommand(primaryBase, masterBit, 0xFFFF, 0);
  waitNotBusy(primaryBase, 10);
  // The drive takes the packet only once it has dropped BSY after the command, and goes busy again
  // before it asks for data, hence a wait on both sides.
  sendPacket(primaryBase, downloadPacket);
  waitNotBusy(primaryBase, 5);
}

void benchDataOut() {
  std::vector<uint8_t> image = ide::makeBinaryRom({"TALVERO ", "CRW-4816A       ", "2.00"}, 12345);
  std::vector<uint16_t> wordsOut(words);
  // Low byte first: bytes 0x12, 0x34 become the word 0x3412. Done ahead of the timing so that the
  // bare loop pays for port writes only.
  for (uint32_t i = 0; i < words; ++i) wordsOut[i] = uint16_t(image[2 * i] | image[2 * i + 1] << 8);

  std::vector<double> phase, bare;
  bool ok = true;
  for (int r = 0; r < runs; ++r) {
    Bench b;
    b.install("");
    b.writeStore(image);
    auto t0 = Clk::now();
    // The timed call covers the whole command, handshakes included, while the bare loop below
    // starts with the drive already waiting for data.
    runPacketCommand(currentBasePort, currentDeviceBit, downloadPacket);
    auto t1 = Clk::now();
    // Checked outside the timed span and before the second Bench installs its own machine. One bad
    // run keeps ok false for the rest.
    ok = ok && b.drive->lastReceived() == image && portIn8(primaryBase + regStatus) == downloadSuccessStatus;
    // Seconds to nanoseconds per word: 0.010 s over 262,144 words is about 38.1 ns.
    phase.push_back(seconds(t1 - t0) * 1e9 / words);

    Bench c;
    c.install("");
    startDownloadByHand();
    uint16_t data = primaryBase + regData;
    auto t2 = Clk::now();
    for (uint32_t i = 0; i < words; ++i) portOut16(data, wordsOut[i]);
    auto t3 = Clk::now();
    bare.push_back(seconds(t3 - t2) * 1e9 / words);
  }
  std::printf("512 KB download, data-out through the simulated bus (%d runs, median):\n", runs);
  std::printf("  runPacketCommand with the vendor packet : %8.1f ns per word (%6.1f ms in all)%s\n", median(phase),
              median(phase) * words / 1e6, ok ? "" : "  [drive did NOT receive the image]");
  std::printf("  bare portOut16 loop, same 262,144 words : %8.1f ns per word (%6.1f ms in all)\n", median(bare),
              median(bare) * words / 1e6);
  // A ratio of the two medians, not a median of per-run ratios.
  std::printf("  ratio                                   : %8.1f x\n", median(phase) / median(bare));
}

void benchHexLoad() {
  // The process id keeps two benchmarks running at once out of each other's files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("meridox-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  ide::DeviceIdentity id{"TALVERO ", "CRW-4816A       ", "2.00"};
  std::vector<uint8_t> device = ide::makeDeviceImage(id, 0x01, 0x00, 99);  // size code not 8: 60 KB
  std::string hex = ide::toIntelHex(device, ide::deviceFirstAddress, ide::deviceImageBytes, 16);
  ide::writeBytes((dir / "BENCH.OBJ").string(), std::vector<uint8_t>(hex.begin(), hex.end()));
  // Cut from the same first address as the hex text, so both sides handle the same bytes.
  std::vector<uint8_t> payload(device.begin() + ide::deviceFirstAddress, device.end());
  ide::writeBytes((dir / "payload.bin").string(), payload);

  std::vector<double> load, objcopy;
  int16_t result = -1;
  uint32_t length = 0;
  for (int r = 0; r < runs; ++r) {
    Bench b;
    b.install(dir.string());
    auto t0 = Clk::now();
    result = loadRomFile("BENCH.OBJ", inquiryProduct());
    auto t1 = Clk::now();
    length = imageLength;
    load.push_back(seconds(t1 - t0) * 1e3);

    std::string command =
        "objcopy -I binary -O ihex '" + (dir / "payload.bin").string() + "' '" + (dir / "objcopy.hex").string() + "'";
    auto t2 = Clk::now();
    int status = std::system(command.c_str());
    auto t3 = Clk::now();
    // Leaving here still leaves at least one load sample, so its median below is valid; objcopy
    // may have none, hence the empty check before printing it.
    if (status != 0) {
      std::printf("  objcopy failed (status %d)\n", status);
      break;
    }
    objcopy.push_back(seconds(t3 - t2) * 1e3);
  }
  std::printf("64 KB-device hexadecimal file, %zu bytes of text, 60 KB of image (%d runs, median):\n", hex.size(),
              runs);
  std::printf("  loadRomFile(\"BENCH.OBJ\")                 : %8.3f ms (result %d, imageLength %u)\n", median(load),
              result, length);
  if (!objcopy.empty())
    std::printf("  objcopy -I binary -O ihex, same 60 KB    : %8.3f ms (process start included)\n", median(objcopy));
  std::filesystem::remove_all(dir);
}

}  // namespace

int main() {
  benchDataOut();
  benchHexLoad();
  return 0;
}
