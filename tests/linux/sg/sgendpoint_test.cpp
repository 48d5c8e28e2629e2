// What sysfs and mountinfo say about the kernel's drives, and the advice
// for a transfer limit.
#include <gtest/gtest.h>

#include "linux/sg/kernelview.h"
#include "linux/sg/sgendpoint.h"

using onlinux::DriveInfo;

namespace {

TEST(FindOpticalDrives, OnlyOpticalDrivesSortedByHostChannelTargetLunNotBySgNumber) {
  TempDir dir;
  FakeSysfs sys(dir);
  const std::string piix = "pci0000:00/0000:00:01.1/ata1";
  // Type 0 is a disk and must be left out; the drives with type 5 are the optical ones.
  sys.addDevice(piix, "0:0:0:0", 0, "sg0", "", "ata_piix");  // a disk
  sys.addDevice(piix, "0:0:1:0", 5, "sg4", "sr2", "ata_piix");
  // Host 10 has to come last: compared as text, "10:0:0:2" would sort before "2:0:0:0", and by sg
  // number this drive would be first.
  sys.addDevice("pci0000:00/0000:00:04.0/usb2/2-1/2-1:1.0", "10:0:0:2", 5, "sg1", "sr0", "uas");
  // Behind a hub the label takes the deepest port, 3-2.4, not the hub's own 3-2.
  sys.addDevice("pci0000:00/0000:00:05.0/usb3/3-2/3-2.4/3-2.4:1.0", "2:0:0:0", 5, "sg2", "sr1", "usb-storage");
  // Neither ATA nor USB and without a block device, so the label falls back to the host driver's
  // name.
  sys.addDevice("pci0000:00/0000:00:06.0/virtio2", "3:0:0:0", 5, "sg3", "", "virtio_scsi");

  std::vector<DriveInfo> drives = onlinux::findOpticalDrives(sys.root.string());
  std::vector<std::string> labels;
  for (const DriveInfo& d : drives) labels.push_back(d.label());
  EXPECT_EQ(labels, (std::vector<std::string>{"/dev/sg4 (sr2, ata1)", "/dev/sg2 (sr1, usb 3-2.4)",
                                              "/dev/sg3 (virtio_scsi)", "/dev/sg1 (sr0, usb 2-1)"}));
  // Stops here on a wrong count, since drives[1] is read next.
  ASSERT_EQ(drives.size(), 4u);
  EXPECT_EQ(drives[1].hostDriver, "usb-storage");
  EXPECT_EQ(drives[1].hctl, "2:0:0:0");
  EXPECT_EQ(drives[1].scsiDevice, sys.root.string() + "/bus/scsi/devices/2:0:0:0");
  EXPECT_FALSE(drives[1].blockNode);
}

TEST(FindOpticalDrives, NoSysfsMeansNoDrives) {
  TempDir dir;
  EXPECT_TRUE(onlinux::findOpticalDrives(dir.str() + "/nothing").empty());
}

TEST(LiftLimitAdvice, NamesTheKnobOfTheTransport) {
  DriveInfo ata = testDrive("sg1");
  ata.hostDriver = "ahci";
  ata.attachment = "ata3";
  EXPECT_NE(onlinux::liftLimitAdvice(ata, 524288, 131072).find("libata.force=max_sec_lba48"), std::string::npos);

  DriveInfo usb = testDrive("sg2", "usb 2-1");
  usb.hostDriver = "usb-storage";
  usb.scsiDevice = "/sys/bus/scsi/devices/2:0:0:0";
  // The file counts 512-byte sectors, so 524288 bytes become 524288 / 512 = 1024.
  EXPECT_EQ(onlinux::liftLimitAdvice(usb, 524288, 122880),
            "To lift the limit, as root: echo 1024 > /sys/bus/scsi/devices/2:0:0:0/max_sectors (until the drive is "
            "unplugged).");

  DriveInfo other = testDrive("sg3", "");
  other.hostDriver = "virtio_scsi";
  other.blockName = "sr1";
  // The queue file counts KB, so the same 524288 bytes become 524288 / 1024 = 512 here.
  EXPECT_NE(onlinux::liftLimitAdvice(other, 524288, 262144).find("echo 512 > /sys/block/sr1/queue/max_sectors_kb"),
            std::string::npos);
}

// The number must match as a whole field: 11:1 is also the beginning of 11:10. In the path, \040
// is the octal escape for a space. A device that is not mounted gives "".
TEST(FindMount, MatchesTheDeviceNumberAndUnescapesThePath) {
  const std::string mountinfo =
      "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
      "40 22 11:1 / /media/cd\\040rom rw - iso9660 /dev/sr1 ro\n"
      "41 22 11:10 / /mnt/other ro - iso9660 /dev/sr10 ro\n";
  EXPECT_EQ(onlinux::findMount(mountinfo, "11:1"), "/media/cd rom");
  EXPECT_EQ(onlinux::findMount(mountinfo, "11:10"), "/mnt/other");
  EXPECT_EQ(onlinux::findMount(mountinfo, "11:0"), "");
}

}  // namespace
