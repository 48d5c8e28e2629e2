#include "usbdrive/simtarget.h"

#include <cstdio>

namespace usbdrive {

namespace {
// The largest even byte count a host may allow per DRQ block.
constexpr uint16_t byteCountLimit = 0xFFFE;
// A reset that has not ended by then belongs to a model that stopped answering.
constexpr uint32_t resetWaitMs = 1000;
}  // namespace

bool SimDriveTarget::waitWhileBusy() {
  while (device_.readRegister(regStatus) & statusBsy) {
    if (cancelled && cancelled()) return false;
    clock_.sleepMs(1);
  }
  return true;
}

Want SimDriveTarget::start(const uint8_t* cdb, size_t length) {
  Want want;
  device_.writeRegister(regFeatures, 0);  // PIO
  device_.writeRegister(regByteCountLow, byteCountLimit & 0xFF);
  device_.writeRegister(regByteCountHigh, byteCountLimit >> 8);
  device_.writeCommand(commandPacket);
  if (!waitWhileBusy()) return dropped();
  uint8_t status = device_.readRegister(regStatus);
  if (!(status & statusDrq)) {
    error_ = device_.readRegister(regError);
    want.good = false;
    return want;
  }
  // A 12-byte packet: shorter CDBs are padded with zeros, longer ones cut.
  uint8_t packet[12] = {};
  for (size_t i = 0; i < length && i < sizeof packet; ++i) packet[i] = cdb[i];
  for (size_t i = 0; i < sizeof packet; i += 2)
    device_.writeData(static_cast<uint16_t>(packet[i] | packet[i + 1] << 8));
  return next();
}

Want SimDriveTarget::give(const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; i += 2) {
    uint8_t high = i + 1 < count ? data[i + 1] : 0;
    device_.writeData(static_cast<uint16_t>(data[i] | high << 8));
  }
  return next();
}

Want SimDriveTarget::next() {
  Want want;
  bool dataIn = false;
  for (;;) {
    if (!waitWhileBusy()) return dropped();
    uint8_t status = device_.readRegister(regStatus);
    if (!(status & statusDrq)) {
      want.good = !(status & statusErr);
      error_ = want.good ? 0 : device_.readRegister(regError);
      if (dataIn) want.kind = Want::dataIn;
      return want;
    }
    uint32_t count = device_.readRegister(regByteCountLow) | device_.readRegister(regByteCountHigh) << 8;
    if (!(device_.readRegister(regInterruptReason) & reasonIo)) {
      want.kind = Want::dataOut;
      want.outBytes = count;
      return want;
    }
    dataIn = true;
    for (uint32_t i = 0; i < count; i += 2) {
      uint16_t word = device_.readData();
      want.inData.push_back(static_cast<uint8_t>(word));
      if (i + 1 < count) want.inData.push_back(static_cast<uint8_t>(word >> 8));
    }
  }
}

// A wait given up (host reset or stop): the command is dropped, never answered.
Want SimDriveTarget::dropped() {
  abort();
  Want want;
  want.kind = Want::dropped;
  return want;
}

void SimDriveTarget::abort() {
  device_.writeCommand(commandDeviceReset);
  uint32_t start = clock_.peekMs();
  while ((device_.readRegister(regStatus) & statusBsy) && clock_.peekMs() - start < resetWaitMs) clock_.sleepMs(1);
}

std::string SimDriveTarget::failureNote() {
  char note[24];
  std::snprintf(note, sizeof note, "sense key %02X", error_ >> 4);
  return note;
}

}  // namespace usbdrive
