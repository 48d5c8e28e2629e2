// A drive that the Linux kernel owns, reached through SCSI generic
// passthrough. SgEndpoint sends one command the one way there is, over the
// system calls of the node it opened; the real endpoint makes them on
// /dev/sgN (or /dev/srN), tests put a drive of their own behind them.
#pragma once
#include <scsi/sg.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/passthrough/endpoint.h"
#include "host/passthrough/placement.h"
#include "linux/sg/sysfs.h"

namespace onlinux {

class SgEndpoint : public passthrough::ScsiEndpoint {
 public:
  virtual const DriveInfo& info() const = 0;
  std::string label() const override { return info().label(); }
  std::string driveId() const override { return info().hctl; }
  Sent send(passthrough::ScsiCommand& command, std::string& problem) override;
  std::string liftLimitAdvice(uint32_t needBytes, uint32_t limitBytes) const override;
  // The drive's own limit (findLimitSetting) is raised only by root, to the
  // image's size rounded up to the setting's unit and at most to its
  // ceiling, and put back to the value it had.
  std::string limitRaiseObstacle(uint32_t needBytes, uint32_t limitBytes) override;
  bool raiseLimit(uint32_t needBytes, std::string& line) override;
  std::string restoreLimit() override;

  // Sends one command and waits for the drive's answer, which is then in
  // the header (status, sense, residue): 0. Otherwise an errno with a
  // one-line account in problem that says whether the command was sent
  // (lost: it was, and no answer came back). A command is submitted at most
  // once: no error, signal or stop of the process makes it go out again.
  int command(sg_io_hdr_t& request, std::string& problem, bool& lost);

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
  // Writes one sysfs attribute: 0, or the errno.
  virtual int writeAttribute(const std::string& path, const std::string& text);

  // Where sysfs is, and whether this process may change it (it runs as
  // root): set by whoever opens the drive; until then nothing is raised.
  std::string limitSysRoot_;
  bool mayRaiseLimit_ = false;

 private:
  int awaitAnswer(sg_io_hdr_t& request, std::string& problem, bool& lost);
  int giveUp(int error, const std::string& why, std::string& problem, bool& lost);

  bool limitRaised_ = false;
  LimitSetting limitBefore_;
};

// Opens the drive for passthrough: /dev/sgN read-write and exclusive (no
// other program can open it while MERIDOX runs), /dev/srN read-write,
// exclusive and without waiting for a medium. nullptr with a one-line
// reason when it cannot be opened.
std::unique_ptr<SgEndpoint> openDrive(const DriveInfo& info, std::string& problem, const std::string& sysRoot = "/sys",
                                      const std::string& mountinfo = "/proc/self/mountinfo");

// Opens one of the kernel's drives (nullptr with a one-line reason).
using DriveOpener = std::function<std::unique_ptr<passthrough::ScsiEndpoint>(const DriveInfo&, std::string& problem)>;
// The kernel's drives as placement takes them: each opened with open
// (openDrive when empty), a drive on a legacy IDE channel at its cable
// position.
std::vector<passthrough::FoundDrive> placeableDrives(const std::vector<DriveInfo>& drives,
                                                     const std::string& sysRoot = "/sys", DriveOpener open = {});
// A device node named in MERIDOX_DRIVES, as placement takes it.
bool describeNamedDrive(const std::string& node, passthrough::NamedDrive& out, std::string& problem,
                        const std::string& sysRoot = "/sys");

}  // namespace onlinux
