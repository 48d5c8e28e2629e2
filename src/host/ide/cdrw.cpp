// The TALVERO flashable drive: an ATAPI drive that also takes the vendor
// download into its flash memory.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/files.h"
#include "host/ide/simdevice.h"

namespace ide {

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

}  // namespace

bool readFlashFile(const std::string& path, uint32_t flashSize, std::vector<uint8_t>& content, std::string& problem) {
  uint64_t size = 0;
  std::string error;
  switch (host::readFileWhole(path, flashSize, content, size, error)) {
    case host::WholeRead::done:
      return true;
    case host::WholeRead::missing:
      return true;  // nothing written yet
    case host::WholeRead::folder:
      problem = "flash file " + path + " is a directory";
      break;
    case host::WholeRead::notRegular:
      problem = "flash file " + path + " is not a regular file";
      break;
    case host::WholeRead::tooLarge:
      problem = "flash file " + path + " is larger than the flash (" + std::to_string(size) + " bytes, the flash " +
                std::to_string(flashSize) + ")";
      break;
    case host::WholeRead::failed:
      problem = "flash file " + path + ": " + error;
      break;
  }
  content.clear();
  return false;
}

bool writeFlashFile(const std::string& path, const std::vector<uint8_t>& content, std::string& problem) {
  return host::writeFileWhole(path, content, problem);
}

CdrwDevice::CdrwDevice(Clock* clock, const CdrwConfig& config) : AtapiDevice(clock, config.identity), config_(config) {
  if (config_.block == 0) config_.block = 32768;
  std::vector<uint8_t> content;
  std::string problem;
  // A file refused here was refused with the machine description already.
  if (!config_.flashPath.empty() && readFlashFile(config_.flashPath, config_.flashSize, content, problem)) {
    // A flash written by an earlier run reports its image's revision, once
    // the PC has restarted since.
    if (namesDrive(content, identity_) && config_.takes == CdrwTakes::restart) {
      std::ifstream beside(flashBootPath(config_.flashPath));
      std::string boot, revision;
      std::getline(beside, boot);
      std::getline(beside, revision);
      bool sameBoot = !config_.boot.empty() && boot == "boot " + config_.boot && revision.size() == 13 &&
                      revision.rfind("revision ", 0) == 0;
      if (sameBoot) revision.erase(0, 9);
      identity_.revision = sameBoot ? revision : revisionOf(content);
    }
    flash_ = std::move(content);
  }
}

std::string flashBootPath(const std::string& flashPath) { return flashPath + ".boot"; }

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
    case CdrwFault::refuse:
      finishError(senseIllegalRequest, ascInvalidField);
      return;
    case CdrwFault::silent:
      dead_ = true;
      return;
    case CdrwFault::stuckBusy:
      stuck_ = true;
      phase_ = phaseBusy;
      status_ = statusBsy;
      return;
    default:
      break;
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
  // The old revision until the next boot, which a later run of this boot
  // reads beside the flash file.
  if (config_.takes == CdrwTakes::restart && !config_.flashPath.empty() && !config_.boot.empty()) {
    std::string text = "boot " + config_.boot + "\nrevision " + identity_.revision + "\n";
    if (!writeFlashFile(flashBootPath(config_.flashPath), std::vector<uint8_t>(text.begin(), text.end()), problem))
      identity_.revision = revisionOf(outData_);  // nothing to tell the next run: taken at once
  } else if (config_.takes == CdrwTakes::restart && config_.flashPath.empty()) {
    identity_.revision = revisionOf(outData_);  // a flash in memory has no later boot: taken at once
  }
  finishGood();
}

}  // namespace ide
