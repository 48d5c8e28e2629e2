// The TALVERO flashable drive: an ATAPI drive that also takes the vendor
// download into its flash memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/ide/simdevice.h"

namespace sim {

namespace {

constexpr uint32_t idBlockFromEnd = 48;
constexpr uint32_t smallFlashLimit = 65536;

// True when the identification block of an image names this vendor and product.
bool namesDrive(const std::vector<uint8_t>& image, const DeviceIdentity& id) {
  if (image.size() < idBlockFromEnd) return false;
  const uint8_t* block = image.data() + image.size() - idBlockFromEnd;
  return id.vendor.size() == 8 && id.product.size() == 16 && std::memcmp(block, id.vendor.data(), 8) == 0 &&
         std::memcmp(block + 8, id.product.data(), 16) == 0;
}

std::string revisionOf(const std::vector<uint8_t>& image) {
  const uint8_t* block = image.data() + image.size() - idBlockFromEnd;
  return std::string(reinterpret_cast<const char*>(block + 24), 4);
}

bool writeAllTo(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool readFlashFile(const std::string& path, uint32_t flashSize, std::vector<uint8_t>& content, std::string& problem) {
  content.clear();
  // Non-blocking, so that a FIFO cannot hold the open; it is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;  // nothing written yet
    problem = "flash file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) != 0) {
    problem = "flash file " + path + ": " + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    problem = "flash file " + path + " is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    problem = "flash file " + path + " is not a regular file";
  } else if (st.st_size > static_cast<off_t>(flashSize)) {
    problem = "flash file " + path + " is larger than the flash (" + std::to_string(st.st_size) + " bytes, the flash " +
              std::to_string(flashSize) + ")";
  } else {
    content.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    ok = true;
    while (done < content.size()) {
      ssize_t n = ::read(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = "flash file " + path + ": " + std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;  // shrunk meanwhile: what is there
      done += static_cast<size_t>(n);
    }
    content.resize(done);
  }
  close(fd);
  if (!ok) content.clear();
  return ok;
}

bool writeFlashFile(const std::string& path, const std::vector<uint8_t>& content, std::string& problem) {
  // The old contents stay until the new ones are complete on disk: written
  // beside them, synced, and renamed over them in one step. A link is
  // followed, so that the file it names gets the new contents.
  std::string target = path;
  struct stat old;
  bool exists = stat(path.c_str(), &old) == 0;
  if (exists) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    // rename would replace a file this user may not write.
    if (access(target.c_str(), W_OK) != 0) {
      problem = std::strerror(errno);
      return false;
    }
  }
  std::string temporary = target + ".new";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  bool ok = (!exists || fchmod(fd, old.st_mode & 07777) == 0) && writeAllTo(fd, content) && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    problem = std::strerror(saved);
    return false;
  }
  // The rename itself reaches the disk with the folder.
  std::string folder = target.find('/') == std::string::npos ? "." : target.substr(0, target.rfind('/') + 1);
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

CdrwDevice::CdrwDevice(Clock* clock, const CdrwConfig& config) : AtapiDevice(clock, config.identity), config_(config) {
  if (config_.block == 0) config_.block = 32768;
  std::vector<uint8_t> content;
  std::string problem;
  // A file refused here was refused with the machine description already.
  if (!config_.flashPath.empty() && readFlashFile(config_.flashPath, config_.flashSize, content, problem)) {
    // A flash written by an earlier run reports its image's revision.
    if (namesDrive(content, identity_)) identity_.revision = revisionOf(content);
    flash_ = std::move(content);
  }
}

void CdrwDevice::command(uint8_t code) {
  if (dead_ || stuck_) return;
  AtapiDevice::command(code);
}

void CdrwDevice::softReset() {
  if (dead_ || stuck_) return;
  AtapiDevice::softReset();
}

uint32_t CdrwDevice::nextOutBlock(uint32_t remaining) {
  uint32_t block = config_.block;
  return block < remaining ? block : remaining;
}

void CdrwDevice::executePacket() {
  if (packet_[0] != opVendorDownload) {
    AtapiDevice::executePacket();
    return;
  }
  switch (config_.fault) {
    case CdrwFault::refuse: finishError(senseIllegalRequest, ascInvalidField); return;
    case CdrwFault::silent: dead_ = true; return;
    case CdrwFault::stuckBusy:
      stuck_ = true;
      phase_ = phaseBusy;
      status_ = stBsy;
      return;
    default: break;
  }
  if (packet_[2] != 0x01) {
    finishError(senseIllegalRequest, ascInvalidField);
    return;
  }
  if (config_.flashSize < smallFlashLimit) {
    uint32_t announced = static_cast<uint32_t>(packet_[8]) << 16 | packet_[9] << 8 | packet_[10];
    if (announced != config_.flashSize) {
      finishError(senseIllegalRequest, ascInvalidField);
      return;
    }
  }
  startDataOut(config_.fault == CdrwFault::overAsk ? overAskBytes : config_.flashSize);
}

void CdrwDevice::dataOutComplete() {
  ++downloads_;
  if (!namesDrive(outData_, identity_)) {
    finishError(senseIllegalRequest, ascInvalidParameterField);
    return;
  }
  std::string problem;
  if (!config_.flashPath.empty() && !writeFlashFile(config_.flashPath, outData_, problem)) {
    std::string line = "simulated drive: flash file " + config_.flashPath + " not written (" + problem +
                       "); it keeps its old contents";
    if (config_.notice) config_.notice(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
    finishError(senseHardwareError, ascWriteError);
    return;
  }
  flash_ = outData_;
  identity_.revision = revisionOf(outData_);
  finishGood();
}

}  // namespace sim
