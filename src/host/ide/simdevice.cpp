#include "host/ide/simdevice.h"

#include <algorithm>

namespace ide {

void IdeDevice::update() {
  // Compare as a signed difference so that a clock wrap does not stall a BSY period.
  while (busyPending_ && static_cast<int32_t>(clock_->peekMs() - busyUntil_) >= 0) {
    busyPending_ = false;
    afterBusy(next_);
  }
}

void IdeDevice::beginBusy(uint32_t ms, int next) {
  status_ = statusBsy;
  busyPending_ = true;
  busyUntil_ = clock_->peekMs() + ms;
  next_ = next;
}

void IdeDevice::writeRegister(uint8_t offset, uint8_t value) {
  update();
  switch (offset) {
    case regFeatures:
      features_ = value;
      break;
    case regSectorCount:
      sectorCount_ = value;
      break;
    case regSectorNumber:
      sectorNumber_ = value;
      break;
    case regByteCountLow:
      byteCountLow_ = value;
      break;
    case regByteCountHigh:
      byteCountHigh_ = value;
      break;
    case regDevice:
      device_ = value;
      break;
    default:
      break;
  }
}

uint8_t IdeDevice::readRegister(uint8_t offset) {
  update();
  switch (offset) {
    case regError:
      return error_;
    case regInterruptReason:
      return sectorCount_;
    case regSectorNumber:
      return sectorNumber_;
    case regByteCountLow:
      return byteCountLow_;
    case regByteCountHigh:
      return byteCountHigh_;
    case regDevice:
      return device_;
    case regStatus:
      return status_;
    default:
      return 0xFF;
  }
}

void IdeDevice::writeCommand(uint8_t code) {
  update();
  // Only DEVICE RESET may interrupt a busy device.
  if ((status_ & statusBsy) && code != commandDeviceReset) return;
  command(code);
}

uint16_t IdeDevice::readData() {
  update();
  return dataIn();
}

void IdeDevice::writeData(uint16_t word) {
  update();
  dataOut(word);
}

// ---- ATA hard disk ----------------------------------------------------------

void DiskDevice::command(uint8_t code) {
  // Neither DEVICE RESET nor PACKET exists for a non-packet device.
  status_ = statusDrdy | statusDsc | statusErr;
  error_ = errorAbort;
}

void DiskDevice::softReset() {
  busyPending_ = false;
  status_ = statusDrdy | statusDsc;
  error_ = 0x01;  // diagnostics passed
  sectorCount_ = 1;
  sectorNumber_ = 1;
  byteCountLow_ = 0;
  byteCountHigh_ = 0;
}

// ---- ATAPI drive --------------------------------------------------------------

AtapiDevice::AtapiDevice(Clock* clock, const DeviceIdentity& identity) : IdeDevice(clock), identity_(identity) {
  // Power-on leaves the same signature as a reset.
  setSignature();
  status_ = 0;
  error_ = 0x01;
}

void AtapiDevice::setSignature() {
  sectorCount_ = 0x01;
  sectorNumber_ = 0x01;
  byteCountLow_ = atapiSignatureLow;
  byteCountHigh_ = atapiSignatureHigh;
}

void AtapiDevice::softReset() {
  phase_ = phaseBusy;
  beginBusy(resetBusyMs, stepResetDone);
}

void AtapiDevice::command(uint8_t code) {
  if (code == commandDeviceReset) {
    phase_ = phaseBusy;
    beginBusy(resetBusyMs, stepResetDone);
    return;
  }
  // A command in its DRQ phase ignores new commands.
  if (phase_ != phaseIdle) return;
  if (code == commandPacket) {
    if (features_ & featuresDma) {  // DMA requested: this drive does PIO only
      finishError(senseIllegalRequest, ascInvalidField);
      return;
    }
    hostLimit_ = static_cast<uint16_t>(byteCountHigh_ << 8 | byteCountLow_);
    packetBytes_ = 0;
    phase_ = phaseBusy;
    beginBusy(commandBusyMs, stepAskPacket);
    return;
  }
  // ATA commands are aborted; IDENTIFY DEVICE also shows the signature so a
  // host can tell a packet device.
  if (code == commandIdentify) setSignature();
  status_ = statusDrdy | statusDsc | statusErr;
  error_ = errorAbort;
}

void AtapiDevice::afterBusy(int next) {
  switch (next) {
    case stepResetDone:
      setSignature();
      status_ = 0x00;
      error_ = 0x01;
      phase_ = phaseIdle;
      senseKey_ = senseNone;
      senseAsc_ = senseAscq_ = 0;
      break;
    case stepAskPacket:
      phase_ = phasePacket;
      sectorCount_ = reasonCoD;
      status_ = statusDrdy | statusDsc | statusDrq;
      break;
    case stepRunPacket:
      executePacket();
      break;
    case stepNextIn:
      announceDataIn();
      break;
    case stepNextOut:
      announceDataOut();
      break;
    case stepOutDone:
      dataOutComplete();
      break;
    case stepComplete:
      finishGood();
      break;
    default:
      break;
  }
}

uint32_t AtapiDevice::limitBlock(uint32_t wanted, uint32_t remaining) const {
  // A limit of 0 is not valid; take it as the largest even count.
  uint32_t limit = hostLimit_ == 0 ? 0xFFFE : hostLimit_;
  uint32_t n = std::min(wanted, limit);
  if (oddBlocks()) {
    if (n % 2 == 0 && n > 1) n -= 1;
  } else if (n % 2 == 1 && n < remaining && n > 1) {
    n -= 1;  // odd limit: keep blocks whole words while more follows
  }
  return n;
}

void AtapiDevice::startDataIn(const std::vector<uint8_t>& data) {
  if (data.empty()) {
    finishGood();
    return;
  }
  inData_ = data;
  inPos_ = 0;
  announceDataIn();
}

void AtapiDevice::announceDataIn() {
  uint32_t remaining = static_cast<uint32_t>(inData_.size()) - inPos_;
  uint32_t n = limitBlock(remaining, remaining);
  byteCountLow_ = static_cast<uint8_t>(n);
  byteCountHigh_ = static_cast<uint8_t>(n >> 8);
  sectorCount_ = reasonIo;
  status_ = statusDrdy | statusDsc | statusDrq;
  blockLeft_ = n;
  phase_ = phaseDataIn;
}

uint16_t AtapiDevice::dataIn() {
  if (phase_ != phaseDataIn) return 0;
  uint8_t low = inPos_ < inData_.size() ? inData_[inPos_] : 0;
  uint8_t high = 0;
  if (blockLeft_ >= 2) {
    high = inPos_ + 1 < inData_.size() ? inData_[inPos_ + 1] : 0;
    inPos_ += 2;
    blockLeft_ -= 2;
  } else {
    inPos_ += 1;
    blockLeft_ = 0;
  }
  if (blockLeft_ == 0) {
    phase_ = phaseBusy;
    beginBusy(blockBusyMs, inPos_ < inData_.size() ? stepNextIn : stepComplete);
  }
  return static_cast<uint16_t>(high << 8 | low);
}

void AtapiDevice::startDataOut(uint32_t total) {
  outData_.clear();
  outData_.reserve(total);
  outTotal_ = total;
  if (total == 0) {
    dataOutComplete();
    return;
  }
  announceDataOut();
}

void AtapiDevice::announceDataOut() {
  uint32_t remaining = outTotal_ - static_cast<uint32_t>(outData_.size());
  uint32_t n = limitBlock(nextOutBlock(remaining), remaining);
  byteCountLow_ = static_cast<uint8_t>(n);
  byteCountHigh_ = static_cast<uint8_t>(n >> 8);
  sectorCount_ = 0;
  status_ = statusDrdy | statusDsc | statusDrq;
  blockLeft_ = n;
  phase_ = phaseDataOut;
}

void AtapiDevice::dataOut(uint16_t word) {
  uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  if (phase_ == phasePacket) {
    for (uint8_t b : bytes)
      if (packetBytes_ < sizeof packet_) packet_[packetBytes_++] = b;
    if (packetBytes_ == sizeof packet_) {
      phase_ = phaseBusy;
      beginBusy(packetBusyMs, stepRunPacket);
    }
    return;
  }
  if (phase_ != phaseDataOut) return;
  // The pad byte of an odd block's last word is not data.
  uint32_t take = std::min<uint32_t>(2, blockLeft_);
  for (uint32_t i = 0; i < take; ++i) outData_.push_back(bytes[i]);
  blockLeft_ -= take;
  if (blockLeft_ == 0) {
    phase_ = phaseBusy;
    if (outData_.size() < outTotal_) beginBusy(blockBusyMs, stepNextOut);
    else beginBusy(finalBusyMs(), stepOutDone);
  }
}

void AtapiDevice::finishGood() {
  phase_ = phaseIdle;
  status_ = statusDrdy | statusDsc;
  sectorCount_ = reasonCoD | reasonIo;
  error_ = 0;
  senseKey_ = senseNone;
  senseAsc_ = senseAscq_ = 0;
}

void AtapiDevice::finishError(uint8_t senseKey, uint8_t asc, uint8_t ascq) {
  phase_ = phaseIdle;
  status_ = statusDrdy | statusDsc | statusErr;
  sectorCount_ = reasonCoD | reasonIo;
  error_ = static_cast<uint8_t>(senseKey << 4 | (senseKey == senseIllegalRequest ? errorAbort : 0));
  senseKey_ = senseKey;
  senseAsc_ = asc;
  senseAscq_ = ascq;
}

std::vector<uint8_t> AtapiDevice::inquiryReply(uint32_t allocation) const {
  std::vector<uint8_t> reply(36, ' ');
  reply[0] = 0x05;  // CD-ROM device
  reply[1] = 0x80;  // removable medium
  reply[2] = 0x00;
  reply[3] = 0x21;  // ATAPI version 2, response format 1
  reply[4] = 31;    // additional length
  reply[5] = reply[6] = reply[7] = 0;
  std::copy_n(identity_.vendor.begin(), std::min<size_t>(8, identity_.vendor.size()), reply.begin() + 8);
  std::copy_n(identity_.product.begin(), std::min<size_t>(16, identity_.product.size()), reply.begin() + 16);
  std::copy_n(identity_.revision.begin(), std::min<size_t>(4, identity_.revision.size()), reply.begin() + 32);
  if (allocation < reply.size()) reply.resize(allocation);
  return reply;
}

void AtapiDevice::executePacket() {
  uint32_t allocation = packet_[4];
  switch (packet_[0]) {
    case opTestUnitReady:
      finishGood();
      break;
    case opInquiry:
      if (packet_[1] & 0x01) {  // no vital product data pages
        finishError(senseIllegalRequest, ascInvalidField);
        break;
      }
      startDataIn(inquiryReply(static_cast<uint32_t>(packet_[3]) << 8 | allocation));
      break;
    case opRequestSense: {
      std::vector<uint8_t> sense(18, 0);
      sense[0] = senseFixedCurrent;
      sense[2] = senseKey_;
      sense[7] = 10;
      sense[12] = senseAsc_;
      sense[13] = senseAscq_;
      if (allocation < sense.size()) sense.resize(allocation);
      startDataIn(sense);
      break;
    }
    default:
      finishError(senseIllegalRequest, ascInvalidOpcode);
      break;
  }
}

}  // namespace ide
