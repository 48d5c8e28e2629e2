// A drive that the Linux kernel owns, reached through SCSI generic passthrough
// (the SG_IO ioctl). SgEndpoint is the seam right under the ioctl: the real
// one talks to /dev/sgN (or /dev/srN), tests put a drive of their own behind
// it. DriveInfo says where the drive sits, from sysfs.
#pragma once
#include <scsi/sg.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace passthrough {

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

class SgEndpoint {
 public:
  virtual ~SgEndpoint() = default;
  virtual const DriveInfo& info() const = 0;
  // One SG_IO ioctl: 0 when the ioctl went through (the outcome is then in
  // the header), otherwise the errno it failed with. Never retried.
  virtual int sgIo(sg_io_hdr_t& request) = 0;
  // Largest data transfer one command may carry, in bytes; 0 when unknown.
  virtual uint32_t maxTransferBytes() = 0;
  // Where the drive's medium is mounted, "" when it is not.
  virtual std::string mountPoint() = 0;
  // Stops the kernel's media-event polling of the drive until
  // resumeMediaPolling. False, with the reason, when polling stays on.
  virtual bool pauseMediaPolling(std::string& problem) = 0;
  virtual void resumeMediaPolling() = 0;
};

// ---- The kernel's drives -------------------------------------------------------

// The optical drives (SCSI peripheral type 5) under sysRoot/class/scsi_generic,
// sorted by host, channel, target and LUN; nodes are /dev/sgN.
std::vector<DriveInfo> findOpticalDrives(const std::string& sysRoot = "/sys");

// What sysfs says about a device node given by the user (/dev/sgN, /dev/srN
// or a link to one). False with a one-line reason when it is neither.
bool describeNode(const std::string& node, DriveInfo& out, std::string& problem, const std::string& sysRoot = "/sys");

// Opens the drive for passthrough: /dev/sgN read-write and exclusive (no
// other program can open it while MERIDOX runs), /dev/srN read-write,
// exclusive and without waiting for a medium. nullptr with a one-line
// reason when it cannot be opened.
std::unique_ptr<SgEndpoint> openDrive(const DriveInfo& info, std::string& problem, const std::string& sysRoot = "/sys",
                                      const std::string& mountinfo = "/proc/self/mountinfo");

// How to let one command carry needBytes when the kernel allows limitBytes,
// for the drive's transport. One or two sentences.
std::string liftLimitAdvice(const DriveInfo& info, uint32_t needBytes, uint32_t limitBytes);

// "128 KB", or "1000 bytes" when not a whole number of KB.
std::string sizeText(uint32_t bytes);

// The mount point of block device major:minor in mountinfo text, "" when none.
std::string findMount(const std::string& mountinfoText, const std::string& majorMinor);

}  // namespace passthrough
