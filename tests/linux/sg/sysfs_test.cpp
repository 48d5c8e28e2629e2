// Where sysfs puts a drive on a legacy IDE cable.
#include <gtest/gtest.h>

#include "linux/sg/kernelview.h"
#include "linux/sg/sysfs.h"

using onlinux::DriveInfo;

namespace {

// A drive on a legacy IDE channel: hctl names the device number as target.
DriveInfo legacyDrive(const std::string& sg, const std::string& port, int target,
                      const std::string& driver = "ata_piix") {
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
      {legacyDrive("sg1", "ata3", 0, "pata_via"), -1},  // native mode
      {legacyDrive("sg1", "ata5", 0, "pata_via"), -1},  // its port is native
      {legacyDrive("sg1", "ata6", 1, "pata_via"), 3},
      {legacyDrive("sg1", "ata1", 0, "ahci"), -1},  // SATA: no cable position
      {legacyDrive("sg1", "ata4", 0), -1},          // no such port in sysfs
      {legacyDrive("sg1", "usb 2-1", 0, "usb-storage"), -1},
      {legacyDrive("sg1", "ata1", 2), -1},  // no third device on a cable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info.hostDriver + " " + c.info.attachment + " " + c.info.hctl);
    EXPECT_EQ(onlinux::legacyIdePosition(c.info, sys.root.string()), c.position);
  }
}

}  // namespace
