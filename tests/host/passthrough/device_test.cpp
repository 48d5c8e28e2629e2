// The passthrough device model against a drive of ours behind the system
// calls of a command:
// whole program runs, and single commands at the register level.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/startup.h"
#include "host/ide/protocolhost.h"
#include "host/ide/romimage.h"
#include "host/passthrough/device.h"
#include "host/passthrough/standin.h"
#include "image/store.h"
#include "linux/sg/kernelview.h"
#include "support/simmachine.h"

namespace {

const ide::DeviceIdentity newFirmware{"TALVERO ", "CRW-4816A", "1.10"};
// Opcode, the first CDB byte, of the command that carries the image. The tests use it as the key
// to count that command, to find it among the requests and to plant errors or waits on it.
constexpr uint8_t vendorDownload = 0xFF;

// A file that cannot be opened yields an empty vector instead of an error, so a missing flash file
// shows up as a failed comparison with the expected image.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A simulated PC whose primary master is the stand-in drive, reached only
// through a PassthroughDevice; the program runs unattended with plain output.
class PassthroughRun : public ::testing::Test {
 protected:
  // The bus takes the device and the device takes the drive, so the returned reference does not
  // own anything. Tests that loop call this again for the same position and then work with the
  // newest reference.
  StandInDrive& attach(const ide::CdrwConfig& config, ide::Position position = ide::primaryMaster,
                       const onlinux::DriveInfo& info = StandInDrive::defaultInfo()) {
    auto drive = std::make_unique<StandInDrive>(config, info);
    StandInDrive& ref = *drive;
    passthrough::DeviceOptions options;
    options.downloadLength = loadedImageLength;  // as the entry point hands it over
    // Lines are kept in the order they arrive, apart from the program's own output, so a test can
    // check both separately.
    options.notice = [this](const std::string& line) { notices.push_back(line); };
    machine.bus().attach(
        position, std::make_unique<passthrough::PassthroughDevice>(&machine.pc.clock, std::move(drive), options));
    return ref;
  }
  // The default size, 524288 bytes (512 KB), is the length of the binary images sent here. A test
  // with two drives must give each its own flash name, or both would use one file in the temporary
  // directory.
  ide::CdrwConfig flashConfig(uint32_t flashSize = 524288, const std::string& flash = "drive.flash") {
    ide::CdrwConfig config;
    config.flashPath = dir.str() + "/" + flash;
    config.flashSize = flashSize;
    config.busyMs = 300;
    return config;
  }
  // Returns the program's exit code. The tests expect 1 when the downloads succeeded and 2 when
  // one failed or the run was stopped. The display has to be made non-interactive before the
  // program starts.
  int runUnattended(const std::string& file) {
    machine.pc.display.isInteractive = false;
    return machine.runProgram({file, "/RUN"});
  }
  std::string output() const { return machine.pc.display.stdoutText; }

  // Must stay above `machine`: members are initialised in the order of declaration, and the
  // machine's initialiser already reads the directory's path.
  TempDir dir;
  SimTestMachine machine{"mouse no\n", dir.str()};
  std::vector<std::string> notices;
};

TEST_F(PassthroughRun, BinaryImageFlashesThroughOneDownloadOfExactlyItsLength) {
  StandInDrive& drive = attach(flashConfig());
  auto image = ide::makeBinaryRom(newFirmware, 7);
  ASSERT_TRUE(ide::writeBytes(dir.str() + "/NEW.BIN", image));

  EXPECT_EQ(runUnattended("NEW.BIN"), 1);
  EXPECT_EQ(readFile(dir.str() + "/drive.flash"), image);
  // The revision shown is the 1.00 the drive had before the download, not the 1.10 of the image
  // just written.
  EXPECT_EQ(output(), "[Primary   Master] TALVERO CRW-4816A       1.00 OK\n");
  EXPECT_TRUE(notices.empty()) << notices.front();

  // An ASSERT, not an EXPECT: with no such request the search below would return the end iterator,
  // and the lines after it dereference the result.
  ASSERT_EQ(drive.commandsFor(vendorDownload), 1u);
  auto download = std::find_if(drive.requests.begin(), drive.requests.end(),
                               [](const StandInDrive::Request& r) { return r.opcode == vendorDownload; });
  EXPECT_EQ(download->direction, SG_DXFER_TO_DEV);
  EXPECT_EQ(download->length, 524288u);
  // A lower bound of 300000 ms, since the drive may reprogram its flash before it answers. The
  // exact value appears in the failure text for a lost answer, which names a 900 s timeout.
  EXPECT_GE(download->timeoutMs, 5u * 60 * 1000);
  // Recorded with the request itself, so it proves that polling was off while the download was
  // out. The two counters below add that it was stopped once and started again once.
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

// A drive on the ports that asks for less than the image (its flash is
// smaller) leaves imageLength counting its data phase: the next drive must
// still be sent the whole loaded image, never the shorter count.
TEST_F(PassthroughRun, ADriveThatTookLessOfTheImageLeavesTheNextOneTheWholeImage) {
  // Half of the 524288-byte image. If the next drive were sent a count left over from this one,
  // the length checked below would fall short of 524288.
  ide::CdrwConfig small = flashConfig(262144, "small.flash");
  small.busyMs = 10;
  machine.bus().attach(ide::primaryMaster, std::make_unique<ide::CdrwDevice>(&machine.pc.clock, small));
  StandInDrive& drive = attach(flashConfig(), ide::primarySlave);
  auto image = ide::makeBinaryRom(newFirmware, 7);
  ASSERT_TRUE(ide::writeBytes(dir.str() + "/NEW.BIN", image));

  runUnattended("NEW.BIN");
  ASSERT_EQ(drive.commandsFor(vendorDownload), 1u);
  auto download = std::find_if(drive.requests.begin(), drive.requests.end(),
                               [](const StandInDrive::Request& r) { return r.opcode == vendorDownload; });
  EXPECT_EQ(download->length, 524288u);
  EXPECT_EQ(readFile(dir.str() + "/drive.flash"), image);
}

TEST_F(PassthroughRun, HexImagesSendTheirOwnLengthAndTheFlashEqualsThePayload) {
  for (uint8_t sizeCode : {uint8_t(8), uint8_t(0)}) {
    SCOPED_TRACE(int(sizeCode));
    // The size code chooses the payload length: 8 gives 57344 bytes (56 KB) and 0 gives 61440 (60
    // KB). The flash is made exactly that big, so the file can be compared whole with the payload.
    uint32_t length = sizeCode == 8 ? 57344 : 61440;
    std::string flash = "drive" + std::to_string(length) + ".flash";
    StandInDrive& drive = attach(flashConfig(length, flash));
    auto device = ide::makeDeviceImage(newFirmware, 1, sizeCode, 5);
    std::string text = ide::toIntelHex(device, ide::deviceFirstAddress, ide::deviceImageBytes, 16);
    dir.write("NEW.OBJ", text);
    // Both passes share one display and output() is compared as a whole, so the line of the first
    // pass has to go before the second run.
    machine.pc.display.stdoutText.clear();

    EXPECT_EQ(runUnattended("NEW.OBJ"), 1);
    EXPECT_EQ(readFile(dir.str() + "/" + flash), ide::deviceImagePayload(device));
    EXPECT_EQ(output(), "[Primary   Master] TALVERO CRW-4816A       1.00 OK\n");
    ASSERT_EQ(drive.commandsFor(vendorDownload), 1u);
    // Looking at the last request also checks that nothing was sent to the drive after the
    // download.
    EXPECT_EQ(drive.requests.back().length, length);
  }
}

TEST_F(PassthroughRun, ImageOverTheTransferLimitIsRefusedWithNothingSentAndTheWayToLiftIt) {
  StandInDrive& drive = attach(flashConfig());
  // 131072 bytes is the 128 KB quoted in the notice, against an image of 524288 bytes, quoted as
  // 512 KB.
  drive.limit = 131072;
  // Known old contents, so that a flash left alone can be told from one that was rewritten, even
  // in part.
  std::vector<uint8_t> before(524288, 0x5A);
  ASSERT_TRUE(ide::writeBytes(dir.str() + "/drive.flash", before));
  ASSERT_TRUE(ide::writeBytes(dir.str() + "/NEW.BIN", ide::makeBinaryRom(newFirmware, 7)));

  EXPECT_EQ(runUnattended("NEW.BIN"), 2);  // a download failed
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
  // The size is checked before the polling is paused, so a refusal has nothing to resume.
  EXPECT_EQ(drive.pauses, 0);
}

// A drive whose own limit (sysfs) is below the image: as root MERIDOX raises
// it for the download and puts it back; the drive is a usb-storage one (its
// SCSI device's max_sectors) or another (its queue's max_sectors_kb).
class LimitRaise : public PassthroughRun {
 protected:
  // `before` and `raised` are text in the setting's own unit, because they are compared with the
  // file's contents and pasted into the expected lines.
  struct Drive {
    const char* driver;
    std::string setting;  // under the stand-in sysfs
    const char* before;
    const char* raised;
  };
  // max_sectors counts 512-byte sectors: 240 of them are 120 KB, and 1024 are 512 KB, just enough
  // for the image. The setting of the other kind of drive counts KB directly, so there the same
  // two limits read 120 and 512.
  static Drive usbStorage() { return {"usb-storage", "bus/scsi/devices/1:0:0:0/max_sectors", "240", "1024"}; }
  static Drive uas() { return {"uas", "block/sr0/queue/max_sectors_kb", "120", "512"}; }

  // The drive with the setting at its value before, the hardware ceiling at hwKb.
  StandInDrive& attachDrive(const Drive& d, bool asRoot, unsigned hwKb = 1024) {
    sys.addDevice("pci0000:00/0000:00:04.0/usb3/3-1/3-1:1.0", "1:0:0:0", 5, "sg1", "sr0", d.driver);
    sys.addQueue("sr0", 120, hwKb);
    // This file is made just for usb-storage. For the other drivers the setting is the queue's own
    // max_sectors_kb, which addQueue has already filled with 120.
    if (std::string(d.driver) == "usb-storage") FakeSysfs::write(setting(d), std::string(d.before) + "\n");
    // The drive's details come from the program's own search over the made-up tree instead of
    // defaultInfo(), which is why the notices of these tests say "usb 3-1" and not "ata1".
    std::vector<onlinux::DriveInfo> drives = onlinux::findOpticalDrives(sys.root.string());
    EXPECT_EQ(drives.size(), 1u);
    StandInDrive& drive = attach(flashConfig(), ide::primaryMaster, drives.at(0));
    drive.useSysfs(sys.root.string(), asRoot);
    // `before` is here the fixture's block of 0x5A bytes, not the text in `d`. It is written on
    // each call, so every pass of a loop starts from the old flash contents.
    EXPECT_TRUE(ide::writeBytes(dir.str() + "/drive.flash", before));
    EXPECT_TRUE(ide::writeBytes(dir.str() + "/NEW.BIN", image));
    return drive;
  }
  fs::path setting(const Drive& d) const { return sys.root / d.setting; }
  // The line expected when a raise succeeds, for example "raised
  // <root>/bus/scsi/devices/1:0:0:0/max_sectors from 240 to 1024". A put-back that works adds no
  // line of its own.
  std::string raisedLine(const Drive& d) const {
    return "/dev/sg1 (sr0, usb 3-1): raised " + sys.root.string() + "/" + d.setting + " from " + d.before + " to " +
           d.raised + " for this one command; put back after it";
  }
  // What the setting read while the download was at the drive.
  void watchDownload(StandInDrive& drive, const Drive& d, std::function<void()> also = {}) {
    // `d` and `also` are captured by value, because callers pass temporaries that are gone by the
    // time the program runs. The setting is read before `also` is called, so `also` may delete the
    // file.
    drive.waitFor[vendorDownload].duringWait = [this, d, also] {
      during = FakeSysfs::read(setting(d));
      if (also) also();
    };
  }

  FakeSysfs sys{dir};
  std::vector<uint8_t> before = std::vector<uint8_t>(524288, 0x5A);
  std::vector<uint8_t> image = ide::makeBinaryRom(newFirmware, 7);
  std::string during;
};

TEST_F(LimitRaise, AsRootTheImageGoesAsOneCommandAndTheLimitIsPutBack) {
  // The two drives reach the same 512 KB through different files and units, so one body checks
  // both.
  for (const Drive& d : {usbStorage(), uas()}) {
    SCOPED_TRACE(d.driver);
    StandInDrive& drive = attachDrive(d, true);
    watchDownload(drive, d);

    EXPECT_EQ(runUnattended("NEW.BIN"), 1);
    EXPECT_EQ(readFile(dir.str() + "/drive.flash"), image);
    EXPECT_EQ(notices, std::vector<std::string>{raisedLine(d)});
    ASSERT_EQ(drive.commandsFor(vendorDownload), 1u);
    EXPECT_EQ(drive.requests.back().length, 524288u);
    // Read while the command was out: the raise has to come before the submission, and the
    // put-back checked on the next line after the answer.
    EXPECT_EQ(during, d.raised);
    EXPECT_EQ(FakeSysfs::read(setting(d)), d.before);
    // The next pass builds its own tree. A device left over from this one would be found as well
    // and break the check for exactly one drive in attachDrive.
    fs::remove_all(sys.root);
    notices.clear();
    machine.pc.display.stdoutText.clear();
  }
}

// Refused with nothing sent and nothing raised: without root today's advice;
// a hardware limit below the image says so.
TEST_F(LimitRaise, WithoutRootOrBelowTheHardwareLimitNothingIsSentOrRaised) {
  // The first case has room under the hardware ceiling (1024 KB for a 512 KB image) but is not
  // root. The other two are root, but their ceilings of 256 KB and 128 KB lie below the image, so
  // raising the setting could not help.
  struct Case {
    Drive drive;
    bool asRoot;
    unsigned hwKb;
    std::string tail;  // of the line after "nothing was sent. "
  } cases[] = {
      {usbStorage(), false, 1024,
       "To lift the limit, as root: echo 1024 > " + sys.root.string() +
           "/bus/scsi/devices/1:0:0:0/max_sectors (until the drive is unplugged)."},
      {uas(), true, 256,
       "The hardware limit itself (256 KB, " + sys.root.string() +
           "/block/sr0/queue/max_hw_sectors_kb) is below the image: no setting lets one command "
           "carry more; connect the drive to another controller."},
      {{"ahci", "block/sr0/queue/max_sectors_kb", "120", "512"},
       true,
       128,
       "To lift the limit, start Linux with the kernel parameter libata.force=max_sec_lba48 (for example in "
       "GRUB_CMDLINE_LINUX of /etc/default/grub, then update-grub and reboot). The hardware limit libata sets "
       "(128 KB, " +
           sys.root.string() + "/block/sr0/queue/max_hw_sectors_kb) is below the image."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive.driver);
    StandInDrive& drive = attachDrive(c.drive, c.asRoot, c.hwKb);

    EXPECT_EQ(runUnattended("NEW.BIN"), 2);
    // The limit quoted is 120 KB in each case: 240 sectors for usb-storage, 120 KB in the queue
    // for the others. Only the advice at the end differs.
    EXPECT_EQ(notices, std::vector<std::string>{"/dev/sg1 (sr0, usb 3-1): vendor download refused: the image (512 KB) "
                                                "is larger than one command to this drive may carry (120 KB); "
                                                "nothing was sent. " +
                                                c.tail});
    EXPECT_EQ(drive.submitted(vendorDownload), 0u);
    EXPECT_EQ(readFile(dir.str() + "/drive.flash"), before);
    EXPECT_EQ(FakeSysfs::read(setting(c.drive)), c.drive.before);
    fs::remove_all(sys.root);
    notices.clear();
  }
}

TEST_F(LimitRaise, ASettingThatCannotBeRaisedSendsNothing) {
  StandInDrive& drive = attachDrive(usbStorage(), true);
  // One entry for each write to a setting, in order. The first write is the raise, so the raise is
  // what fails here.
  drive.attributeErrnos = {EINVAL};

  EXPECT_EQ(runUnattended("NEW.BIN"), 2);
  EXPECT_EQ(notices, std::vector<std::string>{"/dev/sg1 (sr0, usb 3-1): vendor download: cannot raise " +
                                              setting(usbStorage()).string() +
                                              " from 240 to 1024 (Invalid argument); nothing was sent"});
  EXPECT_EQ(drive.submitted(vendorDownload), 0u);
  EXPECT_EQ(readFile(dir.str() + "/drive.flash"), before);
  EXPECT_EQ(FakeSysfs::read(setting(usbStorage())), "240");
}

TEST_F(LimitRaise, ASettingThatCannotBePutBackIsNamedWithTheWayToDoIt) {
  StandInDrive& drive = attachDrive(usbStorage(), true);
  // The zero lets the first write, the raise, succeed; EIO then fails the second, which puts the
  // value back.
  drive.attributeErrnos = {0, EIO};
  std::string path = setting(usbStorage()).string();

  // Still the exit code for success: the image is in the flash, and a limit left raised is
  // reported in a line without turning the download into a failure.
  EXPECT_EQ(runUnattended("NEW.BIN"), 1);
  // The outer parentheses are needed: without them the preprocessor would take the comma between
  // the two strings as one between macro arguments.
  EXPECT_EQ(notices, (std::vector<std::string>{raisedLine(usbStorage()),
                                               "/dev/sg1 (sr0, usb 3-1): could not put " + path +
                                                   " back to 240 (Input/output error); as root: echo 240 > " + path}));
  EXPECT_EQ(readFile(dir.str() + "/drive.flash"), image);
}

// The drive unplugged during the command took its setting with it: nothing
// is written back (no file made in its place), and no line about it.
TEST_F(LimitRaise, ADriveGoneBeforeTheRestoreLeavesNothingBehind) {
  StandInDrive& drive = attachDrive(usbStorage(), true);
  // Resolved before the run, since canonical() needs an existing path and the callback deletes it.
  // It also follows links, so what gets removed is the device's directory and not merely a link to
  // it.
  fs::path device = fs::canonical(sys.root / "bus/scsi/devices/1:0:0:0");
  watchDownload(drive, usbStorage(), [&] { fs::remove_all(device); });

  runUnattended("NEW.BIN");
  EXPECT_EQ(during, "1024");
  // Fails if the put-back had created the directory or the setting's file again.
  EXPECT_FALSE(fs::exists(device));
  EXPECT_EQ(notices, std::vector<std::string>{raisedLine(usbStorage())});
}

// A stop (a signal) that arrives while the drive takes the image waits for the
// command; the limit is put back before the program leaves (the endpoint
// still lives: only the device model can have put it back).
TEST_F(LimitRaise, AStopMidCommandLeavesAfterTheLimitIsPutBack) {
  StandInDrive& drive = attachDrive(usbStorage(), true);
  // A second drive that would be next in line. Its download count of 0 below shows that the stop
  // took effect after the first drive and was not merely noted.
  ide::CdrwConfig other = flashConfig(524288, "other.flash");
  machine.bus().attach(ide::secondaryMaster, std::make_unique<ide::CdrwDevice>(&machine.pc.clock, other));
  // Requested from inside the wait, while the first drive already has the image and the limit is
  // still raised.
  watchDownload(drive, usbStorage(), [&] { machine.pc.stops.request(); });

  // A stopped run ends with 2 although its one download succeeded; the text checked at the end
  // still counts that drive as flashed.
  EXPECT_EQ(runUnattended("NEW.BIN"), 2);
  EXPECT_EQ(machine.pc.stops.requests, 1);
  EXPECT_EQ(during, "1024");
  EXPECT_EQ(FakeSysfs::read(setting(usbStorage())), "240");
  EXPECT_EQ(readFile(dir.str() + "/drive.flash"), image);
  EXPECT_EQ(machine.cdrw(ide::secondaryMaster)->downloads(), 0u);
  EXPECT_NE(machine.pc.display.teletypeText.find("DOWNLOAD STOPPED !! 1 DRIVE(S) FLASHED"), std::string::npos);
}

TEST_F(PassthroughRun, MountedMediumIsRefusedBeforeAnyData) {
  StandInDrive& drive = attach(flashConfig());
  // The notice quotes this path twice, as the place of the mount and in the umount command it
  // suggests.
  drive.mounted = "/media/cdrom0";
  ASSERT_TRUE(ide::writeBytes(dir.str() + "/NEW.BIN", ide::makeBinaryRom(newFirmware, 7)));

  EXPECT_EQ(runUnattended("NEW.BIN"), 2);  // a download failed
  EXPECT_NE(output().find("FAIL or FLASH-ROM Not Support [51][03]"), std::string::npos) << output();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("mounted on /media/cdrom0; unmount it first (umount /media/cdrom0)"), std::string::npos);
  EXPECT_EQ(drive.commandsFor(vendorDownload), 0u);
}

// Failures of the kernel or the host adapter, before the command is sent and
// while its answer is awaited: a line, a failure Status, never success, and
// the command submitted once.
struct KernelFailure {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Zero here or in hostStatus means that this kind of failure is not planted.
  int writeErrno;
  uint16_t hostStatus;
  StandInDrive::Wait wait;
  // Whether the drive itself counts a download. It is true where the command went out and just the
  // answer was lost: the flash may then be written although the program reports a failure.
  bool reachesDrive;
  const char* line;
};

// GoogleTest finds this through the argument's namespace and prints the name instead of the bytes
// of the struct.
void PrintTo(const KernelFailure& c, std::ostream* os) { *os << c.name; }

// Starts from a default Wait and lets `set` change what the case needs. The parameter is a plain
// function pointer, so the lambdas passed in cannot capture anything.
StandInDrive::Wait waitWith(void (*set)(StandInDrive::Wait&)) {
  StandInDrive::Wait w;
  set(w);
  return w;
}

class KernelFailures : public PassthroughRun, public ::testing::WithParamInterface<KernelFailure> {};

TEST_P(KernelFailures, DownloadShowsALineAndFails) {
  const KernelFailure& c = GetParam();
  StandInDrive& drive = attach(flashConfig());
  if (c.writeErrno) drive.errnoFor[vendorDownload] = c.writeErrno;
  if (c.hostStatus) drive.hostStatusFor[vendorDownload] = c.hostStatus;
  drive.waitFor[vendorDownload] = c.wait;
  ASSERT_TRUE(ide::writeBytes(dir.str() + "/NEW.BIN", ide::makeBinaryRom(newFirmware, 7)));

  EXPECT_EQ(runUnattended("NEW.BIN"), 2);  // a download failed
  EXPECT_EQ(output(), "[Primary   Master] TALVERO CRW-4816A       1.00 FAIL or FLASH-ROM Not Support [51][03]\n");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], std::string("/dev/sg1 (sr0, ata1): vendor download failed: ") + c.line);
  // No failure is retried. A second submission after a lost answer could hand the image to a drive
  // that is still writing the first.
  EXPECT_EQ(drive.submitted(vendorDownload), 1u);
  // Polling is back on whatever happened.
  EXPECT_EQ(drive.pauses, drive.resumes);
  EXPECT_EQ(drive.drive().downloads(), c.reachesDrive ? 1u : 0u);
}

// The first two cases get an answer with a bad host status, the next three fail at the write, and
// the rest fail while the answer is awaited.
INSTANTIATE_TEST_SUITE_P(
    Errors, KernelFailures,
    ::testing::Values(
        KernelFailure{"HostError", 0, 0x07, {}, false, "host adapter error DID_ERROR (0x07)"},
        KernelFailure{"TimedOut", 0, 0x03, {}, false, "host adapter error DID_TIME_OUT (0x03)"},
        KernelFailure{"NoDevice", ENODEV, 0, {}, false, "not sent (write: No such device); the drive is gone"},
        KernelFailure{"NotPermitted",
                      EPERM,
                      0,
                      {},
                      false,
                      "not sent (write: Operation not permitted); the drive must be opened read-write"},
        KernelFailure{"RequestRefused", EINVAL, 0, {}, false, "not sent (write: Invalid argument)"},
        KernelFailure{"ReadFails", 0, 0, waitWith([](StandInDrive::Wait& w) { w.readErrno = EIO; }), true,
                      "sent, but no answer came back (read: Input/output error)"},
        KernelFailure{"ReadFindsTheDriveGone", 0, 0, waitWith([](StandInDrive::Wait& w) { w.readErrno = ENODEV; }),
                      true, "sent, but no answer came back (read: No such device); the drive is gone"},
        KernelFailure{"PollFails", 0, 0, waitWith([](StandInDrive::Wait& w) { w.pollErrno = ENOMEM; }), true,
                      "sent, but no answer came back (poll: Cannot allocate memory)"},
        KernelFailure{"DriveGoesAwayAndTheKernelFailsTheCommand", 0, 0x07, waitWith([](StandInDrive::Wait& w) {
                        // The drive reports that it is going, but the kernel still completes the
                        // command 150 ms later. The wait has to go on past the first sign and show
                        // the host status from that answer.
                        w.goingAway = true;
                        w.answerAfterMs = 150;
                      }),
                      false, "host adapter error DID_ERROR (0x07)"},
        KernelFailure{"DriveGoesAwayWithoutAnAnswer", 0, 0, waitWith([](StandInDrive::Wait& w) {
                        // The same sign with no answer to follow: here the wait must end by itself
                        // and say that the drive went away.
                        w.goingAway = true;
                        w.neverAnswers = true;
                      }),
                      true, "sent, but no answer came back (the drive went away); the drive is gone"},
        KernelFailure{"NoAnswerLongAfterTheTimeout", 0, 0,
                      waitWith([](StandInDrive::Wait& w) { w.neverAnswers = true; }), true,
                      "sent, but no answer came back (none 120 s past its 900 s timeout)"}),
    [](const ::testing::TestParamInfo<KernelFailure>& info) { return info.param.name; });

TEST_F(PassthroughRun, InterruptedWaitsAreWaitedAgainAndTheDownloadIsSubmittedOnce) {
  StandInDrive& drive = attach(flashConfig());
  StandInDrive::Wait& wait = drive.waitFor[vendorDownload];
  wait.interruptedPolls = 3;
  wait.interruptedReads = 2;
  wait.answerAfterMs = 4000;  // the drive reprograms its flash meanwhile
  auto image = ide::makeBinaryRom(newFirmware, 7);
  ASSERT_TRUE(ide::writeBytes(dir.str() + "/NEW.BIN", image));

  EXPECT_EQ(runUnattended("NEW.BIN"), 1);
  EXPECT_EQ(output(), "[Primary   Master] TALVERO CRW-4816A       1.00 OK\n");
  EXPECT_TRUE(notices.empty()) << notices.front();
  EXPECT_EQ(readFile(dir.str() + "/drive.flash"), image);
  EXPECT_EQ(wait.interruptedPolls, 0);
  EXPECT_EQ(wait.interruptedReads, 0);
  EXPECT_EQ(drive.submitted(vendorDownload), 1u);
  EXPECT_EQ(drive.drive().downloads(), 1u);
  for (const auto& r : drive.requests) {
    EXPECT_TRUE(r.signalsHeld) << int(r.opcode);
    EXPECT_FALSE(r.byIoctl);
  }
}

TEST_F(PassthroughRun, DriveThatAsksForMoreThanTheImageEndsInAHostErrorNotSuccess) {
  ide::CdrwConfig config = flashConfig();
  // The drive wants more bytes than the command was given. It does not count a finished download,
  // and the adapter error has to come out as a failure.
  config.fault = ide::CdrwFault::overAsk;
  StandInDrive& drive = attach(config);
  ASSERT_TRUE(ide::writeBytes(dir.str() + "/NEW.BIN", ide::makeBinaryRom(newFirmware, 7)));

  EXPECT_EQ(runUnattended("NEW.BIN"), 2);  // a download failed
  EXPECT_NE(output().find("FAIL or FLASH-ROM Not Support [51][03]"), std::string::npos) << output();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("host adapter error DID_ERROR"), std::string::npos) << notices[0];
  EXPECT_EQ(drive.drive().downloads(), 0u);
}

TEST_F(PassthroughRun, DriveRefusingTheImageAfterItsDataIsACheckCondition) {
  StandInDrive& drive = attach(flashConfig());
  // The loader checks the product only; the drive checks the vendor too.
  ASSERT_TRUE(ide::writeBytes(dir.str() + "/NEW.BIN", ide::makeBinaryRom({"OTHERCO ", "CRW-4816A", "1.10"}, 7)));

  EXPECT_EQ(runUnattended("NEW.BIN"), 2);  // a download failed
  EXPECT_EQ(output(), "[Primary   Master] TALVERO CRW-4816A       1.00 FAIL or FLASH-ROM Not Support [51][03]\n");
  // The sense key sits in the upper four bits and the abort bit is 0x04, so ILLEGAL REQUEST, key
  // 5, gives 0x54.
  EXPECT_EQ(machine.bus().in8(0x1F1), 0x54);  // ILLEGAL REQUEST, aborted
  // The drive counts the download because it took the whole image; it refused afterwards and left
  // the flash empty. As this is the drive's own answer and not a kernel failure, no notice is
  // expected.
  EXPECT_EQ(drive.drive().downloads(), 1u);
  EXPECT_TRUE(drive.drive().flash().empty());
  EXPECT_TRUE(notices.empty());
}

TEST_F(PassthroughRun, StartUpShowsTheSignatureAndTheDrivesOwnInquiry) {
  attach(flashConfig());
  // Without arguments the program waits for keys, and the run ends when the script has none left.
  // That is the normal end of this test.
  EXPECT_EQ(machine.runProgram({}), SimTestMachine::keysExhausted);
  auto lines = machine.pc.display.teletypeLines();
  ASSERT_GE(lines.size(), 8u);
  std::string all;
  // Joined with newlines so that the search below can include the line end and prove that nothing
  // follows the revision.
  for (const auto& l : lines) all += l + "\n";
  // EB and 14 are the high and low cylinder registers of a packet device's signature, the same
  // pair that the device reset test reads from registers 5 and 4.
  EXPECT_NE(all.find("[00][EB][14] Primary   Master OK : TALVERO CRW-4816A       1.00\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Found 1 Drive(s)"), std::string::npos) << all;
}

// Single commands at the register level, through the protocol steps of a host.
class PassthroughRegisters : public ::testing::Test {
 protected:
  void SetUp() override { attach(StandInDrive::defaultInfo()); }
  // Can be called again within a test: `standIn` then points to the new drive, whose list of
  // requests is empty.
  void attach(const onlinux::DriveInfo& info) {
    auto drive = std::make_unique<StandInDrive>(ide::CdrwConfig{}, info);
    standIn = drive.get();
    passthrough::DeviceOptions options;
    // Asked through a callback instead of copied here, so a test can change `imageBytes` after
    // attaching and the next download sees the new value.
    options.downloadLength = [this] { return imageBytes; };
    options.notice = [this](const std::string& line) { notices.push_back(line); };
    bus.attach(ide::primaryMaster, std::make_unique<passthrough::PassthroughDevice>(&clock, std::move(drive), options));
  }
  // Declared ahead of the bus and the host: the host is built from both, and the attached device
  // keeps a pointer to the clock, which is therefore destroyed after the bus.
  VirtualClock clock;
  ide::IdeBus bus;
  Host host{bus, clock};
  StandInDrive* standIn = nullptr;
  uint32_t imageBytes = 0;
  std::vector<std::string> notices;
};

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
  // The text starts after the eight header bytes: 8 for the vendor, 16 for the product and 4 for
  // the revision make up the remaining 28 of 36.
  EXPECT_EQ(std::string(r.dataIn.begin() + 8, r.dataIn.end()), "TALVERO CRW-4816A       1.00");
  // One data block with interrupt reason 2, data towards the host. The final reason, 3, marks the
  // end of the command.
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

TEST_F(PassthroughRegisters, DownloadWithoutAFittingImageLengthIsRefusedHere) {
  const uint8_t download[12] = {0xFF, 0, 0x01, 1, 0, 0, 0, 0, 0, 0xE0, 0, 0};
  struct Case {
    uint32_t imageBytes;
    const char* says;
  };
  // Zero stands for no loaded image; 600000 bytes exceed the 524288 a download can carry. Both are
  // refused by the device model, with the same registers a refusing drive would give.
  for (const Case& c : {Case{0, "vendor download refused: no loaded image to take its length from; nothing was sent"},
                        Case{600000,
                             "vendor download refused: the loaded image (600000 bytes) is larger than a "
                             "download carries (512 KB); nothing was sent"}}) {
    SCOPED_TRACE(c.imageBytes);
    imageBytes = c.imageBytes;
    notices.clear();
    CommandResult refused = host.packet(0x1F0, 0x00, download, 0xFFFF);
    EXPECT_TRUE(refused.blocks.empty());
    EXPECT_EQ(refused.status, 0x51);
    EXPECT_EQ(refused.error, 0x54);
    EXPECT_EQ(refused.reason, 3);
    EXPECT_EQ(notices, std::vector<std::string>{std::string("/dev/sg1 (sr0, ata1): ") + c.says});
  }
  EXPECT_TRUE(standIn->requests.empty());
}

TEST_F(PassthroughRegisters, CheckConditionPutsTheSenseKeyInTheErrorRegister) {
  // INQUIRY of vital product data, which the drive refuses: ILLEGAL REQUEST.
  const uint8_t vpdInquiry[12] = {0x12, 0x01, 0x80, 0, 36, 0, 0, 0, 0, 0, 0, 0};
  CommandResult r = host.packet(0x1F0, 0x00, vpdInquiry, 0x7FFF);
  EXPECT_TRUE(r.dataIn.empty());
  EXPECT_EQ(r.status, 0x51);
  EXPECT_EQ(r.error, 0x54);
  EXPECT_EQ(r.reason, 3);
  EXPECT_EQ(standIn->requests.size(), 1u);  // the sense came with it, as from the kernel
  EXPECT_TRUE(notices.empty());
}

TEST_F(PassthroughRegisters, OtherPacketsAreRefusedWithoutReachingTheDrive) {
  // These include REQUEST SENSE and WRITE BUFFER, the standard way to load firmware: harmless or
  // not, a packet outside the short list gets ILLEGAL REQUEST and one notice.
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
  // Key 0xB, ABORTED COMMAND, with the abort bit. A host can thus tell a failure on the way to the
  // drive from a refusal, which gives 0x54.
  EXPECT_EQ(r.error, 0xB4);
  EXPECT_EQ(r.reason, 3);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "/dev/sg1 (sr0, ata1): INQUIRY failed: not sent (write: No such device); the drive is gone");
}

TEST_F(PassthroughRegisters, AfterAnAnswerIsLostNothingMoreIsSentToTheDrive) {
  standIn->waitFor[0x00].neverAnswers = true;
  CommandResult lost = host.packet(0x1F0, 0x00, testUnitReadyCdb, 0xFFFF);
  EXPECT_EQ(lost.status, 0x51);
  EXPECT_EQ(lost.error, 0xB4);
  standIn->waitFor[0x00].neverAnswers = false;
  CommandResult next = host.packet(0x1F0, 0x00, testUnitReadyCdb, 0xFFFF);
  EXPECT_EQ(next.status, 0x51);
  EXPECT_EQ(next.error, 0xB4);
  EXPECT_EQ(standIn->submitted(0x00), 1u);
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "/dev/sg1 (sr0, ata1): TEST UNIT READY failed: sent, but no answer came back (none 120 s "
                         "past its 20 s timeout)",
                         "/dev/sg1 (sr0, ata1): TEST UNIT READY failed: not sent: an earlier command to this drive "
                         "never answered, and the drive may still be running it"}));
}

// A signal sent while a command is in flight waits, and reaches its handler
// once the answer is in, with the signal mask as it was before the command.
// /dev/sgN goes through write, poll and read; /dev/srN through SG_IO.
volatile sig_atomic_t usr1Caught = 0;

TEST_F(PassthroughRegisters, SignalsWaitForTheAnswerAndArriveAfterIt) {
  onlinux::DriveInfo blockNode = StandInDrive::defaultInfo();
  blockNode.node = "/dev/sr0";
  blockNode.blockNode = true;
  struct sigaction catcher {
  }, before{};
  catcher.sa_handler = [](int) { usr1Caught = usr1Caught + 1; };
  sigaction(SIGUSR1, &catcher, &before);
  sigset_t usr2, maskBefore, maskAfter;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  // Blocked beforehand on purpose: after the command SIGUSR2 must still be blocked and SIGUSR1
  // not, which shows that the old mask was put back and not simply cleared.
  pthread_sigmask(SIG_BLOCK, &usr2, &maskBefore);

  for (bool block : {false, true}) {
    SCOPED_TRACE(block ? "/dev/sr0" : "/dev/sg1");
    if (block) attach(blockNode);
    usr1Caught = 0;
    // Starts at -1 so that a callback that never ran cannot pass for one that saw no signal.
    int caughtDuring = -1;
    StandInDrive::Wait& wait = standIn->waitFor[0x00];
    wait.interruptedPolls = 1;
    wait.duringWait = [&] {
      // While the signal is held, raise() just leaves it pending. Were it not held, the handler
      // would run before raise() returns and the next line would store 1 instead of 0.
      raise(SIGUSR1);
      caughtDuring = usr1Caught;
    };
    CommandResult r = host.packet(0x1F0, 0x00, testUnitReadyCdb, 0xFFFF);
    EXPECT_EQ(r.status, 0x50);
    EXPECT_EQ(caughtDuring, 0);
    EXPECT_EQ(usr1Caught, 1);
    // With a null set this call changes nothing and merely reads the current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &maskAfter);
    EXPECT_TRUE(sigismember(&maskAfter, SIGUSR2));
    EXPECT_FALSE(sigismember(&maskAfter, SIGUSR1));
    EXPECT_FALSE(sigismember(&maskAfter, SIGWINCH));
    ASSERT_EQ(standIn->requests.size(), 1u);
    EXPECT_TRUE(standIn->requests[0].signalsHeld);
    EXPECT_EQ(standIn->requests[0].byIoctl, block);
    // SG_IO returns the answer in the same call, so the block node needs no read; the sg node
    // needs exactly one, despite the interrupted poll.
    EXPECT_EQ(standIn->reads, block ? 0 : 1);
  }
  // The mask and the handler belong to the process and would otherwise carry over into the tests
  // that run after this one.
  pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
  sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace
