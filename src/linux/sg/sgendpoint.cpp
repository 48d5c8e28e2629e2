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

namespace passthrough {

namespace {

constexpr unsigned sgMajor = 21;
constexpr unsigned srMajor = 11;
constexpr const char* opticalType = "5";

std::string readTrimmed(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  if (!in) return text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

bool writeText(const fs::path& path, const std::string& text, std::string& problem) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  ssize_t n = ::write(fd, text.data(), text.size());
  int error = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) {
    problem = std::strerror(n < 0 ? error : EIO);
    return false;
  }
  return true;
}

std::string firstEntry(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names.empty() ? "" : names.front();
}

// "2-1" or "2-1.4": a USB device (not an interface such as "2-1:1.0").
bool isUsbDeviceName(const std::string& name) {
  size_t dash = name.find('-');
  if (dash == 0 || dash == std::string::npos || name.find(':') != std::string::npos) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dash && !std::isdigit(static_cast<unsigned char>(name[i])) && name[i] != '.') return false;
  return dash + 1 < name.size();
}

bool isAtaPortName(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "ata") != 0) return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Fills what the SCSI device's sysfs folder says; node and blockNode are the caller's.
void describeDevice(const fs::path& deviceDir, const std::string& sysRoot, DriveInfo& info) {
  info.hctl = deviceDir.filename().string();
  info.scsiDevice = sysRoot + "/bus/scsi/devices/" + info.hctl;
  if (info.sgName.empty()) info.sgName = firstEntry(deviceDir / "scsi_generic");
  if (info.blockName.empty()) info.blockName = firstEntry(deviceDir / "block");
  uint32_t hctl[4];
  if (parseHctl(info.hctl, hctl))
    info.hostDriver = readTrimmed(fs::path(sysRoot) / "class/scsi_host" / ("host" + std::to_string(hctl[0])) / "proc_name");
  // The port or USB device the drive hangs on, as the kernel's own messages name it.
  for (const auto& part : deviceDir) {
    std::string name = part.string();
    if (isAtaPortName(name)) info.attachment = name;
    if (isUsbDeviceName(name)) info.attachment = "usb " + name;
  }
}

// mountinfo escapes blanks and a few other characters as \ooo.
std::string unescapeMount(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      int value = 0;
      bool octal = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = text[i + k];
        if (c < '0' || c > '7') octal = false;
        value = value * 8 + (c - '0');
      }
      if (octal) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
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
      : fd_(fd), info_(info), sysRoot_(sysRoot), mountinfo_(mountinfo) {}
  ~LinuxSgEndpoint() override {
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
    std::string kb = readTrimmed(blockDir() / "queue/max_sectors_kb");
    char* end = nullptr;
    unsigned long value = std::strtoul(kb.c_str(), &end, 10);
    return kb.empty() || *end ? 0 : static_cast<uint32_t>(std::min<unsigned long>(value, 4u << 20) * 1024);
  }

  std::string mountPoint() override {
    if (info_.blockName.empty()) return "";
    std::string dev = readTrimmed(blockDir() / "dev");
    std::ifstream in(mountinfo_);
    std::stringstream text;
    text << in.rdbuf();
    return dev.empty() ? "" : findMount(text.str(), dev);
  }

  bool pauseMediaPolling(std::string& problem) override {
    if (info_.blockName.empty() || paused_) return true;
    fs::path setting = blockDir() / "events_poll_msecs";
    std::string now = readTrimmed(setting);
    std::string effective = now == "-1" ? readTrimmed(fs::path(sysRoot_) / "module/block/parameters/events_dfl_poll_msecs") : now;
    // Not polled at all: nothing to stop.
    if (now.empty() || effective.empty() || effective == "0") return true;
    std::string why;
    if (!writeText(setting, "0", why)) {
      problem = "media-event polling of " + info_.blockName + " stays on (cannot write " + setting.string() + ": " + why + ")";
      return false;
    }
    saved_ = now;
    paused_ = true;
    return true;
  }

  void resumeMediaPolling() override {
    if (!paused_) return;
    std::string ignored;
    writeText(blockDir() / "events_poll_msecs", saved_, ignored);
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
int SgEndpoint::command(sg_io_hdr_t& request, std::string& problem) {
  if (answerLost_) {
    problem = "not sent: an earlier command to this drive never answered, and the drive may still be running it";
    return EBUSY;
  }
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
                  problem);
  return awaitAnswer(request, problem);
}

int SgEndpoint::awaitAnswer(sg_io_hdr_t& request, std::string& problem) {
  // The kernel ends the command at its timeout; the wait only guards
  // against an answer that never comes.
  uint64_t deadline = nowMs() + request.timeout + answerGraceMs;
  uint64_t goneDeadline = UINT64_MAX;
  for (;;) {
    uint64_t now = nowMs();
    if (now >= goneDeadline) return giveUp(ENODEV, "the drive went away", problem);
    if (now >= deadline)
      return giveUp(ETIMEDOUT,
                    "none " + std::to_string(answerGraceMs / 1000) + " s past its " +
                        std::to_string(request.timeout / 1000) + " s timeout",
                    problem);
    short revents = 0;
    int ready = pollAnswer(static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX)), revents);
    if (ready < 0) {
      int error = errno;
      if (error != EINTR) return giveUp(error, callFailed("poll", error), problem);
    }
    if (ready <= 0) continue;  // interrupted or timed out: wait again
    sg_io_hdr_t answer = request;
    ssize_t got = readAnswer(answer);
    if (got == static_cast<ssize_t>(sizeof answer)) {
      request = answer;
      return 0;
    }
    if (got >= 0)
      return giveUp(EIO, "read gave " + std::to_string(got) + " of " + std::to_string(sizeof answer) + " bytes", problem);
    int error = errno;
    if (error == EINTR) continue;
    if (error != EAGAIN) return giveUp(error, callFailed("read", error), problem);
    // A node that is going away says POLLHUP at once, every time, while
    // the kernel is still failing the command: pause rather than spin.
    if (revents & (POLLHUP | POLLERR)) {
      goneDeadline = std::min(goneDeadline, now + goneGraceMs);
      pauseMs(10);
    }
  }
}

int SgEndpoint::giveUp(int error, const std::string& why, std::string& problem) {
  answerLost_ = true;
  problem = "sent, but no answer came back (" + why + ")";
  return error;
}

std::string DriveInfo::label() const {
  std::vector<std::string> parts;
  std::string other = blockNode ? sgName : blockName;
  if (!other.empty()) parts.push_back(other);
  if (!attachment.empty())
    parts.push_back(attachment);
  else if (!hostDriver.empty())
    parts.push_back(hostDriver);
  std::string text = node;
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " (" : ", ") + parts[i];
  if (!parts.empty()) text += ")";
  return text;
}

std::string sizeText(uint32_t bytes) {
  char text[32];
  if (bytes % 1024 == 0)
    std::snprintf(text, sizeof text, "%u KB", bytes / 1024);
  else
    std::snprintf(text, sizeof text, "%u bytes", bytes);
  return text;
}

bool parseHctl(const std::string& text, uint32_t out[4]) {
  unsigned v[4];
  int used = 0;
  if (std::sscanf(text.c_str(), "%u:%u:%u:%u%n", &v[0], &v[1], &v[2], &v[3], &used) != 4 ||
      used != static_cast<int>(text.size()))
    return false;
  for (int i = 0; i < 4; ++i) out[i] = v[i];
  return true;
}

std::vector<DriveInfo> findOpticalDrives(const std::string& sysRoot) {
  struct Found {
    uint32_t hctl[4];
    DriveInfo info;
  };
  std::vector<Found> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(sysRoot) / "class/scsi_generic", ec)) {
    fs::path device = entry.path() / "device";
    if (readTrimmed(device / "type") != opticalType) continue;
    fs::path deviceDir = fs::canonical(device, ec);
    if (ec) continue;
    Found f;
    f.info.sgName = entry.path().filename().string();
    f.info.node = "/dev/" + f.info.sgName;
    describeDevice(deviceDir, sysRoot, f.info);
    if (!parseHctl(f.info.hctl, f.hctl)) continue;
    found.push_back(f);
  }
  // Not by sg number: that follows the order in which the drives were found.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::lexicographical_compare(a.hctl, a.hctl + 4, b.hctl, b.hctl + 4);
  });
  std::vector<DriveInfo> drives;
  for (const Found& f : found) drives.push_back(f.info);
  return drives;
}

bool describeNode(const std::string& node, DriveInfo& out, std::string& problem, const std::string& sysRoot) {
  struct stat st;
  if (::stat(node.c_str(), &st) != 0) {
    problem = node + ": " + std::strerror(errno);
    return false;
  }
  DriveInfo info;
  info.node = node;
  fs::path classEntry;
  char majorMinor[32];
  std::snprintf(majorMinor, sizeof majorMinor, "%u:%u", major(st.st_rdev), minor(st.st_rdev));
  if (S_ISCHR(st.st_mode) && major(st.st_rdev) == sgMajor) {
    classEntry = fs::path(sysRoot) / "dev/char" / majorMinor;
  } else if (S_ISBLK(st.st_mode) && major(st.st_rdev) == srMajor) {
    classEntry = fs::path(sysRoot) / "dev/block" / majorMinor;
    info.blockNode = true;
  } else {
    problem = node + ": not a SCSI generic (/dev/sgN) or CD-ROM (/dev/srN) device";
    return false;
  }
  std::error_code ec;
  fs::path entry = fs::canonical(classEntry, ec);
  fs::path deviceDir = ec ? fs::path() : fs::canonical(entry / "device", ec);
  if (ec) {
    problem = node + ": the kernel shows no such device in " + sysRoot;
    return false;
  }
  (info.blockNode ? info.blockName : info.sgName) = entry.filename().string();
  std::string type = readTrimmed(deviceDir / "type");
  if (type != opticalType) {
    problem = node + ": not an optical drive (SCSI peripheral type " + (type.empty() ? "unknown" : type) + ")";
    return false;
  }
  describeDevice(deviceDir, sysRoot, info);
  out = info;
  return true;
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
                  "); members of group cdrom may use it, root is not needed (sudo usermod -aG cdrom $USER, then log in again)";
        break;
      case EBUSY:
        problem = label + ": in use by another program or mounted (" + std::strerror(error) + "); left out";
        break;
      default: problem = label + ": cannot open (" + std::strerror(error) + ")"; break;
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

std::string liftLimitAdvice(const DriveInfo& info, uint32_t needBytes, uint32_t limitBytes) {
  const std::string& driver = info.hostDriver;
  bool ata = info.attachment.compare(0, 3, "ata") == 0 || driver == "ata_piix" || driver == "ahci" ||
             driver.compare(0, 5, "pata_") == 0 || driver.compare(0, 5, "sata_") == 0;
  if (ata)
    return "To lift the limit, start Linux with the kernel parameter libata.force=max_sec_lba48 "
           "(for example in GRUB_CMDLINE_LINUX of /etc/default/grub, then update-grub and reboot).";
  uint32_t sectors = (needBytes + 511) / 512;
  if (driver == "usb-storage")
    return "To lift the limit, as root: echo " + std::to_string(sectors) + " > " + info.scsiDevice +
           "/max_sectors (until the drive is unplugged).";
  uint32_t kb = (needBytes + 1023) / 1024;
  std::string queue = info.blockName.empty() ? "/sys/block/srN/queue" : "/sys/block/" + info.blockName + "/queue";
  return "To lift the limit, as root: echo " + std::to_string(kb) + " > " + queue +
         "/max_sectors_kb (accepted up to max_hw_sectors_kb in the same folder, which the " +
         (driver.empty() ? std::string("host adapter's") : driver) + " driver sets).";
}

std::string findMount(const std::string& mountinfoText, const std::string& majorMinor) {
  std::istringstream in(mountinfoText);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, point;
    if (!(fields >> id >> parent >> dev >> root >> point)) continue;
    if (dev == majorMinor) return unescapeMount(point);
  }
  return "";
}


}  // namespace passthrough
