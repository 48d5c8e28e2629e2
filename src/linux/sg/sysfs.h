// What the kernel's sysfs says about its optical drives: which there are,
// what a device node given by the user is, where a drive hangs (a legacy IDE
// channel, a USB port), what limits one command, and where a medium is
// mounted.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace onlinux {

struct DriveInfo {
  std::string node;        // the device node opened: "/dev/sg1" or "/dev/sr0"
  std::string sgName;      // "sg1", "" when the kernel gave it none
  std::string blockName;   // "sr0", "" when the kernel gave it none
  std::string hctl;        // "2:0:0:0"
  std::string hostDriver;  // the SCSI host's driver: "ata_piix", "ahci", "usb-storage", "uas", ...
  std::string attachment;  // "ata1", "usb 2-1", or "" when neither
  std::string scsiDevice;  // sysfs folder of the SCSI device: "/sys/bus/scsi/devices/2:0:0:0"
  bool blockNode = false;  // node is the block device (/dev/srN)

  // "/dev/sg1 (sr0, usb 2-1)"
  std::string label() const;
};

// Host, channel, target and LUN of "2:0:1:0"; false when it is not that form.
bool parseHctl(const std::string& text, uint32_t out[4]);

// The IDE position a drive has by its cable: 0 to 3 when a legacy IDE driver
// (ata_piix, ata_generic, pata_*) holds it on the channel at 0x1F0 or 0x170,
// -1 otherwise. The channel is the port base that the controller's resources
// give its ATA port; master or slave is the device number (the SCSI target).
int legacyIdePosition(const DriveInfo& info, const std::string& sysRoot = "/sys");

// The drive's INQUIRY vendor, product and revision as the kernel keeps them
// (the SCSI device's vendor, model and rev, each padded with blanks to 8, 16
// and 4 characters), read without opening the drive; "" when sysfs lacks one.
std::string inquiryTextOf(const DriveInfo& info);

// The first line of a sysfs attribute, without its line end; "" when unreadable.
std::string sysfsLine(const std::filesystem::path& path);

// The optical drives (SCSI peripheral type 5) under sysRoot/class/scsi_generic,
// sorted by host, channel, target and LUN; nodes are /dev/sgN.
std::vector<DriveInfo> findOpticalDrives(const std::string& sysRoot = "/sys");

// What sysfs says about a device node given by the user (/dev/sgN, /dev/srN
// or a link to one). False with a one-line reason when it is neither.
bool describeNode(const std::string& node, DriveInfo& out, std::string& problem, const std::string& sysRoot = "/sys");

// The drive hangs on libata (an IDE or SATA port), whose limit only a kernel
// parameter lifts past the hardware limit it sets.
bool onLibata(const DriveInfo& info);

// How to let one command carry needBytes when the kernel allows limitBytes,
// for the drive's transport. One or two sentences.
std::string liftLimitAdvice(const DriveInfo& info, uint32_t needBytes, uint32_t limitBytes);

// The setting that limits the data of one command to a drive: usb-storage's
// max_sectors of the SCSI device (512-byte sectors, which it takes up to
// 65535), else the block queue's max_sectors_kb (KB, taken up to
// max_hw_sectors_kb, which the host adapter's driver sets).
struct LimitSetting {
  std::string path;
  uint32_t unitBytes = 0;
  uint32_t value = 0;       // what it holds now
  uint32_t ceiling = 0;     // the most it takes
  std::string ceilingPath;  // "" when the attribute's own range is the ceiling
};
// False when sysfs shows no such setting for the drive (or no number in it).
bool findLimitSetting(const DriveInfo& info, const std::string& sysRoot, LimitSetting& out);

// The mount point of block device major:minor in mountinfo text, "" when none.
std::string findMount(const std::string& mountinfoText, const std::string& majorMinor);

}  // namespace onlinux
