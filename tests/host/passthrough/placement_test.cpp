// Which channels stay on the ports, where the kernel's drives go among the
// IDE positions, and how the ports reach each channel.
#include <gtest/gtest.h>

#include "linux/sg/kernelview.h"
#include "host/passthrough/placement.h"
#include "host/passthrough/standin.h"
#include "host/ide/simbus.h"
#include "host/ide/virtualclock.h"

using passthrough::DriveInfo;

namespace {

passthrough::Opener openStandIns(std::vector<std::string> refused = {}) {
  return [refused](const DriveInfo& info, std::string& problem) -> std::unique_ptr<passthrough::SgEndpoint> {
    for (const auto& r : refused)
      if (r == info.node) {
        problem = info.label() + ": no access";
        return nullptr;
      }
    return std::make_unique<StandInDrive>(sim::CdrwConfig{}, info);
  };
}

std::vector<std::string> placedNodes(const passthrough::Placement& p) {
  std::vector<std::string> nodes;
  for (const auto& d : p.drives) nodes.push_back(d ? d->info().node : "-");
  return nodes;
}

TEST(PlaceFound, FillsThePositionsOfChannelsLeftFreeInOrder) {
  struct Case {
    bool portChannel[2];
    std::vector<std::string> placed;
  } cases[] = {
      {{false, false}, {"/dev/sg1", "/dev/sg2", "/dev/sg3", "-"}},
      {{true, false}, {"-", "-", "/dev/sg1", "/dev/sg2"}},
      {{false, true}, {"/dev/sg1", "/dev/sg2", "-", "-"}},
      {{true, true}, {"-", "-", "-", "-"}},
  };
  for (const Case& c : cases) {
    auto p = passthrough::placeFound({testDrive("sg1"), testDrive("sg2"), testDrive("sg3")}, c.portChannel, openStandIns());
    EXPECT_EQ(placedNodes(p), c.placed);
  }
  bool free[2] = {false, false};
  auto p = passthrough::placeFound({testDrive("sg1"), testDrive("sg2", "usb 2-1")}, free, openStandIns());
  EXPECT_EQ(p.lines, (std::vector<std::string>{"Primary   Master: /dev/sg1 (ata1)", "Primary   Slave : /dev/sg2 (usb 2-1)"}));
}

TEST(PlaceFound, RefusedDrivesGiveALineAndDrivesPastFourAreNamed) {
  bool free[2] = {false, false};
  std::vector<DriveInfo> six;
  for (int i = 0; i < 6; ++i) six.push_back(testDrive("sg" + std::to_string(i)));
  auto p = passthrough::placeFound(six, free, openStandIns({"/dev/sg1"}));
  EXPECT_EQ(placedNodes(p), (std::vector<std::string>{"/dev/sg0", "/dev/sg2", "/dev/sg3", "/dev/sg4"}));
  EXPECT_EQ(p.lines, (std::vector<std::string>{"Primary   Master: /dev/sg0 (ata1)", "/dev/sg1 (ata1): no access",
                                               "Primary   Slave : /dev/sg2 (ata1)", "Secondary Master: /dev/sg3 (ata1)",
                                               "Secondary Slave : /dev/sg4 (ata1)",
                                               "No IDE position left for: /dev/sg5 (ata1)"}));
}

// A drive on a legacy IDE channel: hctl names the device number as target.
DriveInfo legacyDrive(const std::string& sg, const std::string& port, int target, const std::string& driver = "ata_piix") {
  DriveInfo info = testDrive(sg, port);
  info.hctl = "0:0:" + std::to_string(target) + ":0";
  info.hostDriver = driver;
  return info;
}

TEST(LegacyIdePosition, ChannelFromTheControllersPortBaseAndMasterOrSlaveFromTheDevice) {
  TempDir dir;
  FakeSysfs sys(dir);
  // PIIX in legacy mode: both channels at the ISA addresses.
  sys.addAtaPort("pci0000:00/0000:00:01.1", "ata1", 1, {0x1F0, 0x3F6, 0x170, 0x376, 0, 0xC040});
  sys.addAtaPort("pci0000:00/0000:00:01.1", "ata2", 2, {0x1F0, 0x3F6, 0x170, 0x376, 0, 0xC040});
  // A controller in native mode: its channels are elsewhere.
  sys.addAtaPort("pci0000:00/0000:00:07.1", "ata3", 1, {0xD000, 0xD008, 0xD010, 0xD018, 0xD020, 0});
  // Only the secondary channel in legacy mode: the controller's first port is native.
  sys.addAtaPort("pci0000:00/0000:00:08.1", "ata5", 1, {0xE000, 0xE008, 0x170, 0x376, 0, 0});
  sys.addAtaPort("pci0000:00/0000:00:08.1", "ata6", 2, {0xE000, 0xE008, 0x170, 0x376, 0, 0});
  struct Case {
    DriveInfo info;
    int position;
  } cases[] = {
      {legacyDrive("sg1", "ata1", 0), 0},
      {legacyDrive("sg1", "ata1", 1), 1},
      {legacyDrive("sg1", "ata2", 0), 2},
      {legacyDrive("sg1", "ata2", 1, "pata_oldpiix"), 3},
      {legacyDrive("sg1", "ata2", 1, "ata_generic"), 3},
      {legacyDrive("sg1", "ata3", 0, "pata_via"), -1},   // native mode
      {legacyDrive("sg1", "ata5", 0, "pata_via"), -1},   // its port is native
      {legacyDrive("sg1", "ata6", 1, "pata_via"), 3},
      {legacyDrive("sg1", "ata1", 0, "ahci"), -1},       // SATA: no cable position
      {legacyDrive("sg1", "ata4", 0), -1},               // no such port in sysfs
      {legacyDrive("sg1", "usb 2-1", 0, "usb-storage"), -1},
      {legacyDrive("sg1", "ata1", 2), -1},               // no third device on a cable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info.hostDriver + " " + c.info.attachment + " " + c.info.hctl);
    EXPECT_EQ(passthrough::legacyIdePosition(c.info, sys.root.string()), c.position);
  }
}

TEST(PlaceFound, LegacyDrivesKeepTheirPositionAndTheOthersFillTheRest) {
  // In host:channel:target:lun order: a USB drive, the primary slave, the secondary master.
  std::vector<DriveInfo> found = {testDrive("sg0", "usb 2-1"), testDrive("sg1"), testDrive("sg2", "ata2"),
                                  testDrive("sg3", "usb 2-2")};
  passthrough::LegacyPosition legacy = [](const DriveInfo& info) {
    return info.node == "/dev/sg1" ? 1 : info.node == "/dev/sg2" ? 2 : -1;
  };
  struct Case {
    bool portChannel[2];
    std::vector<std::string> placed;
    std::vector<std::string> lines;
  } cases[] = {
      {{false, false},
       {"/dev/sg0", "/dev/sg1", "/dev/sg2", "/dev/sg3"},
       {"Primary   Master: /dev/sg0 (usb 2-1)", "Primary   Slave : /dev/sg1 (ata1)", "Secondary Master: /dev/sg2 (ata2)",
        "Secondary Slave : /dev/sg3 (usb 2-2)"}},
      // The primary channel stays on the ports: its legacy drive fills like any other.
      {{true, false},
       {"-", "-", "/dev/sg2", "/dev/sg0"},
       {"Secondary Slave : /dev/sg0 (usb 2-1)", "Secondary Master: /dev/sg2 (ata2)",
        "No IDE position left for: /dev/sg1 (ata1), /dev/sg3 (usb 2-2)"}},
  };
  for (const Case& c : cases) {
    auto p = passthrough::placeFound(found, c.portChannel, openStandIns(), legacy);
    EXPECT_EQ(placedNodes(p), c.placed);
    EXPECT_EQ(p.lines, c.lines);
  }
  // A legacy drive that cannot be opened leaves its own position empty.
  bool free[2] = {false, false};
  auto p = passthrough::placeFound(found, free, openStandIns({"/dev/sg1"}), legacy);
  EXPECT_EQ(placedNodes(p), (std::vector<std::string>{"/dev/sg0", "-", "/dev/sg2", "/dev/sg3"}));
}

TEST(ChooseChannelRoutes, PortPathOnlyForAReachableChannelWithADeviceBesideTheKernelsDrives) {
  using passthrough::LegacyChannel;
  const LegacyChannel claimed{true, false, false}, refused{false, false, false}, empty{false, true, false},
      device{false, true, true};
  struct Case {
    const char* what;
    bool listed;
    size_t kernelDrives;
    LegacyChannel channels[2];
    bool portChannel[2];
    bool passthrough;
  } cases[] = {
      {"no kernel drives: the ports alone", false, 0, {claimed, refused}, {true, true}, false},
      {"no kernel drives, free channels", false, 0, {empty, device}, {true, true}, false},
      {"kernel drives, both channels claimed", false, 2, {claimed, claimed}, {false, false}, true},
      {"kernel drives, ioperm refused", false, 1, {refused, refused}, {false, false}, true},
      {"kernel drives, a device on the free primary", false, 1, {device, empty}, {true, false}, true},
      {"kernel drives, a device on the free secondary", false, 1, {claimed, device}, {false, true}, true},
      {"MERIDOX_DRIVES: the kernel's drives alone", true, 0, {device, device}, {false, false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    passthrough::ChannelRoutes r = passthrough::chooseChannelRoutes(c.listed, c.kernelDrives, c.channels);
    EXPECT_EQ(r.portChannel[0], c.portChannel[0]);
    EXPECT_EQ(r.portChannel[1], c.portChannel[1]);
    EXPECT_EQ(r.passthrough, c.passthrough);
  }
  // A claimed channel is always said; a refused one only while it reads as empty.
  EXPECT_TRUE(passthrough::reportChannelLine(claimed, true));
  EXPECT_TRUE(passthrough::reportChannelLine(refused, false));
  EXPECT_FALSE(passthrough::reportChannelLine(refused, true));
}

TEST(PlaceListed, PositionsInOrderWithDashesForEmptyOnes) {
  passthrough::Describer describe = [](const std::string& node, DriveInfo& info, std::string& problem) {
    if (node == "/dev/sda") {
      problem = node + ": not an optical drive (SCSI peripheral type 0)";
      return false;
    }
    info = testDrive(node.substr(5));
    info.node = node;
    if (node == "/dev/sr0") info.hctl = "sg1";  // the same drive as /dev/sg1
    return true;
  };
  struct Case {
    const char* list;
    std::vector<std::string> placed;
    std::vector<std::string> lines;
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

TEST(RoutedPorts, EachChannelGoesToItsOwnBackEnd) {
  sim::VirtualClock clock;
  sim::SimIdeBus primary(&clock), secondary(&clock), rest(&clock);
  primary.setRecording(true);
  secondary.setRecording(true);
  passthrough::RoutedPorts ports(&primary, &secondary, &rest);
  ports.out8(0x1F6, 0xA0);
  ports.out8(0x3F6, 0x08);
  ports.in16(0x170);
  ports.in8(0x376);
  ports.in8(0x80);  // neither channel
  EXPECT_EQ(primary.trace().size(), 2u);
  EXPECT_EQ(secondary.trace().size(), 2u);
  EXPECT_EQ(rest.badAccesses().size(), 1u);
  EXPECT_TRUE(primary.badAccesses().empty());
}

}  // namespace
