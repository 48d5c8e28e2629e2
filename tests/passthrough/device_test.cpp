// The passthrough device model against a drive of ours behind the SG_IO seam:
// whole program runs, and single commands at the register level.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "image/store.h"
#include "passthrough/device.h"
#include "passthrough/standin.h"
#include "sim/host.h"
#include "sim/romimage.h"
#include "support/simmachine.h"

namespace {

const sim::DeviceIdentity newFirmware{"TALVERO ", "CRW-4816A", "1.10"};
constexpr uint8_t vendorDownload = 0xFF;

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A simulated PC whose primary master is the stand-in drive, reached only
// through a PassthroughDevice; the program runs unattended with plain output.
class PassthroughRun : public ::testing::Test {
 protected:
  StandInDrive& attach(const sim::CdrwConfig& config, sim::Position position = sim::primaryMaster) {
    auto drive = std::make_unique<StandInDrive>(config);
    StandInDrive& ref = *drive;
    passthrough::DeviceOptions options;
    // Asked through a callback because the drive is attached before the program loads its image;
    // the length is known only later.
    options.downloadLength = [] { return imageLength; };
    options.notice = [this](const std::string& line) { notices.push_back(line); };
    machine.bus().attach(position,
                         std::make_unique<passthrough::PassthroughDevice>(&machine.pc.clock, std::move(drive), options));
    return ref;
  }
  sim::CdrwConfig flashConfig(uint32_t flashSize = 524288, const std::string& flash = "drive.flash") {
    sim::CdrwConfig config;
    config.flashPath = dir.str() + "/" + flash;
    config.flashSize = flashSize;
    config.busyMs = 300;
    return config;
  }
  int runUnattended(const std::string& file) {
    machine.pc.display.isInteractive = false;
    return machine.runProgram({file, "/RUN"});
  }
  std::string output() const { return machine.pc.display.stdoutText; }

  TempDir dir;
  // Declared after dir, whose path it is constructed with.
  SimTestMachine machine{"mouse no\n", dir.str()};
  std::vector<std::string> notices;
};

TEST_F(PassthroughRun, BinaryImageFlashesThroughOneDownloadOfExactlyItsLength) {
  StandInDrive& drive = attach(flashConfig());
  auto image = sim::makeBinaryRom(newFirmware, 7);
  ASSERT_TRUE(sim::writeBytes(dir.str() + "/NEW.BIN", image));

  EXPECT_EQ(runUnattended("NEW.BIN"), 1);
  EXPECT_EQ(readFile(dir.str() + "/drive.flash"), image);
  EXPECT_EQ(output(), "[Primary   Master] TALVERO CRW-4816A       1.00 OK\n");
  EXPECT_TRUE(notices.empty()) << notices.front();

  // Asserted, since the result of the search below is dereferenced without a check for end().
  ASSERT_EQ(drive.commandsFor(vendorDownload), 1u);
  auto download = std::find_if(drive.requests.begin(), drive.requests.end(),
                               [](const StandInDrive::Request& r) { return r.opcode == vendorDownload; });
  EXPECT_EQ(download->direction, SG_DXFER_TO_DEV);
  EXPECT_EQ(download->length, 524288u);
  EXPECT_GE(download->timeoutMs, 5u * 60 * 1000);
  // Polling must be off while the download itself is under way, and the one pause is matched by
  // one resume.
  EXPECT_TRUE(download->pollingStopped);
  EXPECT_EQ(drive.pauses, 1);
  EXPECT_EQ(drive.resumes, 1);
  // The short commands keep short timeouts.
  for (const auto& r : drive.requests) {
    if (r.opcode != vendorDownload) {
      EXPECT_LE(r.timeoutMs, 30000u);
    }
  }
}

TEST_F(PassthroughRun, HexImagesSendTheirOwnLengthAndTheFlashEqualsThePayload) {
  for (uint8_t sizeCode : {uint8_t(8), uint8_t(0)}) {
    SCOPED_TRACE(int(sizeCode));
    // Size code 8 gives a payload of 56 KB, code 0 one of 60 KB.
    uint32_t length = sizeCode == 8 ? 57344 : 61440;
    // A file for each length, so the second round cannot pass on what the first one left.
    std::string flash = "drive" + std::to_string(length) + ".flash";
    StandInDrive& drive = attach(flashConfig(length, flash));
    auto device = sim::makeDeviceImage(newFirmware, 1, sizeCode, 5);
    std::string text = sim::toIntelHex(device, sim::deviceFirstAddress, sim::deviceImageBytes, 16);
    dir.write("NEW.OBJ", text);
    // The text gathers over runs, and the comparison below is with one run's output.
    machine.pc.display.stdoutText.clear();

    EXPECT_EQ(runUnattended("NEW.OBJ"), 1);
    EXPECT_EQ(readFile(dir.str() + "/" + flash), sim::deviceImagePayload(device));
    EXPECT_EQ(output(), "[Primary   Master] TALVERO CRW-4816A       1.00 OK\n");
    ASSERT_EQ(drive.commandsFor(vendorDownload), 1u);
    EXPECT_EQ(drive.requests.back().length, length);
  }
}

TEST_F(PassthroughRun, ImageOverTheTransferLimitIsRefusedWithNothingSentAndTheWayToLiftIt) {
  StandInDrive& drive = attach(flashConfig());
  drive.limit = 131072;
  // Filled with a known byte, so that an erase or a partial write would show in the comparison at
  // the end.
  std::vector<uint8_t> before(524288, 0x5A);
  ASSERT_TRUE(sim::writeBytes(dir.str() + "/drive.flash", before));
  ASSERT_TRUE(sim::writeBytes(dir.str() + "/NEW.BIN", sim::makeBinaryRom(newFirmware, 7)));

  // The status is 1 for a failed flash as for a good one in these runs, so the outcome is read
  // from the printed line.
  EXPECT_EQ(runUnattended("NEW.BIN"), 1);
  EXPECT_EQ(output(), "[Primary   Master] TALVERO CRW-4816A       1.00 FAIL or FLASH-ROM Not Support [51][03]\n");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "/dev/sg1 (sr0, ata1): vendor download refused: the image (512 KB) is larger than one command to this "
            "drive may carry (128 KB); nothing was sent. To lift the limit, start Linux with the kernel parameter "
            "libata.force=max_sec_lba48 (for example in GRUB_CMDLINE_LINUX of /etc/default/grub, then update-grub "
            "and reboot).");
  for (const auto& r : drive.requests) EXPECT_NE(r.opcode, vendorDownload);
  EXPECT_EQ(drive.drive().downloads(), 0u);
  EXPECT_EQ(readFile(dir.str() + "/drive.flash"), before);
  // The refusal comes before polling is paused, so there is nothing to resume.
  EXPECT_EQ(drive.pauses, 0);
}

TEST_F(PassthroughRun, MountedMediumIsRefusedBeforeAnyData) {
  StandInDrive& drive = attach(flashConfig());
  drive.mounted = "/media/cdrom0";
  ASSERT_TRUE(sim::writeBytes(dir.str() + "/NEW.BIN", sim::makeBinaryRom(newFirmware, 7)));

  EXPECT_EQ(runUnattended("NEW.BIN"), 1);
  EXPECT_NE(output().find("FAIL or FLASH-ROM Not Support [51][03]"), std::string::npos) << output();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("mounted on /media/cdrom0; unmount it first (umount /media/cdrom0)"), std::string::npos);
  EXPECT_EQ(drive.commandsFor(vendorDownload), 0u);
}

// Failures of the kernel or the host adapter: a line, a failure Status, never success.
struct KernelFailure {
  // Becomes the last part of the test's name, so letters, digits and underscores only.
  const char* name;
  // An errno for SG_IO to fail with, or 0 when hostStatus carries the failure instead.
  int error;
  uint16_t hostStatus;
  const char* line;
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would print the
// struct's raw bytes.
void PrintTo(const KernelFailure& c, std::ostream* os) { *os << c.name; }

class KernelFailures : public PassthroughRun, public ::testing::WithParamInterface<KernelFailure> {};

TEST_P(KernelFailures, DownloadShowsALineAndFails) {
  const KernelFailure& c = GetParam();
  StandInDrive& drive = attach(flashConfig());
  if (c.error) drive.errnoFor[vendorDownload] = c.error;
  if (c.hostStatus) drive.hostStatusFor[vendorDownload] = c.hostStatus;
  ASSERT_TRUE(sim::writeBytes(dir.str() + "/NEW.BIN", sim::makeBinaryRom(newFirmware, 7)));

  EXPECT_EQ(runUnattended("NEW.BIN"), 1);
  EXPECT_EQ(output(), "[Primary   Master] TALVERO CRW-4816A       1.00 FAIL or FLASH-ROM Not Support [51][03]\n");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], std::string("/dev/sg1 (sr0, ata1): vendor download failed: ") + c.line);
  // Polling is back on whatever happened.
  EXPECT_EQ(drive.pauses, drive.resumes);
  EXPECT_EQ(drive.drive().downloads(), 0u);
}

// The last argument names the cases, as in
// Errors/KernelFailures.DownloadShowsALineAndFails/TimedOut.
INSTANTIATE_TEST_SUITE_P(
    Errors, KernelFailures,
    ::testing::Values(KernelFailure{"HostError", 0, 0x07, "host adapter error DID_ERROR (0x07)"},
                      KernelFailure{"TimedOut", 0, 0x03, "host adapter error DID_TIME_OUT (0x03)"},
                      KernelFailure{"NoDevice", ENODEV, 0, "SG_IO: No such device; the drive is gone"},
                      KernelFailure{"NotPermitted", EPERM, 0,
                                    "SG_IO: Operation not permitted; the drive must be opened read-write"}),
    [](const ::testing::TestParamInfo<KernelFailure>& info) { return info.param.name; });

// The request carries exactly the image's bytes, so a drive that wants more cannot be satisfied;
// this is reported as a host adapter error and the drive counts no download.
TEST_F(PassthroughRun, DriveThatAsksForMoreThanTheImageEndsInAHostErrorNotSuccess) {
  sim::CdrwConfig config = flashConfig();
  config.fault = sim::CdrwFault::overAsk;
  StandInDrive& drive = attach(config);
  ASSERT_TRUE(sim::writeBytes(dir.str() + "/NEW.BIN", sim::makeBinaryRom(newFirmware, 7)));

  EXPECT_EQ(runUnattended("NEW.BIN"), 1);
  EXPECT_NE(output().find("FAIL or FLASH-ROM Not Support [51][03]"), std::string::npos) << output();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("host adapter error DID_ERROR"), std::string::npos) << notices[0];
  EXPECT_EQ(drive.drive().downloads(), 0u);
}

TEST_F(PassthroughRun, DriveRefusingTheImageAfterItsDataIsACheckCondition) {
  StandInDrive& drive = attach(flashConfig());
  // The loader checks the product only; the drive checks the vendor too.
  ASSERT_TRUE(sim::writeBytes(dir.str() + "/NEW.BIN", sim::makeBinaryRom({"OTHERCO ", "CRW-4816A", "1.10"}, 7)));

  EXPECT_EQ(runUnattended("NEW.BIN"), 1);
  EXPECT_EQ(output(), "[Primary   Master] TALVERO CRW-4816A       1.00 FAIL or FLASH-ROM Not Support [51][03]\n");
  EXPECT_EQ(machine.bus().in8(0x1F1), 0x54);  // ILLEGAL REQUEST, aborted
  // The drive counted the download yet its flash stayed empty: the refusal came after the
  // transfer, not before it as with a mounted medium.
  EXPECT_EQ(drive.drive().downloads(), 1u);
  EXPECT_TRUE(drive.drive().flash().empty());
  // The drive's own refusal gives no line, unlike a failure of the kernel or the host adapter.
  EXPECT_TRUE(notices.empty());
}

TEST_F(PassthroughRun, StartUpShowsTheSignatureAndTheDrivesOwnInquiry) {
  attach(flashConfig());
  EXPECT_EQ(machine.runProgram({}), SimTestMachine::keysExhausted);
  auto lines = machine.pc.display.teletypeLines();
  ASSERT_GE(lines.size(), 8u);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  // EB and 14 are the ATAPI signature bytes, which the reset test below reads from registers 5 and
  // 4.
  EXPECT_NE(all.find("[00][EB][14] Primary   Master OK : TALVERO CRW-4816A       1.00\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Found 1 Drive(s)"), std::string::npos) << all;
}

// Single commands at the register level, through the protocol steps of a host.
class PassthroughRegisters : public ::testing::Test {
 protected:
  // Leaves downloadLength unset, which the refused download test depends on. The raw pointer is
  // taken before the drive is moved into the device.
  void SetUp() override {
    auto drive = std::make_unique<StandInDrive>(sim::CdrwConfig{});
    standIn = drive.get();
    passthrough::DeviceOptions options;
    options.notice = [this](const std::string& line) { notices.push_back(line); };
    bus.attach(sim::primaryMaster, std::make_unique<passthrough::PassthroughDevice>(&clock, std::move(drive), options));
  }
  // Declared first, so it outlives the bus, the device on it and the host, which are all given
  // this clock.
  VirtualClock clock;
  sim::SimIdeBus bus{&clock};
  Host host{bus, clock};
  StandInDrive* standIn = nullptr;
  std::vector<std::string> notices;
};

// The signature is 0xEB in cylinder high (register 5) and 0x14 in cylinder low (register 4), with
// the error bit of Status clear. An empty request list shows that the model answers a reset
// itself.
TEST_F(PassthroughRegisters, DeviceResetPostsTheSignatureWithoutTouchingTheDrive) {
  host.deviceReset(0x1F0, 0x00);
  EXPECT_EQ(host.in(0x1F0, 5), 0xEB);
  EXPECT_EQ(host.in(0x1F0, 4), 0x14);
  EXPECT_EQ(host.in(0x1F0, 7) & 0x01, 0);
  EXPECT_TRUE(standIn->requests.empty());
}

TEST_F(PassthroughRegisters, InquiryDataComesFromTheDriveThroughDataInBlocks) {
  CommandResult r = host.packet(0x1F0, 0x00, inquiryCdb, 0x7FFF);
  ASSERT_EQ(r.dataIn.size(), 36u);
  // Bytes 8 to 35 are vendor (8), product (16) and revision (4), 28 characters in all.
  EXPECT_EQ(std::string(r.dataIn.begin() + 8, r.dataIn.end()), "TALVERO CRW-4816A       1.00");
  // One block, as 36 bytes fit under the byte count limit of 0x7FFF. Interrupt reason 2 means data
  // to the host; 3 afterwards marks completion.
  EXPECT_EQ(r.blocks, (std::vector<Block>{{2, 36}}));
  EXPECT_EQ(r.status, 0x50);
  EXPECT_EQ(r.reason, 3);
  ASSERT_EQ(standIn->requests.size(), 1u);
  EXPECT_EQ(standIn->requests[0].direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(standIn->requests[0].length, 36u);
}

TEST_F(PassthroughRegisters, TestUnitReadyGoesToTheDriveWithoutData) {
  CommandResult good = host.packet(0x1F0, 0x00, testUnitReadyCdb, 0xFFFF);
  EXPECT_TRUE(good.blocks.empty());
  EXPECT_EQ(good.status, 0x50);
  EXPECT_EQ(good.reason, 3);
  ASSERT_EQ(standIn->requests.size(), 1u);
  EXPECT_EQ(standIn->requests[0].direction, SG_DXFER_NONE);
  EXPECT_TRUE(standIn->requests[0].reachedDrive);
}

// SetUp gave the device no way to learn an image length, and without one the size of the transfer
// is unknown, so the packet ends in a check condition before any request is made.
TEST_F(PassthroughRegisters, DownloadWithoutAnImageLengthIsRefusedHere) {
  const uint8_t download[12] = {0xFF, 0, 0x01, 1, 0, 0, 0, 0, 0, 0xE0, 0, 0};
  CommandResult refused = host.packet(0x1F0, 0x00, download, 0xFFFF);
  EXPECT_TRUE(refused.blocks.empty());
  EXPECT_EQ(refused.status, 0x51);
  EXPECT_EQ(refused.error, 0x54);
  EXPECT_EQ(refused.reason, 3);
  EXPECT_TRUE(standIn->requests.empty());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("no loaded image"), std::string::npos) << notices[0];
}

TEST_F(PassthroughRegisters, CheckConditionPutsTheSenseKeyInTheErrorRegister) {
  // INQUIRY of vital product data, which the drive refuses: ILLEGAL REQUEST.
  const uint8_t vpdInquiry[12] = {0x12, 0x01, 0x80, 0, 36, 0, 0, 0, 0, 0, 0, 0};
  CommandResult r = host.packet(0x1F0, 0x00, vpdInquiry, 0x7FFF);
  EXPECT_TRUE(r.dataIn.empty());
  EXPECT_EQ(r.status, 0x51);
  // Sense key 5 in the upper four bits and the abort bit 0x04: 0x50 + 0x04 = 0x54.
  EXPECT_EQ(r.error, 0x54);
  EXPECT_EQ(r.reason, 3);
  EXPECT_EQ(standIn->requests.size(), 1u);  // the sense came with it, as from the kernel
  EXPECT_TRUE(notices.empty());
}

TEST_F(PassthroughRegisters, OtherPacketsAreRefusedWithoutReachingTheDrive) {
  // REQUEST SENSE, START STOP UNIT, READ(10), WRITE(10), WRITE BUFFER and MODE SENSE(10): ordinary
  // commands, some of which could change the drive or its medium. Each costs one line, hence the
  // count of six below.
  for (uint8_t opcode : {uint8_t(0x03), uint8_t(0x1B), uint8_t(0x28), uint8_t(0x2A), uint8_t(0x3B), uint8_t(0x5A)}) {
    SCOPED_TRACE(int(opcode));
    const uint8_t cdb[12] = {opcode, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0};
    CommandResult r = host.packet(0x1F0, 0x00, cdb, 0xFFFF);
    EXPECT_TRUE(r.blocks.empty());
    EXPECT_EQ(r.status, 0x51);
    EXPECT_EQ(r.error, 0x54);
    EXPECT_EQ(r.reason, 3);
  }
  EXPECT_TRUE(standIn->requests.empty());
  ASSERT_EQ(notices.size(), 6u);
  EXPECT_EQ(notices[1],
            "/dev/sg1 (sr0, ata1): packet command 0x1B is not passed to the drive (only TEST UNIT READY, INQUIRY "
            "and the vendor download are)");
}

TEST_F(PassthroughRegisters, ShortCommandErrnoIsAFailureWithALine) {
  standIn->errnoFor[0x12] = ENODEV;
  CommandResult r = host.packet(0x1F0, 0x00, inquiryCdb, 0x7FFF);
  EXPECT_TRUE(r.dataIn.empty());
  EXPECT_EQ(r.status, 0x51);
  // Sense key 0xB, ABORTED COMMAND, with the abort bit: 0xB0 + 0x04. A failure on the way to the
  // drive thus differs from a refusal, which reads 0x54.
  EXPECT_EQ(r.error, 0xB4);
  EXPECT_EQ(r.reason, 3);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "/dev/sg1 (sr0, ata1): INQUIRY failed: SG_IO: No such device; the drive is gone");
}

}  // namespace
