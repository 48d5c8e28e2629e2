// Finding the kernel's optical drives in sysfs, placing them at the IDE
// positions, and what the user is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "passthrough/notices.h"
#include "passthrough/placement.h"
#include "passthrough/standin.h"
#include "platform/ioports/ioperm.h"
#include "sim/machinefile.h"

namespace fs = std::filesystem;
using passthrough::DriveInfo;

namespace {

// A sysfs tree as the kernel lays it out: SCSI devices under their host
// adapter's path, class links to them.
class FakeSysfs {
 public:
  // Only the path is set here; the folders appear with the first addDevice(). A test that adds no
  // drive has no sys folder.
  explicit FakeSysfs(TempDir& dir) : root(dir.path() / "sys") {}

  // parent: the path of the host adapter's parent ("pci0000:00/0000:00:01.1/ata1").
  void addDevice(const std::string& parent, const std::string& hctl, int type, const std::string& sg,
                 const std::string& block, const std::string& hostDriver) {
    // A failed ASSERT leaves addDevice() only, not the calling test, so a malformed address shows
    // up as this failure plus a drive missing from the tree.
    uint32_t h[4];
    ASSERT_TRUE(passthrough::parseHctl(hctl, h));
    std::string host = "host" + std::to_string(h[0]);
    // For parent ".../ata1" and "0:0:1:0" this gives .../ata1/host0/target0:0:1/0:0:1:0. The
    // attachment in a label (ata1, usb 2-1) appears nowhere else in the tree, so it has to be read
    // from this path.
    fs::path device = root / "devices" / parent / host /
                      ("target" + std::to_string(h[0]) + ":" + std::to_string(h[1]) + ":" + std::to_string(h[2])) /
                      hctl;
    fs::create_directories(device / "scsi_generic" / sg);
    write(device / "type", std::to_string(type) + "\n");
    // A relative link resolves from the folder that holds it: from scsi_generic/sg4, "../.." is
    // the device folder with the type file and the block folder.
    fs::create_symlink("../..", device / "scsi_generic" / sg / "device");
    if (!block.empty()) fs::create_directories(device / "block" / block);
    fs::create_directories(root / "class/scsi_generic");
    // The target is stored as given, so the temporary folder's path has to be absolute for this
    // link to resolve. Adding one sg name twice throws here, because the link already exists.
    fs::create_symlink(device / "scsi_generic" / sg, root / "class/scsi_generic" / sg);
    fs::create_directories(root / "class/scsi_host" / host);
    // Devices on one host share this file and the last call wins, so give them the same
    // hostDriver. The line end is written too, yet hostDriver is expected without it further down.
    write(root / "class/scsi_host" / host / "proc_name", hostDriver + "\n");
  }

  // Truncates an existing file but creates no folders, and a failed open goes unnoticed. Create
  // the parent folder first, as addDevice() does.
  static void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
  }

  fs::path root;
};

TEST(FindOpticalDrives, OnlyOpticalDrivesSortedByHostChannelTargetLunNotBySgNumber) {
  TempDir dir;
  FakeSysfs sys(dir);
  const std::string piix = "pci0000:00/0000:00:01.1/ata1";
  sys.addDevice(piix, "0:0:0:0", 0, "sg0", "", "ata_piix");  // a disk
  sys.addDevice(piix, "0:0:1:0", 5, "sg4", "sr2", "ata_piix");
  // Host 10 has to sort after hosts 2 and 3. Compared as text, "10:0:0:2" would come before
  // "2:0:0:0"; by sg number, sg1 would come first instead of last.
  sys.addDevice("pci0000:00/0000:00:04.0/usb2/2-1/2-1:1.0", "10:0:0:2", 5, "sg1", "sr0", "uas");
  sys.addDevice("pci0000:00/0000:00:05.0/usb3/3-2/3-2.4/3-2.4:1.0", "2:0:0:0", 5, "sg2", "sr1", "usb-storage");
  sys.addDevice("pci0000:00/0000:00:06.0/virtio2", "3:0:0:0", 5, "sg3", "", "virtio_scsi");

  std::vector<DriveInfo> drives = passthrough::findOpticalDrives(sys.root.string());
  std::vector<std::string> labels;
  for (const DriveInfo& d : drives) labels.push_back(d.label());
  // The type 0 disk is gone. sg3 was added without a block name and sits on neither ATA nor USB,
  // so its label falls back to the host driver's name alone.
  EXPECT_EQ(labels, (std::vector<std::string>{"/dev/sg4 (sr2, ata1)", "/dev/sg2 (sr1, usb 3-2.4)",
                                              "/dev/sg3 (virtio_scsi)", "/dev/sg1 (sr0, usb 2-1)"}));
  ASSERT_EQ(drives.size(), 4u);
  EXPECT_EQ(drives[1].hostDriver, "usb-storage");
  EXPECT_EQ(drives[1].hctl, "2:0:0:0");
  // The tree built above has no bus folder, so this path must follow from the root and the address
  // without being looked up.
  EXPECT_EQ(drives[1].scsiDevice, sys.root.string() + "/bus/scsi/devices/2:0:0:0");
  EXPECT_FALSE(drives[1].blockNode);
}

TEST(FindOpticalDrives, NoSysfsMeansNoDrives) {
  TempDir dir;
  EXPECT_TRUE(passthrough::findOpticalDrives(dir.str() + "/nothing").empty());
}

// The block name stays unset, so labels come out as "/dev/sg1 (ata1)", the form the expected lines
// below use.
DriveInfo drive(const std::string& sg, const std::string& attachment = "ata1") {
  DriveInfo info;
  info.node = "/dev/" + sg;
  info.sgName = sg;
  info.hctl = sg;  // unique enough for placement
  info.attachment = attachment;
  return info;
}

// The list is captured by value because the returned opener outlives the parameter. The lambda's
// return type is spelled out since its two returns, nullptr and a unique_ptr to a derived class,
// would not deduce to one type.
passthrough::Opener openStandIns(std::vector<std::string> refused = {}) {
  return [refused](const DriveInfo& info, std::string& problem) -> std::unique_ptr<passthrough::SgEndpoint> {
    for (const auto& r : refused)
      if (r == info.node) {
        // The problem already carries the drive's label; placeFound() is expected to show this
        // text unchanged as a line of its own.
        problem = info.label() + ": no access";
        return nullptr;
      }
    return std::make_unique<StandInDrive>(sim::CdrwConfig{}, info);
  };
}

// Index order is primary master, primary slave, secondary master, secondary slave, with "-" where
// the pointer is null.
std::vector<std::string> placedNodes(const passthrough::Placement& p) {
  std::vector<std::string> nodes;
  for (const auto& d : p.drives) nodes.push_back(d ? d->info().node : "-");
  return nodes;
}

TEST(PlaceFound, FillsThePositionsOfChannelsLeftFreeInOrder) {
  struct Case {
    // Index 0 is the primary channel, 1 the secondary. True withholds both positions of that
    // channel, so with {true, false} sg1 and sg2 land at indexes 2 and 3 and sg3 gets no place.
    bool portChannel[2];
    std::vector<std::string> placed;
  } cases[] = {
      {{false, false}, {"/dev/sg1", "/dev/sg2", "/dev/sg3", "-"}},
      {{true, false}, {"-", "-", "/dev/sg1", "/dev/sg2"}},
      {{false, true}, {"/dev/sg1", "/dev/sg2", "-", "-"}},
      {{true, true}, {"-", "-", "-", "-"}},
  };
  for (const Case& c : cases) {
    auto p = passthrough::placeFound({drive("sg1"), drive("sg2"), drive("sg3")}, c.portChannel, openStandIns());
    EXPECT_EQ(placedNodes(p), c.placed);
  }
  // Despite its name the array holds the portChannel flags: false, false means that both channels
  // can take drives. The two empty positions add no line.
  bool free[2] = {false, false};
  auto p = passthrough::placeFound({drive("sg1"), drive("sg2", "usb 2-1")}, free, openStandIns());
  EXPECT_EQ(p.lines, (std::vector<std::string>{"Primary   Master: /dev/sg1 (ata1)", "Primary   Slave : /dev/sg2 (usb 2-1)"}));
}

TEST(PlaceFound, RefusedDrivesGiveALineAndDrivesPastFourAreNamed) {
  bool free[2] = {false, false};
  std::vector<DriveInfo> six;
  for (int i = 0; i < 6; ++i) six.push_back(drive("sg" + std::to_string(i)));
  auto p = passthrough::placeFound(six, free, openStandIns({"/dev/sg1"}));
  // A refused drive uses up no position: sg2 moves up to primary slave. Four of the five remaining
  // drives fit, and sg5 is left over.
  EXPECT_EQ(placedNodes(p), (std::vector<std::string>{"/dev/sg0", "/dev/sg2", "/dev/sg3", "/dev/sg4"}));
  EXPECT_EQ(p.lines, (std::vector<std::string>{"Primary   Master: /dev/sg0 (ata1)", "/dev/sg1 (ata1): no access",
                                               "Primary   Slave : /dev/sg2 (ata1)", "Secondary Master: /dev/sg3 (ata1)",
                                               "Secondary Slave : /dev/sg4 (ata1)",
                                               "No IDE position left for: /dev/sg5 (ata1)"}));
}

TEST(PlaceListed, PositionsInOrderWithDashesForEmptyOnes) {
  passthrough::Describer describe = [](const std::string& node, DriveInfo& info, std::string& problem) {
    if (node == "/dev/sda") {
      problem = node + ": not an optical drive (SCSI peripheral type 0)";
      return false;
    }
    info = drive(node.substr(5));
    info.node = node;
    // The names differ but hctl is equal, so the duplicate can be noticed only after describing
    // the drive. That costs just the second position, while the same name given twice rejects the
    // whole list.
    if (node == "/dev/sr0") info.hctl = "sg1";  // the same drive as /dev/sg1
    return true;
  };
  struct Case {
    // Items are split at commas and trimmed, and a blank counts like "-". " - , ,, /dev/sg3 "
    // therefore has four items, and sg3 is the secondary slave.
    const char* list;
    std::vector<std::string> placed;
    std::vector<std::string> lines;
    // Text here means that the whole list is refused; placed and lines are then not compared. A
    // drive that cannot be used is no such error: it gives a line and leaves its position empty.
    const char* error;
  } cases[] = {
      {"/dev/sg1,-,/dev/sg2", {"/dev/sg1", "-", "/dev/sg2", "-"},
       {"Primary   Master: /dev/sg1 (ata1)", "Secondary Master: /dev/sg2 (ata1)"}, ""},
      {" - , ,, /dev/sg3 ", {"-", "-", "-", "/dev/sg3"}, {"Secondary Slave : /dev/sg3 (ata1)"}, ""},
      {"/dev/sda,/dev/sg1", {"-", "/dev/sg1", "-", "-"},
       {"Primary   Master: /dev/sda: not an optical drive (SCSI peripheral type 0); left empty",
        "Primary   Slave : /dev/sg1 (ata1)"}, ""},
      {"/dev/sg1,/dev/sr0", {"/dev/sg1", "-", "-", "-"},
       {"Primary   Master: /dev/sg1 (ata1)",
        "Primary   Slave : /dev/sr0 (ata1) is the drive already at Primary   Master; left empty"}, ""},
      {"/dev/sg1,-,-,-,/dev/sg2", {}, {},
       "MERIDOX_DRIVES names 5 positions; there are four (primary master, primary slave, secondary master, "
       "secondary slave)"},
      {"/dev/sg1,/dev/sg1", {}, {}, "MERIDOX_DRIVES names /dev/sg1 twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // Made anew for each case, so that lines and drives of one list cannot leak into the next.
    passthrough::Placement p;
    std::string error;
    bool ok = passthrough::placeListed(c.list, describe, openStandIns(), p, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ok, *c.error == 0);
    if (!ok) continue;
    EXPECT_EQ(placedNodes(p), c.placed);
    EXPECT_EQ(p.lines, c.lines);
  }
}

TEST(LiftLimitAdvice, NamesTheKnobOfTheTransport) {
  DriveInfo ata = drive("sg1");
  ata.hostDriver = "ahci";
  ata.attachment = "ata3";
  EXPECT_NE(passthrough::liftLimitAdvice(ata, 524288, 131072).find("libata.force=max_sec_lba48"), std::string::npos);

  DriveInfo usb = drive("sg2", "usb 2-1");
  usb.hostDriver = "usb-storage";
  usb.scsiDevice = "/sys/bus/scsi/devices/2:0:0:0";
  // This knob counts 512-byte sectors: 524288 / 512 = 1024. The path is scsiDevice with the file
  // name added.
  EXPECT_EQ(passthrough::liftLimitAdvice(usb, 524288, 122880),
            "To lift the limit, as root: echo 1024 > /sys/bus/scsi/devices/2:0:0:0/max_sectors (until the drive is "
            "unplugged).");

  DriveInfo other = drive("sg3", "");
  other.hostDriver = "virtio_scsi";
  other.blockName = "sr1";
  // The same 524288 bytes in the unit of this knob, 1024 bytes, are 512. The path is built from
  // blockName, which is why this drive has one.
  EXPECT_NE(passthrough::liftLimitAdvice(other, 524288, 262144).find("echo 512 > /sys/block/sr1/queue/max_sectors_kb"),
            std::string::npos);
}

TEST(FindMount, MatchesTheDeviceNumberAndUnescapesThePath) {
  // The third field is the device number and the fifth the mount point, where a space is written
  // as the octal escape \040. 11:1 is also the beginning of 11:10, so the whole field must match.
  const std::string mountinfo =
      "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
      "40 22 11:1 / /media/cd\\040rom rw - iso9660 /dev/sr1 ro\n"
      "41 22 11:10 / /mnt/other ro - iso9660 /dev/sr10 ro\n";
  EXPECT_EQ(passthrough::findMount(mountinfo, "11:1"), "/media/cd rom");
  EXPECT_EQ(passthrough::findMount(mountinfo, "11:10"), "/mnt/other");
  EXPECT_EQ(passthrough::findMount(mountinfo, "11:0"), "");
}

// Reads every register as zero: an emulated controller with no drive on the channel.
struct ZeroPorts : PortIo {
  uint8_t in8(uint16_t) override { return 0; }
  uint16_t in16(uint16_t) override { return 0; }
  // Writes are dropped, so a test pattern never comes back and the probe has to say that no device
  // is there.
  void out8(uint16_t, uint8_t) override {}
  void out16(uint16_t, uint16_t) override {}
};

TEST(IdeChannelHasDevice, PatternReadsBackOnlyWhereADeviceAnswers) {
  VirtualClock clock;
  sim::SimIdeBus bus(&clock);
  bus.attach(sim::secondarySlave, std::make_unique<sim::AtapiDevice>(&clock, sim::DeviceIdentity{}));
  EXPECT_FALSE(ideChannelHasDevice(bus, 0x1F0));  // floating: all ones
  EXPECT_TRUE(ideChannelHasDevice(bus, 0x170));   // only the slave is there
  ZeroPorts zeros;
  EXPECT_FALSE(ideChannelHasDevice(zeros, 0x1F0));
  // Probing must stay within what the simulated bus accepts, on the empty primary channel as well.
  EXPECT_TRUE(bus.badAccesses().empty());
}

TEST(RoutedPorts, EachChannelGoesToItsOwnBackEnd) {
  VirtualClock clock;
  sim::SimIdeBus primary(&clock), secondary(&clock);
  ZeroPorts rest;
  // Recording goes on before the first access so that the counts at the end cover them all.
  primary.setRecording(true);
  secondary.setRecording(true);
  passthrough::RoutedPorts ports(&primary, &secondary, &rest);
  // Each channel has two port ranges, 0x1F0 and 0x3F6 for the primary, 0x170 and 0x376 for the
  // secondary. One access to each range gives the two trace entries per bus.
  ports.out8(0x1F6, 0xA0);
  ports.out8(0x3F6, 0x08);
  ports.in16(0x170);
  ports.in8(0x376);
  EXPECT_EQ(ports.in8(0x80), 0);  // neither channel
  EXPECT_EQ(primary.trace().size(), 2u);
  EXPECT_EQ(secondary.trace().size(), 2u);
}

TEST(NoticeDisplay, LinesWaitForTheEndOfAConsoleLineAndForTheFullScreenToGo) {
  CaptureDisplay inner;
  // One capture object plays all four roles, so the notices of every route end up in the same
  // stdoutText.
  passthrough::NoticeDisplay display(&inner, &inner, &inner, &inner);
  display.notice("first");
  EXPECT_EQ(inner.stdoutText, "first\n");

  display.teletype('O', 7);
  display.teletype('K', 7);
  display.notice("second");
  EXPECT_EQ(inner.stdoutText, "first\n");
  display.teletype('\n', 7);
  EXPECT_EQ(inner.stdoutText, "first\nsecond\n");
  // A carriage return after the line end must not count as an open line; otherwise "third" would
  // still be held back when the full screen goes.
  display.teletype('\r', 7);

  display.enterFullScreen();
  display.notice("third");
  EXPECT_EQ(inner.stdoutText, "first\nsecond\n");
  display.leaveFullScreen();
  EXPECT_EQ(inner.stdoutText, "first\nsecond\nthird\n");

  display.enterFullScreen();
  display.notice("fourth");
  // Shutdown while the full screen is up must still print what is waiting, or the notice would be
  // lost.
  display.shutdown();
  EXPECT_EQ(inner.stdoutText, "first\nsecond\nthird\nfourth\n");
  // The inner display was passed in four times but may be shut down only once.
  EXPECT_EQ(inner.shutdownCount, 1);

  // Plain output (no terminal): the full screen is never drawn, lines go out at once.
  CaptureDisplay plain;
  plain.isInteractive = false;
  passthrough::NoticeDisplay piped(&plain, &plain, &plain, &plain);
  piped.enterFullScreen();
  piped.notice("now");
  EXPECT_EQ(plain.stdoutText, "now\n");
}

TEST(MachineDescription, PassthroughPositionsNeedADeviceAndStayEmptyOnTheBus) {
  sim::MachineDescription d;
  std::string error;
  ASSERT_TRUE(sim::parseMachineDescription("secondary-slave passthrough device=/dev/sg1\n", "", "m", d, error))
      << error;
  EXPECT_EQ(d.positions[3].kind, sim::DeviceKind::passthrough);
  EXPECT_EQ(d.positions[3].devicePath, "/dev/sg1");
  VirtualClock clock;
  // The description keeps the device path, but the simulated bus gets no device at this position.
  EXPECT_EQ(sim::buildSimBus(d, &clock)->device(sim::secondarySlave), nullptr);

  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"primary-master passthrough\n", "m:1: passthrough needs device=NODE (for example device=/dev/sg1)"},
      {"primary-master passthrough device=\n", "m:1: device needs a device node such as /dev/sg1"},
      {"primary-master passthrough flash=x\n", "m:1: unknown setting 'flash' for passthrough"},
      {"primary-master cdrw device=/dev/sg1\n", "m:1: unknown setting 'device' for cdrw"},
      {"primary-master passthrough device=/dev/sg1\nprimary-slave passthrough device=/dev/sg1\n",
       "m:2: device /dev/sg1 already used by primary-master"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(sim::parseMachineDescription(b.text, "", "m", d, error));
    EXPECT_EQ(error, b.error);
  }
}

}  // namespace
