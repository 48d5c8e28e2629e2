// A drive that the Linux kernel owns, reached through SCSI generic
// passthrough. SgEndpoint sends one command the one way there is, over the
// system calls of the node it opened; the real endpoint makes them on
// /dev/sgN (or /dev/srN), tests put a drive of their own behind them.
// DriveInfo says where the drive sits, from sysfs.
#pragma once
#include <scsi/sg.h>
#include <sys/types.h>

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

  // Sends one command and waits for the drive's answer, which is then in
  // the header (status, sense, residue): 0. Otherwise an errno with a
  // one-line account in problem that says whether the command was sent. A
  // command is submitted at most once: no error, signal or stop of the
  // process makes it go out again, and once an answer is lost the endpoint
  // sends nothing more (the drive may still be running that command).
  int command(sg_io_hdr_t& request, std::string& problem);

  // Largest data transfer one command may carry, in bytes; 0 when unknown.
  virtual uint32_t maxTransferBytes() = 0;
  // Where the drive's medium is mounted, "" when it is not.
  virtual std::string mountPoint() = 0;
  // Stops the kernel's media-event polling of the drive until
  // resumeMediaPolling. False, with the reason, when polling stays on.
  virtual bool pauseMediaPolling(std::string& problem) = 0;
  virtual void resumeMediaPolling() = 0;

  // How long command() waits past a command's own timeout before it gives
  // the answer up: the kernel ends a timed-out command itself, after its
  // error handling (aborts, resets) has run.
  static constexpr uint32_t answerGraceMs = 120000;
  // How long a node that is going away may keep the answer back.
  static constexpr uint32_t goneGraceMs = 10000;

 protected:
  // The system calls under command(), as thin as the kernel's: -1 with
  // errno set on failure.
  //   /dev/sgN: writeRequest submits, pollAnswer waits (POLLIN when the
  //             answer is there, POLLHUP when the device is going away),
  //             readAnswer collects it (EAGAIN: not yet).
  //   /dev/srN (info().blockNode): sgIo, the SG_IO ioctl, which waits
  //             uninterruptibly.
  virtual ssize_t writeRequest(const sg_io_hdr_t& request) = 0;
  virtual int pollAnswer(int timeoutMs, short& revents) = 0;
  virtual ssize_t readAnswer(sg_io_hdr_t& answer) = 0;
  virtual int sgIo(sg_io_hdr_t& request) = 0;
  // A monotonic clock, and a pause on it.
  virtual uint64_t nowMs() = 0;
  virtual void pauseMs(int ms) = 0;

 private:
  int awaitAnswer(sg_io_hdr_t& request, std::string& problem);
  int giveUp(int error, const std::string& why, std::string& problem);

  bool answerLost_ = false;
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
