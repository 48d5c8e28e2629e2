#include "host/passthrough/device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace passthrough {

namespace {

constexpr uint8_t scsiStatusMask = 0x7E;
constexpr uint8_t scsiGood = 0x00;
constexpr uint8_t scsiCheckCondition = 0x02;
constexpr uint16_t driverSense = 0x08;
using sim::ascInvalidField;
using sim::ascInvalidOpcode;
using sim::senseAbortedCommand;

const char* hostStatusName(uint16_t status) {
  static const char* const names[] = {"DID_OK",      "DID_NO_CONNECT", "DID_BUS_BUSY", "DID_TIME_OUT",
                                      "DID_BAD_TARGET", "DID_ABORT",   "DID_PARITY",   "DID_ERROR",
                                      "DID_RESET",   "DID_BAD_INTR",   "DID_PASSTHROUGH", "DID_SOFT_ERROR",
                                      "DID_IMM_RETRY", "DID_REQUEUE",  "DID_TRANSPORT_DISRUPTED",
                                      "DID_TRANSPORT_FAILFAST"};
  return status < sizeof names / sizeof names[0] ? names[status] : "unknown";
}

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

PassthroughDevice::PassthroughDevice(Clock* clock, std::unique_ptr<SgEndpoint> endpoint, DeviceOptions options)
    : AtapiDevice(clock, sim::DeviceIdentity{}), endpoint_(std::move(endpoint)), options_(std::move(options)) {}

void PassthroughDevice::say(const std::string& line) {
  std::string text = endpoint_->info().label() + ": " + line;
  if (options_.notice)
    options_.notice(text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

void PassthroughDevice::refuse(const std::string& why) {
  say(why);
  finishError(sim::senseIllegalRequest, ascInvalidField);
}

void PassthroughDevice::failCommand(const std::string& why) {
  say(why);
  finishError(senseAbortedCommand, 0);
  error_ |= sim::errAbort;
}

bool PassthroughDevice::run(const char* what, sg_io_hdr_t& request) {
  uint8_t sense[64] = {};
  request.interface_id = 'S';
  request.cmd_len = sizeof packet_;
  request.cmdp = packet_;
  request.sbp = sense;
  request.mx_sb_len = sizeof sense;
  std::string problem;
  int error = endpoint_->command(request, problem);
  if (error != 0) {
    std::string line = std::string(what) + " failed: " + problem;
    const DriveInfo& info = endpoint_->info();
    if ((error == EPERM || error == EACCES) && info.blockNode)
      line += "; through " + info.node + " the kernel lets only root send it, use " +
              (info.sgName.empty() ? std::string("the drive's /dev/sgN") : "/dev/" + info.sgName) +
              " (open to group cdrom)";
    else if (error == EPERM || error == EACCES)
      line += "; the drive must be opened read-write";
    else if (error == ENODEV || error == ENXIO)
      line += "; the drive is gone";
    failCommand(line);
    return false;
  }
  if (request.host_status != 0) {
    failCommand(std::string(what) + " failed: host adapter error " + hostStatusName(request.host_status) + " (" +
                hex(request.host_status, 2) + ")");
    return false;
  }
  uint16_t driverError = request.driver_status & 0x0F;
  if (driverError != 0 && driverError != driverSense) {
    failCommand(std::string(what) + " failed: driver error " + hex(request.driver_status, 2));
    return false;
  }
  uint8_t status = request.status & scsiStatusMask;
  if (status == scsiGood) return true;
  if (status == scsiCheckCondition) {
    uint8_t key, asc, ascq;
    readSense(sense, request.sb_len_wr, key, asc, ascq);
    finishError(key, asc, ascq);
    // A drive that says nothing about why still aborted the command.
    if (request.sb_len_wr == 0) error_ = sim::errAbort;
    return false;
  }
  failCommand(std::string(what) + " failed: SCSI status " + hex(request.status, 2));
  return false;
}

void PassthroughDevice::executePacket() {
  sg_io_hdr_t request{};
  request.timeout = options_.shortTimeoutMs;
  switch (packet_[0]) {
    case sim::opTestUnitReady:
      request.dxfer_direction = SG_DXFER_NONE;
      if (run("TEST UNIT READY", request)) finishGood();
      return;
    case sim::opInquiry: {
      std::vector<uint8_t> reply(static_cast<uint32_t>(packet_[3]) << 8 | packet_[4]);
      request.dxfer_direction = reply.empty() ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
      request.dxferp = reply.data();
      request.dxfer_len = static_cast<unsigned>(reply.size());
      if (!run("INQUIRY", request)) return;
      if (request.resid > 0) reply.resize(reply.size() - std::min<size_t>(reply.size(), size_t(request.resid)));
      startDataIn(reply);
      return;
    }
    case sim::opVendorDownload: startDownload(); return;
    default:
      say("packet command " + hex(packet_[0], 2) +
          " is not passed to the drive (only TEST UNIT READY, INQUIRY and the vendor download are)");
      finishError(sim::senseIllegalRequest, ascInvalidOpcode);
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
  if (limit != 0 && length > limit) {
    refuse("vendor download refused: the image (" + sizeText(length) + ") is larger than one command to this drive may carry (" +
           sizeText(limit) + "); nothing was sent. " + liftLimitAdvice(endpoint_->info(), length, limit));
    return;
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
  sg_io_hdr_t request{};
  request.dxfer_direction = SG_DXFER_TO_DEV;
  request.dxferp = outData_.data();
  request.dxfer_len = downloadBytes_;
  request.timeout = options_.downloadTimeoutMs;
  std::string problem;
  if (!endpoint_->pauseMediaPolling(problem)) say(problem + "; flashing all the same");
  bool good = run("vendor download", request);
  endpoint_->resumeMediaPolling();
  if (good) finishGood();
}

}  // namespace passthrough
