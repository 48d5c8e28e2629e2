#include "linux/sg/sgendpoint.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace onlinux {

using passthrough::DataDirection;
using passthrough::FoundDrive;
using passthrough::NamedDrive;
using passthrough::ScsiCommand;
using passthrough::ScsiEndpoint;
using passthrough::sizeText;

namespace {

// 0, or the errno.
int writeText(const fs::path& path, const std::string& text) {
  // O_TRUNC as the shell's echo does it: sysfs ignores it, a plain file needs it.
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  ssize_t n = ::write(fd, text.data(), text.size());
  int error = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) return n < 0 ? error : EIO;
  return 0;
}

// Every catchable signal waits while a command is in flight, and arrives
// when the answer is in, to the program's own stop handling. A handler run
// in the middle of the wait would otherwise end it early or restart it.
// SIGSTOP and the freezer of a suspend cannot be held; they pause the wait,
// which then goes on. Signals of a fault in this thread are not held: the
// kernel would end the program at once, without the handlers that restore
// the terminal.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigfillset(&held);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

std::string callFailed(const char* call, int error) { return std::string(call) + ": " + std::strerror(error); }

class LinuxSgEndpoint : public SgEndpoint {
 public:
  LinuxSgEndpoint(int fd, const DriveInfo& info, const std::string& sysRoot, const std::string& mountinfo)
      : fd_(fd), info_(info), sysRoot_(sysRoot), mountinfo_(mountinfo) {
    limitSysRoot_ = sysRoot;
    mayRaiseLimit_ = ::geteuid() == 0;
  }
  ~LinuxSgEndpoint() override {
    restoreLimit();
    resumeMediaPolling();
    ::close(fd_);
  }

  const DriveInfo& info() const override { return info_; }

  ssize_t writeRequest(const sg_io_hdr_t& request) override { return ::write(fd_, &request, sizeof request); }
  int pollAnswer(int timeoutMs, short& revents) override {
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, timeoutMs);
    revents = p.revents;
    return n;
  }
  ssize_t readAnswer(sg_io_hdr_t& answer) override { return ::read(fd_, &answer, sizeof answer); }
  int sgIo(sg_io_hdr_t& request) override { return ::ioctl(fd_, SG_IO, &request); }
  uint64_t nowMs() override {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
  }
  void pauseMs(int ms) override { ::poll(nullptr, 0, ms); }

  uint32_t maxTransferBytes() override {
    // sg answers in bytes (a block device would answer in sectors).
    int bytes = 0;
    if (!info_.blockNode && ::ioctl(fd_, BLKSECTGET, &bytes) == 0 && bytes > 0) return static_cast<uint32_t>(bytes);
    if (info_.blockName.empty()) return 0;
    std::string kb = sysfsLine(blockDir() / "queue/max_sectors_kb");
    char* end = nullptr;
    unsigned long value = std::strtoul(kb.c_str(), &end, 10);
    return kb.empty() || *end ? 0 : static_cast<uint32_t>(std::min<unsigned long>(value, 4u << 20) * 1024);
  }

  std::string mountPoint() override {
    if (info_.blockName.empty()) return "";
    std::string dev = sysfsLine(blockDir() / "dev");
    std::ifstream in(mountinfo_);
    std::stringstream text;
    text << in.rdbuf();
    return dev.empty() ? "" : findMount(text.str(), dev);
  }

  bool pauseMediaPolling(std::string& problem) override {
    if (info_.blockName.empty() || paused_) return true;
    fs::path setting = blockDir() / "events_poll_msecs";
    std::string now = sysfsLine(setting);
    std::string effective =
        now == "-1" ? sysfsLine(fs::path(sysRoot_) / "module/block/parameters/events_dfl_poll_msecs") : now;
    // Not polled at all: nothing to stop.
    if (now.empty() || effective.empty() || effective == "0") return true;
    if (int error = writeText(setting, "0")) {
      problem = "media-event polling of " + info_.blockName + " stays on (cannot write " + setting.string() + ": " +
                std::strerror(error) + ")";
      return false;
    }
    saved_ = now;
    paused_ = true;
    return true;
  }

  void resumeMediaPolling() override {
    if (!paused_) return;
    writeText(blockDir() / "events_poll_msecs", saved_);
    paused_ = false;
  }

 private:
  fs::path blockDir() const { return fs::path(sysRoot_) / "block" / info_.blockName; }

  int fd_;
  DriveInfo info_;
  std::string sysRoot_;
  std::string mountinfo_;
  bool paused_ = false;
  std::string saved_;
};

}  // namespace

// SG_IO on /dev/sgN would be the shorter way, and it can send a command
// twice: it waits interruptibly, and when a signal comes the sg driver leaves
// the request running at the drive and the restarted ioctl submits it again
// (after a handler with SA_RESTART such as the terminal's SIGWINCH, after
// SIGSTOP and SIGCONT, after the freezer of a suspend; no signal mask helps
// against the last two). write() submits once; an interrupted poll() or
// read() only waits again. Block-layer SG_IO on /dev/srN waits
// uninterruptibly, so it keeps the ioctl.
int SgEndpoint::command(sg_io_hdr_t& request, std::string& problem, bool& lost) {
  lost = false;
  SignalsHeld held;
  if (info().blockNode) {
    if (sgIo(request) == 0) return 0;
    int error = errno;
    problem = callFailed("SG_IO", error);
    return error;
  }
  ssize_t written = writeRequest(request);
  if (written < 0) {
    int error = errno;
    problem = "not sent (" + callFailed("write", error) + ")";
    return error;
  }
  if (written != static_cast<ssize_t>(sizeof request))
    return giveUp(EIO, "write took " + std::to_string(written) + " of " + std::to_string(sizeof request) + " bytes",
                  problem, lost);
  return awaitAnswer(request, problem, lost);
}

int SgEndpoint::awaitAnswer(sg_io_hdr_t& request, std::string& problem, bool& lost) {
  // The kernel ends the command at its timeout; the wait only guards
  // against an answer that never comes.
  uint64_t deadline = nowMs() + request.timeout + answerGraceMs;
  uint64_t goneDeadline = UINT64_MAX;
  for (;;) {
    uint64_t now = nowMs();
    if (now >= goneDeadline) return giveUp(ENODEV, "the drive went away", problem, lost);
    if (now >= deadline)
      return giveUp(ETIMEDOUT,
                    "none " + std::to_string(answerGraceMs / 1000) + " s past its " +
                        std::to_string(request.timeout / 1000) + " s timeout",
                    problem, lost);
    short revents = 0;
    int ready = pollAnswer(static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX)), revents);
    if (ready < 0) {
      int error = errno;
      if (error != EINTR) return giveUp(error, callFailed("poll", error), problem, lost);
    }
    if (ready <= 0) continue;  // interrupted or timed out: wait again
    sg_io_hdr_t answer = request;
    ssize_t got = readAnswer(answer);
    if (got == static_cast<ssize_t>(sizeof answer)) {
      request = answer;
      return 0;
    }
    if (got >= 0)
      return giveUp(EIO, "read gave " + std::to_string(got) + " of " + std::to_string(sizeof answer) + " bytes",
                    problem, lost);
    int error = errno;
    if (error == EINTR) continue;
    if (error != EAGAIN) return giveUp(error, callFailed("read", error), problem, lost);
    // A node that is going away says POLLHUP at once, every time, while
    // the kernel is still failing the command: pause rather than spin.
    if (revents & (POLLHUP | POLLERR)) {
      goneDeadline = std::min(goneDeadline, now + goneGraceMs);
      pauseMs(10);
    }
  }
}

int SgEndpoint::giveUp(int error, const std::string& why, std::string& problem, bool& lost) {
  lost = true;
  problem = "sent, but no answer came back (" + why + ")";
  return error;
}

namespace {

const char* hostStatusName(uint16_t status) {
  // clang-format off
  static const char* const names[] = {"DID_OK",      "DID_NO_CONNECT", "DID_BUS_BUSY", "DID_TIME_OUT",
                                      "DID_BAD_TARGET", "DID_ABORT",   "DID_PARITY",   "DID_ERROR",
                                      "DID_RESET",   "DID_BAD_INTR",   "DID_PASSTHROUGH", "DID_SOFT_ERROR",
                                      "DID_IMM_RETRY", "DID_REQUEUE",  "DID_TRANSPORT_DISRUPTED",
                                      "DID_TRANSPORT_FAILFAST"};
  // clang-format on
  return status < sizeof names / sizeof names[0] ? names[status] : "unknown";
}

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

constexpr uint16_t driverSense = 0x08;

}  // namespace

ScsiEndpoint::Sent SgEndpoint::send(ScsiCommand& command, std::string& problem) {
  sg_io_hdr_t request{};
  request.interface_id = 'S';
  request.cmd_len = command.cdbLength;
  request.cmdp = const_cast<uint8_t*>(command.cdb);
  request.sbp = command.sense;
  request.mx_sb_len = sizeof command.sense;
  request.timeout = command.timeoutMs;
  request.dxfer_direction = command.direction == DataDirection::out  ? SG_DXFER_TO_DEV
                            : command.direction == DataDirection::in ? SG_DXFER_FROM_DEV
                                                                     : SG_DXFER_NONE;
  request.dxferp = command.data;
  request.dxfer_len = command.length;
  bool lost = false;
  int error = this->command(request, problem, lost);
  if (error != 0) {
    const DriveInfo& drive = info();
    if ((error == EPERM || error == EACCES) && drive.blockNode)
      problem += "; through " + drive.node + " the kernel lets only root send it, use " +
                 (drive.sgName.empty() ? std::string("the drive's /dev/sgN") : "/dev/" + drive.sgName) +
                 " (open to group cdrom)";
    else if (error == EPERM || error == EACCES) problem += "; the drive must be opened read-write";
    else if (error == ENODEV || error == ENXIO) problem += "; the drive is gone";
    return lost ? Sent::answerLost : Sent::notSent;
  }
  command.status = request.status;
  command.senseLength = request.sb_len_wr;
  command.residue = request.resid > 0 ? static_cast<uint32_t>(request.resid) : 0;
  command.transportFailure.clear();
  uint16_t driverError = request.driver_status & 0x0F;
  if (request.host_status != 0)
    command.transportFailure = std::string("host adapter error ") + hostStatusName(request.host_status) + " (" +
                               hex(request.host_status) + ")";
  else if (driverError != 0 && driverError != driverSense)
    command.transportFailure = "driver error " + hex(request.driver_status);
  return Sent::answered;
}

std::string SgEndpoint::liftLimitAdvice(uint32_t needBytes, uint32_t limitBytes) const {
  return onlinux::liftLimitAdvice(info(), needBytes, limitBytes);
}

int SgEndpoint::writeAttribute(const std::string& path, const std::string& text) { return writeText(path, text); }

namespace {

uint32_t unitsFor(uint32_t bytes, uint32_t unitBytes) { return (bytes + unitBytes - 1) / unitBytes; }

// Why the setting cannot be raised that far: "" when it can.
std::string beyondCeiling(const DriveInfo& info, const LimitSetting& setting, uint32_t needBytes, uint32_t limitBytes) {
  if (unitsFor(needBytes, setting.unitBytes) <= setting.ceiling) return "";
  std::string limit = sizeText(setting.ceiling * setting.unitBytes) + ", " +
                      (setting.ceilingPath.empty() ? setting.path : setting.ceilingPath);
  // libata's own ceiling: the kernel parameter is the way past it, and its line comes first as always.
  if (onLibata(info))
    return liftLimitAdvice(info, needBytes, limitBytes) + " The hardware limit libata sets (" + limit +
           ") is below the image.";
  return "The hardware limit itself (" + limit +
         ") is below the image: no setting lets one command carry more; "
         "connect the drive to another controller.";
}

}  // namespace

std::string SgEndpoint::limitRaiseObstacle(uint32_t needBytes, uint32_t limitBytes) {
  LimitSetting setting;
  if (!mayRaiseLimit_ || !findLimitSetting(info(), limitSysRoot_, setting))
    return liftLimitAdvice(needBytes, limitBytes);
  return beyondCeiling(info(), setting, needBytes, limitBytes);
}

bool SgEndpoint::raiseLimit(uint32_t needBytes, std::string& line) {
  LimitSetting setting;
  if (!mayRaiseLimit_ || !findLimitSetting(info(), limitSysRoot_, setting)) {
    line = "the transfer limit cannot be raised (no setting for it in " + limitSysRoot_ + ")";
    return false;
  }
  std::string ceiling = beyondCeiling(info(), setting, needBytes, 0);
  if (!ceiling.empty()) {
    line = "the transfer limit cannot be raised: " + ceiling;
    return false;
  }
  uint32_t wanted = unitsFor(needBytes, setting.unitBytes);
  std::string from = std::to_string(setting.value), to = std::to_string(wanted);
  if (setting.value >= wanted) {
    line.clear();
    return true;
  }
  if (int error = writeAttribute(setting.path, to)) {
    line = "cannot raise " + setting.path + " from " + from + " to " + to + " (" + std::strerror(error) + ")";
    return false;
  }
  limitRaised_ = true;
  limitBefore_ = setting;
  line = "raised " + setting.path + " from " + from + " to " + to + " for this one command; put back after it";
  return true;
}

std::string SgEndpoint::restoreLimit() {
  if (!limitRaised_) return "";
  limitRaised_ = false;
  const std::string& path = limitBefore_.path;
  std::string value = std::to_string(limitBefore_.value);
  int error = writeAttribute(path, value);
  // A drive that is gone took its setting with it.
  if (error == 0 || error == ENOENT || error == ENODEV || error == ENXIO) return "";
  return "could not put " + path + " back to " + value + " (" + std::strerror(error) + "); as root: echo " + value +
         " > " + path;
}

std::unique_ptr<SgEndpoint> openDrive(const DriveInfo& info, std::string& problem, const std::string& sysRoot,
                                      const std::string& mountinfo) {
  // A block device opened exclusively cannot be mounted meanwhile; without
  // O_NONBLOCK it would not open at all on an empty drive.
  int fd = ::open(info.node.c_str(), O_RDWR | O_EXCL | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    std::string label = info.label();
    switch (error) {
      case EACCES:
      case EPERM:
        problem = label + ": no access (" + std::strerror(error) +
                  "); members of group cdrom may use it, root is not needed (sudo usermod -aG cdrom $USER, then log in "
                  "again)";
        break;
      case EBUSY:
        problem = label + ": in use by another program or mounted (" + std::strerror(error) + "); left out";
        break;
      default:
        problem = label + ": cannot open (" + std::strerror(error) + ")";
        break;
    }
    return nullptr;
  }
  // How a command is sent follows what the opened node is: a request
  // written to a block device would go to its medium.
  struct stat st {};
  int version = 0;
  bool known = ::fstat(fd, &st) == 0;
  bool sg = known && S_ISCHR(st.st_mode) && ::ioctl(fd, SG_GET_VERSION_NUM, &version) == 0;
  bool block = known && S_ISBLK(st.st_mode);
  if (info.blockNode ? !block : !sg) {
    problem = info.label() + (info.blockNode ? ": not a block device" : ": not a SCSI generic device");
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<LinuxSgEndpoint>(fd, info, sysRoot, mountinfo);
}

std::vector<FoundDrive> placeableDrives(const std::vector<DriveInfo>& drives, const std::string& sysRoot,
                                        DriveOpener open) {
  if (!open)
    open = [sysRoot](const DriveInfo& info, std::string& problem) -> std::unique_ptr<ScsiEndpoint> {
      return openDrive(info, problem, sysRoot);
    };
  std::vector<FoundDrive> found;
  for (const DriveInfo& info : drives)
    found.push_back({info.label(), legacyIdePosition(info, sysRoot),
                     [info, open](std::string& problem) { return open(info, problem); }, inquiryTextOf(info)});
  return found;
}

bool describeNamedDrive(const std::string& node, NamedDrive& out, std::string& problem, const std::string& sysRoot) {
  DriveInfo info;
  if (!describeNode(node, info, problem, sysRoot)) return false;
  out.id = info.hctl;
  out.label = info.label();
  out.open = [info, sysRoot](std::string& why) -> std::unique_ptr<ScsiEndpoint> {
    return openDrive(info, why, sysRoot);
  };
  out.inquiryText = inquiryTextOf(info);
  return true;
}

}  // namespace onlinux
