// ATAPI packet protocol over the ATA command-block registers: programmed I/O,
// polling only, one 16-bit word per Data access.
#include "drive/atapi.h"

#include "buildconfig.h"
#include "image/store.h"
#include "platform/pc.h"

namespace {

constexpr char makerVendorText[] = MERIDOX_MAKER_VENDOR_ID;
static_assert(sizeof(makerVendorText) == 9, "the maker's vendor identification is exactly 8 bytes");

// Byte-count limits the host announces with PACKET.
constexpr uint32_t dataInByteLimit = 0x7FFF;
constexpr uint32_t packetByteLimit = 0xFFFF;
constexpr uint8_t noFeatures = 0;

constexpr uint16_t packetWords = 6;
// runDataInCommand stores byte n of the reply at position n modulo 40,000:
// a reply longer than that overwrites its own start instead of running on.
constexpr uint32_t dataInWrap = 40000;
constexpr uint32_t moveWordBytes = 2;

constexpr uint32_t selectPauseMs = 500;
constexpr int selectStatusReads = 2;

// runDataInCommand
constexpr int16_t dataInBusySeconds = 30;
constexpr int16_t dataInAfterPacketSeconds = 60;
constexpr uint32_t dataInTakenWaitMs = 30000;
constexpr uint32_t dataInCompletionWaitMs = 3000;
constexpr uint32_t dataInDscWaitMs = 30000;

// runPacketCommand
constexpr int16_t packetBusySeconds = 10;
constexpr int16_t packetAnswerSeconds = 5;
constexpr uint32_t packetTakenWaitMs = 10000;
constexpr uint32_t packetDscWaitMs = 60000;
constexpr uint32_t packetCompletionWaitMs = 5000;
constexpr int16_t dataOutBusySeconds = 30;

bool nothingAnswers(uint8_t status) { return status == statusFloating || status == statusNoDevice; }

uint8_t readRegister(uint16_t basePort, uint16_t offset) { return portIn8(basePort + offset); }
void writeRegister(uint16_t basePort, uint16_t offset, uint8_t value) { portOut8(basePort + offset, value); }

// Status and reason as one poll reads them: Status first, then Interrupt Reason.
struct PhaseRegs {
  uint8_t status;
  uint8_t reason;
};

PhaseRegs readPhase(uint16_t basePort) {
  PhaseRegs regs;
  regs.status = readRegister(basePort, regStatus);
  regs.reason = readRegister(basePort, regInterruptReason) & reasonMask;
  return regs;
}

uint16_t readByteCount(uint16_t basePort) {
  uint16_t high = readRegister(basePort, regByteCountHigh);
  uint16_t low = readRegister(basePort, regByteCountLow);
  return static_cast<uint16_t>(high * 256 + low);
}

bool drqWithReason(const PhaseRegs& regs, uint8_t reason) {
  return (regs.status & statusDrq) != 0 && regs.reason == reason;
}

bool timedOut(uint32_t startMs, uint32_t limitMs) { return clockMs() - startMs > limitMs; }

// Reads, and so drops, whatever key waits: during a drive wait every key but
// Tab is lost, and Tab ends the wait.
bool tabPressed() { return pollKey() == '\t' << 8; }

// Polls Status and Interrupt Reason until done() accepts them, the limit has
// passed or the user pressed Tab; returns the last values read.
template <typename Done>
PhaseRegs waitForPhase(uint16_t basePort, uint32_t limitMs, Done done) {
  uint32_t start = clockMs();
  for (;;) {
    PhaseRegs regs = readPhase(basePort);
    if (done(regs)) return regs;
    if (timedOut(start, limitMs)) return regs;
    if (tabPressed()) return regs;
  }
}

PhaseRegs waitPacketTaken(uint16_t basePort, uint32_t limitMs) {
  return waitForPhase(basePort, limitMs, [](const PhaseRegs& r) { return r.reason != reasonCommand; });
}

PhaseRegs waitCompletion(uint16_t basePort, uint32_t limitMs) {
  return waitForPhase(basePort, limitMs,
                      [](const PhaseRegs& r) { return (r.status & statusDrq) == 0 && r.reason == reasonStatus; });
}

PhaseRegs waitSeekComplete(uint16_t basePort, uint32_t limitMs) {
  return waitForPhase(basePort, limitMs, [](const PhaseRegs& r) { return (r.status & statusDsc) != 0; });
}

// Sends the packet only when the drive asks for it (DRQ with reason 1).
void sendPacketIfAsked(uint16_t basePort, const PhaseRegs& regs, const uint8_t* packet) {
  if (drqWithReason(regs, reasonCommand)) sendPacket(basePort, packet);
}

// Data-in blocks of runDataInCommand; positions wrap at 40,000 and those past
// the destination's capacity are read from the bus but not stored.
uint16_t receiveDataIn(uint16_t basePort, uint8_t* destination, uint32_t capacity) {
  uint16_t received = 0;
  uint16_t count = readByteCount(basePort);
  for (;;) {
    for (uint32_t i = 0; i < count; i += 2) {
      uint16_t word = portIn16(basePort + regData);
      uint32_t lowPos = static_cast<uint16_t>(received + i) % dataInWrap;
      uint32_t highPos = static_cast<uint16_t>(received + i + 1) % dataInWrap;
      if (lowPos < capacity) destination[lowPos] = static_cast<uint8_t>(word & 0xFF);
      if (highPos < capacity) destination[highPos] = static_cast<uint8_t>(word >> 8);
    }
    received = static_cast<uint16_t>(received + count);
    waitNotBusy(basePort, dataInBusySeconds);
    if (!drqWithReason(readPhase(basePort), reasonDataIn)) return received;
    count = readByteCount(basePort);
    if (count == 0) return received;
  }
}

// Data-in phase of runPacketCommand: lands in transferPage, wrapping at its size.
void receiveIntoTransferPage(uint16_t basePort) {
  // The store is emptied: the image is gone, whatever imageLength counts.
  clearImageStore();
  imageLength = 0;
  for (;;) {
    uint16_t count = readByteCount(basePort);
    if (count == 0) return;
    for (uint32_t i = 0; i < count; i += 2) {
      uint16_t word = portIn16(basePort + regData);
      farPoke(transferPage, (imageLength + i) % storePageBytes, static_cast<uint8_t>(word & 0xFF));
      farPoke(transferPage, (imageLength + i + 1) % storePageBytes, static_cast<uint8_t>(word >> 8));
    }
    imageLength += count;
    waitNotBusy(basePort, packetBusySeconds);
    if (!drqWithReason(readPhase(basePort), reasonDataIn)) return;
  }
}

// One word of the image: two bytes through the store's conventional page.
uint16_t fetchImageWord(uint32_t storeOffset) {
  // After an odd block the last byte of the store can start a word; a 2-byte
  // move from there runs past the block and the driver refuses it, which
  // would send a stale byte in its place. Move the last two bytes instead.
  bool lastByte = storeOffset == imageStoreBytes - 1;
  // A failed move (past the store) sends whatever the page holds.
  moveFromStore(lastByte ? storeOffset - 1 : storeOffset, transferPage, moveWordBytes);
  if (lastByte) return farPeek(transferPage, 1);
  return static_cast<uint16_t>(farPeek(transferPage, 0) | (farPeek(transferPage, 1) << 8));
}

}  // namespace

DriveEntry driveTable[4];
uint8_t driveCount = 0;
uint8_t currentDriveIndex = 0;
uint16_t currentBasePort = 0;
uint8_t currentDeviceBit = 0;
InquiryData inquiryData;

const uint8_t makerVendorId[8] = {
    static_cast<uint8_t>(makerVendorText[0]), static_cast<uint8_t>(makerVendorText[1]),
    static_cast<uint8_t>(makerVendorText[2]), static_cast<uint8_t>(makerVendorText[3]),
    static_cast<uint8_t>(makerVendorText[4]), static_cast<uint8_t>(makerVendorText[5]),
    static_cast<uint8_t>(makerVendorText[6]), static_cast<uint8_t>(makerVendorText[7]),
};

const uint8_t inquiryPacket[12] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t testUnitReadyPacket[12] = {0};

bool isChannelBase(uint16_t basePort) { return basePort == primaryBase || basePort == secondaryBase; }

int16_t waitNotBusy(uint16_t basePort, int16_t seconds) {
  if (!isChannelBase(basePort)) return 0;
  uint32_t start = clockMs();
  uint32_t limitMs = static_cast<uint32_t>(seconds) * 1000;
  for (;;) {
    uint8_t status = readRegister(basePort, regStatus);
    if (nothingAnswers(status)) return 0;
    if ((status & statusBsy) == 0) return 1;
    if (timedOut(start, limitMs)) return -1;
    if (tabPressed()) return -1;
  }
}

uint8_t selectDevice(uint16_t basePort, uint8_t deviceBit) {
  if (!isChannelBase(basePort)) return statusFloating;
  portOut8(controlPortOf(basePort), deviceControlDefault);
  writeRegister(basePort, regDevice, deviceSelectBase | deviceBit);
  uint8_t status = 0;
  for (int read = 0; read < selectStatusReads; ++read) {
    status = readRegister(basePort, regStatus);
    if ((status & selectReadyMask) == selectReadyValue) break;
    delayMs(selectPauseMs);
  }
  return status;
}

void startPacketCommand(uint16_t basePort, uint8_t deviceBit, uint32_t byteCountLimit, uint8_t features) {
  if (!isChannelBase(basePort)) return;
  writeRegister(basePort, regFeatures, features);
  writeRegister(basePort, regSectorCount, 0);
  writeRegister(basePort, regSectorNumber, 0);
  writeRegister(basePort, regByteCountLow, static_cast<uint8_t>(byteCountLimit & 0xFF));
  writeRegister(basePort, regByteCountHigh, static_cast<uint8_t>((byteCountLimit >> 8) & 0xFF));
  uint8_t device = readRegister(basePort, regDevice);
  writeRegister(basePort, regDevice, device | deviceBit);
  writeRegister(basePort, regCommand, commandPacket);
}

void sendPacket(uint16_t basePort, const uint8_t* packet) {
  if (!isChannelBase(basePort)) return;
  for (uint16_t k = 0; k < packetWords; ++k) {
    uint16_t word = static_cast<uint16_t>(packet[2 * k] | (packet[2 * k + 1] << 8));
    portOut16(basePort + regData, word);
  }
}

namespace {

uint16_t dataInCommand(uint16_t basePort, uint8_t deviceBit, const uint8_t* packet, uint8_t* destination,
                       uint32_t capacity) {
  selectDevice(basePort, deviceBit);
  waitNotBusy(basePort, dataInBusySeconds);
  startPacketCommand(basePort, deviceBit, dataInByteLimit, noFeatures);
  waitNotBusy(basePort, dataInBusySeconds);
  sendPacketIfAsked(basePort, readPhase(basePort), packet);
  waitNotBusy(basePort, dataInAfterPacketSeconds);
  waitPacketTaken(basePort, dataInTakenWaitMs);

  uint16_t received = 0;
  if (drqWithReason(readPhase(basePort), reasonDataIn)) received = receiveDataIn(basePort, destination, capacity);

  waitNotBusy(basePort, dataInBusySeconds);
  PhaseRegs last = waitCompletion(basePort, dataInCompletionWaitMs);
  if (last.status == 0) return received;
  waitSeekComplete(basePort, dataInDscWaitMs);
  // Read and dropped, as are two byte counts in packetCommand: no decision
  // needs them; they stay so that a drive sees exactly the accesses of the
  // recorded register traces (tests/drive/atapi_test.cpp).
  readPhase(basePort);
  return received;
}

}  // namespace

// Both commands hold stop requests: a drive left in the middle of a command
// may never answer again.
uint16_t runDataInCommand(uint16_t basePort, uint8_t deviceBit, const uint8_t* packet, uint8_t* destination,
                          uint32_t capacity) {
  if (!isChannelBase(basePort)) return 0;
  holdStops();
  uint16_t received = dataInCommand(basePort, deviceBit, packet, destination, capacity);
  releaseStops();
  return received;
}

uint16_t runDataInCommand(uint16_t basePort, uint8_t deviceBit, const uint8_t* packet, uint8_t* destination) {
  return runDataInCommand(basePort, deviceBit, packet, destination, sizeof(InquiryData));
}

uint16_t inquireDrive(uint16_t basePort, uint8_t deviceBit, uint8_t* destination) {
  uint8_t packet[12];
  for (int i = 0; i < 12; ++i) packet[i] = inquiryPacket[i];
  return runDataInCommand(basePort, deviceBit, packet, destination);
}

namespace {

uint16_t packetCommand(uint16_t basePort, uint8_t deviceBit, const uint8_t* packet) {
  loadedImage.sentBytes = 0;
  selectDevice(basePort, deviceBit);
  waitNotBusy(basePort, packetBusySeconds);
  startPacketCommand(basePort, deviceBit, packetByteLimit, noFeatures);
  waitNotBusy(basePort, packetBusySeconds);

  PhaseRegs asked = readPhase(basePort);
  readByteCount(basePort);  // dropped: kept for the recorded trace (see dataInCommand)
  sendPacketIfAsked(basePort, asked, packet);
  if (waitNotBusy(basePort, packetAnswerSeconds) == 0) return 0;
  waitPacketTaken(basePort, packetTakenWaitMs);

  PhaseRegs phase = readPhase(basePort);
  readByteCount(basePort);  // dropped, as above
  if (drqWithReason(phase, reasonDataIn)) {
    receiveIntoTransferPage(basePort);
  } else if (drqWithReason(phase, reasonDataOut)) {
    sendImageData(basePort, 0);
  } else {
    clearImageStore();
    imageLength = 0;
  }

  waitNotBusy(basePort, packetBusySeconds);
  waitSeekComplete(basePort, packetDscWaitMs);
  waitCompletion(basePort, packetCompletionWaitMs);
  return 1;
}

}  // namespace

uint16_t runPacketCommand(uint16_t basePort, uint8_t deviceBit, const uint8_t* packet) {
  if (!isChannelBase(basePort)) return 0;
  holdStops();
  uint16_t result = packetCommand(basePort, deviceBit, packet);
  releaseStops();
  return result;
}

void sendImageData(uint16_t basePort, uint32_t imageOffset) {
  if (!isChannelBase(basePort)) return;
  // imageLength counts this data phase's bytes; the loaded image keeps its own.
  imageLength = 0;
  uint16_t count = readByteCount(basePort);
  imageLength += count;
  if (count == 0) {
    // A drive that takes nothing leaves the image to be loaded again, as a
    // download refused before its data phase does.
    forgetImage();
    return;
  }
  for (;;) {
    // An odd count still sends whole words: one byte more than asked.
    for (uint32_t i = 0; i < count; i += 2) portOut16(basePort + regData, fetchImageWord(imageOffset + i));
    loadedImage.sentBytes += count;
    waitNotBusy(basePort, dataOutBusySeconds);
    if (!drqWithReason(readPhase(basePort), reasonDataOut)) return;
    imageOffset += count;
    count = readByteCount(basePort);
    imageLength += count;
    if (count == 0) return;
  }
}

void makeDriveCurrent(uint8_t index) {
  if (index >= 4) return;
  currentDriveIndex = index;
  currentBasePort = driveTable[index].basePort;
  currentDeviceBit = driveTable[index].deviceBit;
}

void resetDriveState() {
  for (DriveEntry& entry : driveTable) entry = DriveEntry{0, 0};
  driveCount = 0;
  currentDriveIndex = 0;
  currentBasePort = 0;
  currentDeviceBit = 0;
  for (uint8_t& byte : inquiryData) byte = 0;
}
