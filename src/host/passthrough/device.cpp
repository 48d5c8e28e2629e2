#include "host/passthrough/device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace passthrough {

namespace {

constexpr uint8_t scsiStatusMask = 0x7E;
constexpr uint8_t scsiGood = 0x00;
constexpr uint8_t scsiCheckCondition = 0x02;
using ide::ascInvalidField;
using ide::ascInvalidOpcode;
using ide::senseAbortedCommand;

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Sense key, ASC and ASCQ of fixed (0x70/0x71) or descriptor (0x72/0x73) sense data.
void readSense(const uint8_t* sense, unsigned length, uint8_t& key, uint8_t& asc, uint8_t& ascq) {
  key = asc = ascq = 0;
  if (length == 0) return;
  uint8_t code = sense[0] & 0x7F;
  if (code == 0x72 || code == 0x73) {
    if (length > 1) key = sense[1] & 0x0F;
    if (length > 2) asc = sense[2];
    if (length > 3) ascq = sense[3];
  } else if (code == 0x70 || code == 0x71) {
    if (length > 2) key = sense[2] & 0x0F;
    if (length > 12) asc = sense[12];
    if (length > 13) ascq = sense[13];
  }
}

}  // namespace

PassthroughDevice::PassthroughDevice(Clock* clock, std::unique_ptr<ScsiEndpoint> endpoint, DeviceOptions options)
    : AtapiDevice(clock, ide::DeviceIdentity{}), endpoint_(std::move(endpoint)), options_(std::move(options)) {}

void PassthroughDevice::say(const std::string& line) {
  std::string text = endpoint_->label() + ": " + line;
  if (options_.notice) options_.notice(text);
  else std::fprintf(stderr, "%s\n", text.c_str());
}

void PassthroughDevice::refuse(const std::string& why) {
  say(why);
  finishError(ide::senseIllegalRequest, ascInvalidField);
}

void PassthroughDevice::failCommand(const std::string& why) {
  say(why);
  finishError(senseAbortedCommand, 0);
  error_ |= errorAbort;
}

bool PassthroughDevice::run(const char* what, ScsiCommand& command) {
  command.cdb = packet_;
  command.cdbLength = sizeof packet_;
  std::string problem;
  ScsiEndpoint::Sent sent = ScsiEndpoint::Sent::notSent;
  if (answerLost_)
    problem = "not sent: an earlier command to this drive never answered, and the drive may still be running it";
  else sent = endpoint_->send(command, problem);
  if (sent == ScsiEndpoint::Sent::answerLost) answerLost_ = true;
  if (sent != ScsiEndpoint::Sent::answered) {
    failCommand(std::string(what) + " failed: " + problem);
    return false;
  }
  if (!command.transportFailure.empty()) {
    failCommand(std::string(what) + " failed: " + command.transportFailure);
    return false;
  }
  uint8_t status = command.status & scsiStatusMask;
  if (status == scsiGood) return true;
  if (status == scsiCheckCondition) {
    uint8_t key, asc, ascq;
    readSense(command.sense, command.senseLength, key, asc, ascq);
    finishError(key, asc, ascq);
    // A drive that says nothing about why still aborted the command.
    if (command.senseLength == 0) error_ = errorAbort;
    return false;
  }
  failCommand(std::string(what) + " failed: SCSI status " + hex(command.status, 2));
  return false;
}

void PassthroughDevice::executePacket() {
  ScsiCommand command;
  command.timeoutMs = options_.shortTimeoutMs;
  switch (packet_[0]) {
    case ide::opTestUnitReady:
      if (run("TEST UNIT READY", command)) finishGood();
      return;
    case ide::opInquiry: {
      std::vector<uint8_t> reply(static_cast<uint32_t>(packet_[3]) << 8 | packet_[4]);
      command.direction = reply.empty() ? DataDirection::none : DataDirection::in;
      command.data = reply.data();
      command.length = static_cast<uint32_t>(reply.size());
      if (!run("INQUIRY", command)) return;
      if (command.residue > 0) reply.resize(reply.size() - std::min<size_t>(reply.size(), command.residue));
      startDataIn(reply);
      return;
    }
    case ide::opVendorDownload:
      startDownload();
      return;
    default:
      say("packet command " + hex(packet_[0], 2) +
          " is not passed to the drive (only TEST UNIT READY, INQUIRY and the vendor download are)");
      finishError(ide::senseIllegalRequest, ascInvalidOpcode);
      return;
  }
}

void PassthroughDevice::startDownload() {
  uint32_t length = options_.downloadLength ? options_.downloadLength() : 0;
  if (length == 0) {
    refuse("vendor download refused: no loaded image to take its length from; nothing was sent");
    return;
  }
  if (length > largestImageBytes) {
    refuse("vendor download refused: the loaded image (" + sizeText(length) + ") is larger than a download carries (" +
           sizeText(largestImageBytes) + "); nothing was sent");
    return;
  }
  // Images under 64 KB (the hex form) carry their length in the packet too.
  uint32_t announced = static_cast<uint32_t>(packet_[8]) << 16 | packet_[9] << 8 | packet_[10];
  if (length < 0x10000 && announced != length) {
    refuse("vendor download refused: the packet announces " + std::to_string(announced) + " bytes, the image has " +
           std::to_string(length) + "; nothing was sent");
    return;
  }
  std::string mount = endpoint_->mountPoint();
  if (!mount.empty()) {
    refuse("vendor download refused: the medium is mounted on " + mount + "; unmount it first (umount " + mount +
           "); nothing was sent");
    return;
  }
  uint32_t limit = endpoint_->maxTransferBytes();
  raiseLimit_ = false;
  if (limit != 0 && length > limit) {
    std::string obstacle = endpoint_->limitRaiseObstacle(length, limit);
    if (!obstacle.empty()) {
      refuse("vendor download refused: the image (" + sizeText(length) +
             ") is larger than one command to this drive may carry (" + sizeText(limit) + "); nothing was sent. " +
             obstacle);
      return;
    }
    raiseLimit_ = true;
  }
  downloadBytes_ = length;
  startDataOut(length);
}

uint32_t PassthroughDevice::nextOutBlock(uint32_t remaining) {
  return remaining < downloadBlockBytes ? remaining : downloadBlockBytes;
}

void PassthroughDevice::dataOutComplete() {
  if (outData_.size() != downloadBytes_) {
    failCommand("vendor download: " + std::to_string(outData_.size()) + " of " + std::to_string(downloadBytes_) +
                " bytes arrived; nothing was sent");
    return;
  }
  ScsiCommand command;
  command.direction = DataDirection::out;
  command.data = outData_.data();
  command.length = downloadBytes_;
  command.timeoutMs = options_.downloadTimeoutMs;
  // Raised only now, next to the command, and put back whatever its outcome:
  // a stop or signal meanwhile waits until this function is done (the
  // program holds stops during a drive command, the endpoint signals).
  bool raised = false;
  if (raiseLimit_) {
    raiseLimit_ = false;
    std::string line;
    if (!endpoint_->raiseLimit(downloadBytes_, line)) {
      failCommand("vendor download: " + line + "; nothing was sent");
      return;
    }
    if (!line.empty()) say(line);
    raised = true;
  }
  std::string problem;
  if (!endpoint_->pauseMediaPolling(problem)) say(problem + "; flashing all the same");
  bool good = run("vendor download", command);
  endpoint_->resumeMediaPolling();
  if (raised) {
    std::string left = endpoint_->restoreLimit();
    if (!left.empty()) say(left);
  }
  if (good) finishGood();
}

std::string sizeText(uint32_t bytes) {
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace passthrough
