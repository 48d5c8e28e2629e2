// The drive models seen from the register side.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/ide/machinefile.h"
#include "host/ide/protocolhost.h"
#include "host/ide/romimage.h"

namespace {

// Base ports of the two IDE channels. The Host helpers add a register number to them: 7 is Status
// when read and Command when written, 6 selects the device, 5 and 4 hold the high and low byte of
// the byte count, 2 is the interrupt reason and 1 the error.
constexpr uint16_t P = 0x1F0, S = 0x170;
// The device bit of register 6, so a selected slave reads back there as 0xA0 | 0x10 = 0xB0.
constexpr uint8_t master = 0x00, slave = 0x10;

// Vendor and product are padded with blanks to the 8 and 16 bytes of their INQUIRY fields. The
// revision differs from the 1.00 a fresh simulated writer reports, so an INQUIRY tells whether the
// old or the flashed firmware is running.
const ide::DeviceIdentity talvero{"TALVERO ", "CRW-4816A       ", "1.10"};

// A file that does not exist gives an empty vector, which then fails the comparison with the
// expected image.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The caller makes sure that from + n lies within bytes; nothing is checked here.
std::string text(const std::vector<uint8_t>& bytes, size_t from, size_t n) {
  return std::string(bytes.begin() + from, bytes.begin() + from + n);
}

// Builds the 12-byte vendor packet that announces a firmware image. The size goes into bytes 8 to
// 10, high byte first: 57344 is 0xE000 and becomes 00 E0 00. With the default of 0 the packet
// states no size, which a drive with the standard 524288-byte flash accepts.
std::vector<uint8_t> downloadCdb(uint32_t sizeField = 0) {
  return {0xFF, 0, 0x01, 0x01, 0, 0, 0, 0, uint8_t(sizeField >> 16), uint8_t(sizeField >> 8), uint8_t(sizeField), 0};
}

// Turns a machine description into a bus and a Host that works its registers, both on one virtual
// clock, so that time passes without real waiting and a test can stop just before a deadline.
// Flash files named in a description land in the test's own temporary folder.
class Drives : public ::testing::Test {
 protected:
  // May be called again within a test: the flash files stay in dir while bus and devices are new,
  // which counts as another boot as long as no boot ID is set. The host is renewed along with the
  // bus it was given. A failed ASSERT leaves only this function, so bus may still be null
  // afterwards.
  void build(const std::string& description) {
    std::string error;
    ASSERT_TRUE(ide::parseMachineDescription(description, dir.str(), "test", desc, error)) << error;
    bus = ide::buildIdeBus(desc, &clock);
    host = std::make_unique<Host>(*bus, clock);
  }
  // The revision is bytes 32 to 35 of the 36-byte INQUIRY answer. A shorter answer gives an empty
  // string, so a failed command shows up as a wrong revision and not as a read past the end.
  std::string inquiryRevision(uint16_t base, uint8_t bit) {
    CommandResult r = host->packet(base, bit, inquiryCdb, 0x7FFF);
    return r.dataIn.size() == 36 ? text(r.dataIn, 32, 4) : "";
  }
  CommandResult download(uint16_t base, uint8_t bit, const std::vector<uint8_t>& image, uint32_t sizeField = 0,
                         uint16_t limit = 0xFFFF) {
    auto cdb = downloadCdb(sizeField);
    return host->packet(base, bit, cdb.data(), limit, &image);
  }
  // Every test also checks that its port accesses stayed within the IDE registers. The bus is null
  // when the description did not parse.
  void TearDown() override {
    if (bus) {
      EXPECT_TRUE(bus->badAccesses().empty());
    }
  }

  // Members are destroyed from the last to the first: the host before its bus, the bus before the
  // clock whose address its devices were given, and the folder with the flash files at the end.
  TempDir dir;
  VirtualClock clock;
  ide::MachineDescription desc;
  std::unique_ptr<ide::IdeBus> bus;
  std::unique_ptr<Host> host;
};

// One position of each kind, so a test can compare them on one machine. The slave on the primary
// channel has another vendor's name and must not accept the download.
const char* fourKinds = R"(
primary-master   cdrw  flash=pm.flash
primary-slave    cdrom vendor="OTHERCO " product="DVD-ROM 16X" revision="2.10"
secondary-master disk
secondary-slave  empty
)";

// DEVICE RESET is for packet devices, which answer with the signature 14h/EBh in the byte count
// registers. That is how a host tells them from a disk, which aborts the command and leaves zeros
// there.
TEST_F(Drives, ResetSignaturePerDeviceKind) {
  build(fourKinds);
  struct Case {
    uint16_t base;
    uint8_t bit;
    uint8_t status, countHigh, countLow;
  } cases[] = {
      {P, master, 0x00, 0xEB, 0x14},  // ATAPI: signature, DRDY clear
      {P, slave, 0x00, 0xEB, 0x14},
      {S, master, 0x51, 0x00, 0x00},  // disk aborts DEVICE RESET
      {S, slave, 0xFF, 0xFF, 0xFF},   // nothing there
  };
  for (const Case& c : cases) {
    // The sum is different for each position, for example 496 for the primary master and 512 for
    // the primary slave, so a failure can be matched to its case.
    SCOPED_TRACE(c.base + c.bit);
    host->deviceReset(c.base, c.bit);
    EXPECT_EQ(host->in(c.base, 7), c.status);
    EXPECT_EQ(host->in(c.base, 5), c.countHigh);
    EXPECT_EQ(host->in(c.base, 4), c.countLow);
  }
  // The loop ended with the empty slave selected. The error register belongs to the selected
  // device, so the disk has to be selected again to see why it aborted.
  host->select(S, master);
  EXPECT_EQ(host->in(S, 1), 0x04);  // ABRT
}

TEST_F(Drives, ResetKeepsDeviceBusyForAWhile) {
  build(fourKinds);
  host->select(P, master);
  // The command is written by hand because deviceReset comes back only when the device is ready,
  // as the test above relies on.
  host->out(P, 7, 0x08);
  EXPECT_EQ(host->in(P, 7), 0x80);
  // One millisecond before the end the device is still busy, at the full time it is not. This
  // works only while register reads leave the virtual clock alone.
  clock.advance(ide::resetBusyMs - 1);
  EXPECT_EQ(host->in(P, 7), 0x80);
  clock.advance(1);
  EXPECT_EQ(host->in(P, 7), 0x00);
  EXPECT_EQ(host->in(0x3F6, 0), 0x00);  // Alternate Status
}

TEST_F(Drives, TaskFileWritesReachBothDevicesOfAChannel) {
  build(fourKinds);
  host->select(P, master);
  // Written with the master selected, read back with the slave selected: both devices on a cable
  // take the byte count writes, and the device bit decides only who answers.
  host->out(P, 4, 0x34);
  host->out(P, 5, 0x12);
  host->select(P, slave);
  EXPECT_EQ(host->in(P, 4), 0x34);
  EXPECT_EQ(host->in(P, 5), 0x12);
  EXPECT_EQ(host->in(P, 6), 0xB0);
}

TEST_F(Drives, SoftwareResetThroughDeviceControl) {
  build(fourKinds);
  host->select(P, master);
  // Clears the low count byte first, so that the 0x14 read below can only come from the reset.
  host->out(P, 4, 0);
  // The bus takes full port addresses, unlike the Host with its base and register. The reset bit
  // has to be set and then cleared again; the signature is read once BSY has gone.
  bus->out8(0x3F6, 0x0C);  // SRST
  bus->out8(0x3F6, 0x08);
  EXPECT_TRUE(host->waitNotBusy(P));
  EXPECT_EQ(host->in(P, 4), 0x14);
  EXPECT_EQ(host->in(P, 5), 0xEB);
}

// The drive cuts its data into blocks no longer than the byte count the host allows. With a limit
// of 16, the 36 bytes come as 16, 16 and 4; only the last block may have an odd count, as in the
// 35-byte case. An allocation of 0 goes straight to the completion status. Each expected block is
// a pair of interrupt reason and count, and reason 2 means data to the host.
TEST_F(Drives, InquiryBlocksStayWithinTheHostLimit) {
  build(fourKinds);
  struct Case {
    uint8_t allocation;
    uint16_t limit;
    std::vector<Block> blocks;
  } cases[] = {
      {36, 0x7FFF, {{2, 36}}},
      {36, 16, {{2, 16}, {2, 16}, {2, 4}}},
      {36, 15, {{2, 14}, {2, 14}, {2, 8}}},  // odd limit: whole words while more follows
      {20, 0x7FFF, {{2, 20}}},
      {35, 0x7FFF, {{2, 35}}},
      {0, 0x7FFF, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "allocation " << int(c.allocation) << " limit " << c.limit);
    // Byte 4 of the INQUIRY packet is the allocation length, the most the host will take.
    uint8_t cdb[12] = {0x12, 0, 0, 0, c.allocation};
    CommandResult r = host->packet(P, slave, cdb, c.limit);
    EXPECT_TRUE(r.packetAsked);
    EXPECT_EQ(r.blocks, c.blocks);
    ASSERT_EQ(r.dataIn.size(), c.allocation);
    if (c.allocation == 36) {
      EXPECT_EQ(r.dataIn[0], 0x05);
      // Vendor, product and revision follow each other as 8 + 16 + 4 bytes. The description gave a
      // product of 11 characters, so five blanks fill it up.
      EXPECT_EQ(text(r.dataIn, 8, 28), "OTHERCO DVD-ROM 16X     2.10");
    }
    EXPECT_EQ(r.status, 0x50);
    // Reason 3 has both the command and the to-host bit set, which marks the end of the command;
    // status 0x50 is ready without error or data request.
    EXPECT_EQ(r.reason, 3);
  }
}

// Steps through one INQUIRY by hand, since Host::packet waits between the phases and would hide
// the busy spells that are checked here.
TEST_F(Drives, PacketPhasesAsARealDrive) {
  build(fourKinds);
  host->select(P, master);
  host->waitNotBusy(P);
  // The byte count limit must be in place before the PACKET command: 0xFF low and 0x7F high allow
  // 32767 bytes per block.
  host->out(P, 4, 0xFF);
  host->out(P, 5, 0x7F);
  host->out(P, 7, 0xA0);
  EXPECT_EQ(host->in(P, 7), 0x80);  // BSY before it asks for the packet
  host->waitNotBusy(P);
  // 0x58 is 0x50 plus the data request bit. Reason 1 says that the drive wants the packet, not
  // data.
  EXPECT_EQ(host->in(P, 7), 0x58);
  EXPECT_EQ(host->in(P, 2), 1);
  // Six words make the 12-byte packet, low byte first: word 0 carries opcode 12h in byte 0, word 2
  // puts the allocation length 24h = 36 in byte 4.
  for (int k = 0; k < 6; ++k) bus->out16(P, k == 0 ? 0x0012 : k == 2 ? 0x0024 : 0);
  EXPECT_EQ(host->in(P, 7), 0x80);  // decoding the packet
  host->waitNotBusy(P);
  EXPECT_EQ(host->in(P, 7), 0x58);
  EXPECT_EQ(host->in(P, 2), 2);
  EXPECT_EQ(host->in(P, 4), 36);
  EXPECT_EQ(host->in(P, 5), 0);
  // 18 words take all 36 bytes. Reading the last one ends the data phase, and the drive is busy
  // again before it shows its final status.
  for (int k = 0; k < 18; ++k) bus->in16(P);
  EXPECT_EQ(host->in(P, 7), 0x80);
  host->waitNotBusy(P);
  EXPECT_EQ(host->in(P, 7), 0x50);
  EXPECT_EQ(host->in(P, 2), 3);
}

// With nothing to transfer, the drive goes from the packet straight to the completion status, on
// the writer and on the plain CD-ROM alike.
TEST_F(Drives, TestUnitReadyHasNoDataPhase) {
  build(fourKinds);
  for (uint8_t bit : {master, slave}) {
    CommandResult r = host->packet(P, bit, testUnitReadyCdb, 0xFFFF);
    EXPECT_TRUE(r.packetAsked);
    EXPECT_TRUE(r.blocks.empty());
    EXPECT_EQ(r.status, 0x50);
    EXPECT_EQ(r.reason, 3);
  }
}

TEST_F(Drives, OtherVendorRefusesTheDownloadWithSense) {
  build(fourKinds);
  auto image = ide::makeBinaryRom(talvero, 1);
  CommandResult r = download(P, slave, image);
  EXPECT_TRUE(r.blocks.empty());
  EXPECT_EQ(r.status, 0x51);
  EXPECT_EQ(r.reason, 3);
  // The sense key is in the upper half of the error register and the abort bit is 4: 5 << 4 | 4 =
  // 0x54.
  EXPECT_EQ(r.error, 0x54);  // ILLEGAL REQUEST, ABRT
  // REQUEST SENSE fetches the details of the refusal: the key in byte 2 and the additional code in
  // byte 12. It is the next command to this drive, so the sense data still belongs to the
  // download.
  uint8_t senseCdb[12] = {0x03, 0, 0, 0, 18};
  CommandResult sense = host->packet(P, slave, senseCdb, 0xFFFF);
  ASSERT_EQ(sense.dataIn.size(), 18u);
  EXPECT_EQ(sense.dataIn[2], 0x05);
  EXPECT_EQ(sense.dataIn[12], 0x20);  // invalid operation code
  EXPECT_EQ(sense.status, 0x50);
}

TEST_F(Drives, DownloadWritesTheFlashAndChangesTheRevision) {
  build(fourKinds);
  auto image = ide::makeBinaryRom(talvero, 7);
  EXPECT_EQ(inquiryRevision(P, master), "1.00");
  CommandResult r = download(P, master, image);
  // 16 blocks of 32768 bytes make the 524288 bytes of the flash. The host would allow 65535, so
  // the block size is the drive's own choice. Reason 0 means data from the host.
  EXPECT_EQ(r.blocks, std::vector<Block>(16, Block{0, 32768}));
  EXPECT_EQ(r.status, 0x50);
  EXPECT_EQ(r.reason, 3);
  EXPECT_EQ(readFile(dir.str() + "/pm.flash"), image);
  EXPECT_EQ(inquiryRevision(P, master), "1.00");  // the new firmware runs from the next boot

  // A later session on the same machine reads the flash back: a new boot.
  bus = ide::buildIdeBus(desc, &clock);
  host = std::make_unique<Host>(*bus, clock);
  EXPECT_EQ(inquiryRevision(P, master), "1.10");
}

// When a flash takes: in the boot that flashed it the old revision, also
// in a later session; from the next boot on the image's; never with
// takes=never.
TEST_F(Drives, TheNewRevisionFromTheNextBootOn) {
  auto image = ide::makeBinaryRom(talvero, 7);
  struct Case {
    const char* takes;
    const char* sameBoot;
    const char* nextBoot;
  } cases[] = {{"", "1.00", "1.10"}, {" takes=restart", "1.00", "1.10"}, {" takes=never", "1.00", "1.00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.takes);
    // Without this a case would start with the image the previous case flashed.
    std::filesystem::remove(dir.path() / "pm.flash");
    // Starts the simulator once more on the same flash file. The boot ID is set in the parsed
    // description, so the bus that build made is replaced by one whose devices know the boot.
    auto session = [&](const std::string& boot) {
      build(std::string("primary-master cdrw flash=pm.flash") + c.takes + "\n");
      desc.positions[0].config.boot = boot;
      bus = ide::buildIdeBus(desc, &clock);
      host = std::make_unique<Host>(*bus, clock);
    };
    session("one");
    ASSERT_EQ(download(P, master, image).status, 0x50);
    EXPECT_EQ(inquiryRevision(P, master), "1.00");
    session("one");
    EXPECT_EQ(inquiryRevision(P, master), c.sameBoot);
    session("two");
    EXPECT_EQ(inquiryRevision(P, master), c.nextBoot);
  }
}

// A new flash image reaches the file whole or not at all: a full disk, a
// read-only file or a missing folder leaves the old contents (and no
// temporary file), the download fails, and the line says the system's reason.
// A written file keeps its permissions.
TEST_F(Drives, AFlashFileIsReplacedWholeOrKeepsItsOldContents) {
  const struct {
    const char* name;
    const char* flash;
    const char* reason;  // nullptr: written
    mode_t mode;
    rlim_t fileLimit;  // 0: none; else the disk is "full" past this size
  } cases[] = {
      {"writable", "ok.flash", nullptr, 0640, 0},
      {"missing folder", "gone/pm.flash", "No such file or directory", 0644, 0},
      {"read-only file", "ro.flash", "Permission denied", 0444, 0},
      {"full disk", "full.flash", "File too large", 0644, 65536},
  };
  // The old image carries 1.00 as well, so the revision a drive reports after a failed flash is
  // the same with or without a flash file.
  auto old = ide::makeBinaryRom({"TALVERO ", "CRW-4816A       ", "1.00"}, 1);
  auto image = ide::makeBinaryRom(talvero, 7);
  for (const auto& c : cases) {
    // Permission bits do not stop root, so this case could not fail as it has to.
    if (c.mode == 0444 && geteuid() == 0) {
      std::printf("[ skipped  ] %s: root may write any file\n", c.name);
      continue;
    }
    std::string path = dir.str() + "/" + c.flash;
    // A name with a slash points into a folder that is not created, so there is no old file to
    // prepare or compare.
    bool folderExists = std::string(c.flash).find('/') == std::string::npos;
    if (folderExists) {
      dir.write(c.flash, old);
      // Sets the exact mode whatever the umask made of it. 0640 is not what a new file usually
      // gets, so a replacement that loses the permissions is noticed.
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    std::string error;
    // Drops the previous case's notice, which refers to that case's lines.
    desc = ide::MachineDescription{};
    ASSERT_TRUE(ide::parseMachineDescription(std::string("primary-master cdrw flash=") + c.flash + "\n", dir.str(),
                                             "test", desc, error));
    std::vector<std::string> lines;
    // Set before the bus is built, because the drive is made from this configuration.
    desc.positions[0].config.notice = [&](const std::string& line) { lines.push_back(line); };
    bus = ide::buildIdeBus(desc, &clock);
    host = std::make_unique<Host>(*bus, clock);

    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with "File too large", as the drive is meant to report.
    sighandler_t xfsz = signal(SIGXFSZ, SIG_IGN);
    if (c.fileLimit) {
      // Only the soft limit goes down. An ordinary process cannot raise a lowered hard limit
      // again.
      struct rlimit small = {c.fileLimit, before.rlim_max};
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    CommandResult r = download(P, master, image);
    // Put back right after the download: the limit holds for the whole process, and the checks and
    // later cases write files too.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, xfsz);

    struct stat st;
    if (!c.reason) {
      EXPECT_EQ(r.status, 0x50) << c.name;
      EXPECT_EQ(readFile(path), image) << c.name;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
      EXPECT_TRUE(lines.empty()) << c.name;
    } else {
      EXPECT_EQ(r.status, 0x51) << c.name;
      if (folderExists) {
        EXPECT_EQ(readFile(path), old) << c.name << ": the old contents are gone";
      }
      EXPECT_EQ(inquiryRevision(P, master), "1.00") << c.name;
      ASSERT_EQ(lines.size(), 1u) << c.name;
      EXPECT_EQ(lines[0],
                "simulated drive: flash file " + path + " not written (" + c.reason + "); it keeps its old contents");
    }
    if (folderExists) {
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        // Whatever starts with the flash file's name and a dot counts as left over, except the
        // lock file: full.flash.new would fail, full.flash.lock and full.flash itself pass.
        bool temporary = name.rfind(std::string(c.flash) + ".", 0) == 0 && name != std::string(c.flash) + ".lock";
        EXPECT_FALSE(temporary) << c.name << ": a temporary file was left: " << entry.path();
      }
    }
  }
}

// Someone who may write the flash file's folder plants a link where a fixed
// temporary name would be: the flash goes to the flash file, the link's
// target keeps its bytes.
TEST_F(Drives, APlantedLinkBesideTheFlashFileIsNeverWrittenThrough) {
  std::string victim = dir.write("victim", std::string("precious"));
  build("primary-master cdrw flash=f.bin\n");
  std::string path = dir.str() + "/f.bin";
  // The name f.bin.new is the one a simple "write, then rename" would use.
  ASSERT_EQ(symlink(victim.c_str(), (path + ".new").c_str()), 0);
  auto image = ide::makeBinaryRom(talvero, 4);
  EXPECT_EQ(download(P, master, image).status, 0x50);
  EXPECT_EQ(readFile(path), image);
  EXPECT_EQ(readFile(victim), std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
}

TEST_F(Drives, ProgrammingTimeKeepsBsyAfterTheLastWord) {
  // With block=65535 the whole 1024-byte image fits into one block, so a single data phase leads
  // straight into the programming time.
  build("primary-master cdrw busy=1500 block=65535 flash-size=1024 flash=f.bin\n");
  auto device = ide::makeBinaryRom(talvero, 3);
  // Takes the last 1024 bytes of a full-size image, as much as this flash holds.
  std::vector<uint8_t> image(device.end() - 1024, device.end());
  auto cdb = downloadCdb(1024);
  host->select(P, master);
  host->out(P, 4, 0xFF);
  host->out(P, 5, 0xFF);
  host->out(P, 7, 0xA0);
  host->waitNotBusy(P);
  // Two packet bytes per word, the first in the low half: FF 00 is sent as 0x00FF.
  for (int k = 0; k < 6; ++k) bus->out16(P, uint16_t(cdb[2 * k] | cdb[2 * k + 1] << 8));
  host->waitNotBusy(P);
  ASSERT_EQ(host->in(P, 7), 0x58);
  ASSERT_EQ(host->in(P, 2), 0);
  // Count high 4 and low 0 give 4 * 256 = 1024, the whole image in one block.
  ASSERT_EQ(host->in(P, 4) | host->in(P, 5) << 8, 1024);
  for (int i = 0; i < 1024; i += 2) bus->out16(P, uint16_t(image[i] | image[i + 1] << 8));
  // Programming time counts from the last data word. The clock stands still while registers are
  // accessed, so BSY must hold at 1499 ms and be gone at 1500.
  uint32_t start = clock.now();
  EXPECT_EQ(host->in(P, 7), 0x80);
  clock.set(start + 1499);
  EXPECT_EQ(host->in(P, 7), 0x80);
  clock.set(start + 1500);
  EXPECT_EQ(host->in(P, 7), 0x50);
  EXPECT_EQ(readFile(dir.str() + "/f.bin"), image);
}

// The model is in the image itself, so the drive takes all 16 blocks before it can refuse. It then
// reports an error and creates no flash file.
TEST_F(Drives, ImageForAnotherModelIsRefusedAfterTheDataPhase) {
  build(fourKinds);
  auto image = ide::makeBinaryRom({"TALVERO ", "CRW-2410B", "9.99"}, 7);
  CommandResult r = download(P, master, image);
  EXPECT_EQ(r.blocks.size(), 16u);
  EXPECT_EQ(r.status, 0x51);
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/pm.flash"));
  EXPECT_EQ(inquiryRevision(P, master), "1.00");
}

TEST_F(Drives, SmallFlashNeedsItsSizeInThePacket) {
  build("primary-master cdrw flash-size=57344 flash=small.flash\n");
  auto device = ide::makeDeviceImage(talvero, 1, ide::sizeCode56K, 5);
  auto payload = ide::deviceImagePayload(device);
  ASSERT_EQ(payload.size(), 57344u);

  // 61440 is not this drive's flash size, so the packet is refused before any data is asked for.
  CommandResult wrong = download(P, master, payload, 61440);
  EXPECT_TRUE(wrong.blocks.empty());
  EXPECT_EQ(wrong.status, 0x51);

  CommandResult r = download(P, master, payload, 57344);
  // 57344 bytes are one full block of 32768 and a rest of 24576.
  EXPECT_EQ(r.blocks, (std::vector<Block>{{0, 32768}, {0, 24576}}));
  EXPECT_EQ(r.status, 0x50);
  EXPECT_EQ(readFile(dir.str() + "/small.flash"), payload);
  build("primary-master cdrw flash-size=57344 flash=small.flash\n");  // the next boot
  EXPECT_EQ(inquiryRevision(P, master), "1.10");
}

TEST_F(Drives, DataOutBlocksFollowTheHostLimit) {
  build("secondary-slave cdrw\n");
  auto image = ide::makeBinaryRom(talvero, 9);
  // The odd limit 0x4001 is rounded down to whole words, 0x4000, which makes 32 blocks of 16384
  // bytes.
  CommandResult r = download(S, slave, image, 0, 0x4001);
  EXPECT_EQ(r.blocks, std::vector<Block>(32, Block{0, 0x4000}));
  EXPECT_EQ(r.status, 0x50);
  // No flash file is named here, so the contents are read from the device object itself.
  EXPECT_EQ(bus->deviceAs<ide::CdrwDevice>(ide::secondarySlave)->flash(), image);
}

TEST_F(Drives, DownloadPacketNeedsByteTwo) {
  build("primary-master cdrw\n");
  auto image = ide::makeBinaryRom(talvero, 9);
  // The right opcode alone is not enough: with 0x02 in byte 2, where a download has 0x01, the
  // drive refuses before any data.
  uint8_t cdb[12] = {0xFF, 0, 0x02};
  CommandResult r = host->packet(P, master, cdb, 0xFFFF, &image);
  EXPECT_TRUE(r.blocks.empty());
  EXPECT_EQ(r.status, 0x51);
}

// ---- Fault switches -----------------------------------------------------------

TEST_F(Drives, RefuseEndsWithErrorBeforeData) {
  build("primary-master cdrw fault=refuse\n");
  EXPECT_EQ(inquiryRevision(P, master), "1.00");  // still identifies itself
  CommandResult r = download(P, master, ide::makeBinaryRom(talvero, 1));
  EXPECT_TRUE(r.packetAsked);
  EXPECT_TRUE(r.blocks.empty());
  EXPECT_EQ(r.status, 0x51);
  EXPECT_EQ(r.reason, 3);
}

// Once it has the packet, the drive is gone from the bus: its registers read 0xFF, and a device
// reset does not bring it back.
TEST_F(Drives, SilentStopsAnsweringAfterThePacket) {
  build("primary-master cdrw fault=silent\nprimary-slave cdrom\n");
  CommandResult r = download(P, master, ide::makeBinaryRom(talvero, 1));
  EXPECT_TRUE(r.packetAsked);
  EXPECT_EQ(r.status, 0xFF);
  host->deviceReset(P, master);
  EXPECT_EQ(host->in(P, 7), 0xFF);
  EXPECT_EQ(host->in(P, 5), 0xFF);
  // The other device of the channel still answers.
  host->select(P, slave);
  // 0x00 is the idle status of a packet device that has had no command yet; an absent one would
  // read 0xFF.
  EXPECT_EQ(host->in(P, 7), 0x00);
}

TEST_F(Drives, StuckBusyNeverClears) {
  build("primary-master cdrw fault=stuck-busy\n");
  CommandResult r = download(P, master, ide::makeBinaryRom(talvero, 1));
  EXPECT_TRUE(r.packetAsked);
  EXPECT_EQ(r.status, 0x80);
  // Ten minutes of virtual time, the longest busy= a description accepts, so no ordinary
  // programming time explains the BSY. The reset that follows does not end it either.
  clock.advance(600000);
  EXPECT_EQ(host->in(P, 7), 0x80);
  host->out(P, 7, 0x08);
  clock.advance(1000);
  EXPECT_EQ(host->in(P, 7), 0x80);
}

TEST_F(Drives, OddBlocksStillDeliverTheImage) {
  build("primary-master cdrw fault=odd-blocks flash=odd.flash\n");
  auto image = ide::makeBinaryRom(talvero, 4);
  CommandResult r = download(P, master, image);
  uint32_t total = 0;
  for (const Block& b : r.blocks) {
    // The data port moves whole words, so a block of n odd bytes takes (n + 1) / 2 words and its
    // last byte is padding. The flash file matches the image only if that byte is dropped in each
    // block.
    EXPECT_EQ(b.count % 2, 1) << "block " << total;
    EXPECT_EQ(b.reason, 0);
    total += b.count;
  }
  EXPECT_EQ(total, image.size());
  EXPECT_EQ(r.status, 0x50);
  EXPECT_EQ(readFile(dir.str() + "/odd.flash"), image);
}

TEST_F(Drives, OverAskWantsMoreThanTheStoreAndKeepsTheFlash) {
  build("primary-master cdrw fault=over-ask flash=over.flash\n");
  auto image = ide::makeBinaryRom(talvero, 4);
  CommandResult r = download(P, master, image);
  uint32_t total = 0;
  for (const Block& b : r.blocks) total += b.count;
  // The drive asks for 65536 bytes beyond the 524288 of its flash, then ends with an error and
  // leaves no file behind.
  EXPECT_EQ(total, 524288u + 65536u);
  EXPECT_EQ(r.status, 0x51);
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/over.flash"));
}

// ---- Bus ------------------------------------------------------------------------

TEST(SimBus, AccessesOutsideTheIdePortsAreErrors) {
  ide::IdeBus bus;
  EXPECT_EQ(bus.in8(0x1F7), 0xFF);  // empty channel floats
  EXPECT_EQ(bus.in8(0x376), 0xFF);
  bus.out8(0x1F6, 0xA0);
  EXPECT_TRUE(bus.badAccesses().empty());
  EXPECT_EQ(bus.in8(0x1F8), 0xFF);
  bus.out8(0x3F7, 1);
  EXPECT_EQ(bus.in16(0x1F7), 0xFFFF);  // only Data is 16 bits wide
  // The mirror case of the line above: the data port is 16 bits wide, so a byte read of it is an
  // error.
  EXPECT_EQ(bus.in8(0x170), 0xFF);
  std::vector<std::string> bad;
  for (const auto& a : bus.badAccesses()) bad.push_back(ide::describe(a));
  EXPECT_EQ(bad, (std::vector<std::string>{"in8 1F8 FF", "out8 3F7 01", "in16 1F7 FFFF", "in8 170 FF"}));
}

TEST(SimBus, RecordsRegisterAccessesWhenAsked) {
  VirtualClock clock;
  ide::IdeBus bus;
  bus.attach(ide::secondaryMaster, std::make_unique<ide::DiskDevice>(&clock));
  // Selected before recording starts, so it does not show up in the trace; nor does the status
  // read after recording has stopped.
  bus.out8(0x176, 0xA0);
  bus.setRecording(true);
  bus.out8(0x177, 0x08);
  bus.in8(0x177);
  bus.in16(0x170);
  bus.setRecording(false);
  bus.in8(0x177);
  std::vector<std::string> trace;
  for (const auto& a : bus.trace()) trace.push_back(ide::describe(a));
  // The disk aborts the device reset, hence 51, and with no data phase under way the data port
  // reads zero.
  EXPECT_EQ(trace, (std::vector<std::string>{"out8 177 08", "in8 177 51", "in16 170 0000"}));
}

}  // namespace
