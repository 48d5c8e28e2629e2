// Device models for the simulated IDE channels. Each model holds its own copy
// of the task file, as a real device does: the channel hands every host write
// of a shared register to both devices, and reads come from the selected one.
//
// Timing: a device never advances the clock. A BSY period ends when
// Clock::peekMs() has reached its end; the next register access then moves
// the device on (the host's polling is what makes virtual time pass).
//
// Models:
//  DiskDevice   an ATA hard disk: aborts every command (DEVICE RESET and
//               PACKET included) with Status 0x51, Error 0x04; no ATAPI
//               signature (Byte Count registers stay 0x00/0x00).
//  AtapiDevice  an ATAPI CD drive of some vendor: DEVICE RESET (BSY, then the
//               EB14 signature with Status 0x00), PACKET (BSY, then DRQ with
//               reason 1 for the 12-byte packet), INQUIRY (36 bytes),
//               TEST UNIT READY, REQUEST SENSE; any other packet, the vendor
//               command 0xFF included, ends with Status 0x51 and sense
//               ILLEGAL REQUEST in the Error register (key << 4 | ABRT).
//               Data blocks are announced with DRQ, the reason and the byte
//               count; a count never exceeds the host's byte-count limit
//               (an odd limit is used minus one unless the rest fits).
//               After the last word of a block the device goes BSY and then
//               asks for the next block or completes: Status 0x50, reason 3.
//  CdrwDevice   a TALVERO flashable drive (an AtapiDevice that also takes the
//               vendor download, see CdrwConfig).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/ide/sense.h"
#include "host/machine.h"
#include "platform/ideports.h"

namespace ide {

// SCSI operation codes the models answer.
constexpr uint8_t opTestUnitReady = 0x00;
constexpr uint8_t opRequestSense = 0x03;
constexpr uint8_t opInquiry = 0x12;
constexpr uint8_t opVendorDownload = 0xFF;

// BSY periods of the ATAPI models, in milliseconds.
constexpr uint32_t resetBusyMs = 20;
constexpr uint32_t commandBusyMs = 1;  // PACKET command until it asks for the packet
constexpr uint32_t packetBusyMs = 2;   // decoding the packet
constexpr uint32_t blockBusyMs = 1;    // between data blocks

// What the over-ask fault asks for: 64 KB more than any 512 KB image a host
// can send (the model knows nothing of the host; this is the fault's size).
constexpr uint32_t overAskBytes = 524288 + 65536;

struct DeviceIdentity {
  std::string vendor = "GENERIC ";           // 8 bytes
  std::string product = "CD-ROM          ";  // 16 bytes
  std::string revision = "1.00";             // 4 bytes
};

class IdeDevice {
 public:
  explicit IdeDevice(Clock* clock) : clock_(clock) {}
  virtual ~IdeDevice() = default;

  // Host write of Features, Sector Count, Sector Number, Byte Count or Device.
  void writeRegister(uint8_t offset, uint8_t value);
  uint8_t readRegister(uint8_t offset);  // offsets 1..7
  void writeCommand(uint8_t code);
  uint16_t readData();
  void writeData(uint16_t word);
  // SRST through the Device Control register.
  virtual void softReset() {}
  // False while the device does not drive the bus (its position floats).
  virtual bool answers() const { return true; }

  uint8_t status() const { return status_; }

 protected:
  // Ends a finished BSY period; called before every access.
  void update();
  void beginBusy(uint32_t ms, int next);
  virtual void command(uint8_t code) = 0;
  virtual uint16_t dataIn() { return 0; }
  virtual void dataOut(uint16_t) {}
  // Runs the step that was waiting for the end of a BSY period.
  virtual void afterBusy(int /*next*/) {}

  Clock* clock_;
  uint8_t status_ = statusDrdy | statusDsc;
  uint8_t error_ = 0;
  uint8_t features_ = 0;
  uint8_t sectorCount_ = 0;
  uint8_t sectorNumber_ = 0;
  uint8_t byteCountLow_ = 0;
  uint8_t byteCountHigh_ = 0;
  uint8_t device_ = 0;
  bool busyPending_ = false;
  uint32_t busyUntil_ = 0;
  int next_ = 0;
};

class DiskDevice : public IdeDevice {
 public:
  explicit DiskDevice(Clock* clock) : IdeDevice(clock) {}
  void softReset() override;

 protected:
  void command(uint8_t code) override;
};

class AtapiDevice : public IdeDevice {
 public:
  AtapiDevice(Clock* clock, const DeviceIdentity& identity);
  void softReset() override;
  const DeviceIdentity& identity() const { return identity_; }

 protected:
  enum Step {
    stepNone,
    stepResetDone,
    stepAskPacket,
    stepRunPacket,
    stepNextIn,
    stepNextOut,
    stepOutDone,
    stepComplete
  };
  enum Phase { phaseIdle, phaseBusy, phasePacket, phaseDataIn, phaseDataOut };

  void command(uint8_t code) override;
  uint16_t dataIn() override;
  void dataOut(uint16_t word) override;
  void afterBusy(int next) override;

  // Decodes the received packet; ends in one of the start/finish calls below.
  virtual void executePacket();
  // All data-out bytes have arrived (after the last BSY period).
  virtual void dataOutComplete() { finishGood(); }
  // Size of the next data-out block, before the host's limit is applied.
  virtual uint32_t nextOutBlock(uint32_t remaining) { return remaining; }
  // True when every data-out block count is to be odd (a fault).
  virtual bool oddBlocks() const { return false; }
  // BSY period after the last data-out word.
  virtual uint32_t finalBusyMs() const { return blockBusyMs; }

  void startDataIn(const std::vector<uint8_t>& data);
  void startDataOut(uint32_t total);
  void finishGood();
  void finishError(uint8_t senseKey, uint8_t asc, uint8_t ascq = 0);
  void setSignature();
  std::vector<uint8_t> inquiryReply(uint32_t allocation) const;

  DeviceIdentity identity_;
  uint8_t packet_[12] = {};
  uint32_t packetBytes_ = 0;
  Phase phase_ = phaseIdle;
  uint16_t hostLimit_ = 0;
  std::vector<uint8_t> inData_;
  uint32_t inPos_ = 0;
  std::vector<uint8_t> outData_;
  uint32_t outTotal_ = 0;
  uint32_t blockLeft_ = 0;
  uint8_t senseKey_ = senseNone, senseAsc_ = 0, senseAscq_ = 0;

 private:
  void announceDataIn();
  void announceDataOut();
  uint32_t limitBlock(uint32_t wanted, uint32_t remaining) const;
};

// Fault switches of a CdrwDevice; each acts on the vendor download packet
// only, so that the drive is still found and identified.
enum class CdrwFault {
  none,
  refuse,     // ends with ERR before any data phase
  silent,     // after the packet the position floats (reads 0xFF) for good
  stuckBusy,  // after the packet Status stays 0x80 for good
  oddBlocks,  // every data-out block has an odd byte count
  overAsk,    // asks for 64 KB more than the program's 512 KB store
};

enum class CdrwTakes { restart, never };

struct CdrwConfig {
  DeviceIdentity identity{"TALVERO ", "CRW-4816A       ", "1.00"};
  // Flash file: written with exactly the received bytes after a good
  // download; read back (its revision) when the device is built. Empty:
  // the flash lives in memory only.
  std::string flashPath;
  uint32_t flashSize = 524288;
  uint32_t block = 32768;  // data-out block size it asks for
  uint32_t busyMs = 1500;  // programming time after the last block
  CdrwFault fault = CdrwFault::none;
  // When a good download's image is run: from the PC's next boot on
  // (restart), or never (the drive keeps reporting its old revision).
  CdrwTakes takes = CdrwTakes::restart;
  // The PC's boot this run (Machine::bootId). The boot and revision a
  // download left behind go beside the flash file (FLASH.boot), so that a
  // later run in the same boot still reports the old revision.
  std::string boot;
  // Says why a flash file could not be written (standard error when empty).
  std::function<void(const std::string&)> notice;
};

// The flash file of a drive. Reading: a missing file is an empty flash
// (nothing written yet); only a regular file of at most flashSize bytes is
// read; anything else fails with a reason for a line. Writing: through a
// temporary file in the same folder, synced and renamed over the old one,
// so that a failure (disk full, read-only file, missing folder) leaves the
// old contents; problem gets the system's words for it.
bool readFlashFile(const std::string& path, uint32_t flashSize, std::vector<uint8_t>& content, std::string& problem);
bool writeFlashFile(const std::string& path, const std::vector<uint8_t>& content, std::string& problem);
// Beside a flash file: the boot its download ran in and the revision before it.
std::string flashBootPath(const std::string& flashPath);

// Vendor download: packet FF 00 01 .. (byte 2 must be 1). A flash smaller
// than 64 KB also needs bytes 8..10 (big-endian) equal to its size. The
// drive then asks for its flash size in blocks of config.block, goes BSY for
// config.busyMs, and accepts the image only when the 28-byte identification
// block 48 bytes before the end of the received bytes names its own vendor
// and product: the flash file gets exactly the received bytes, INQUIRY
// reports the image's revision from the next boot on (config.takes), Status
// ends 0x50. Otherwise Status 0x51 and the flash is kept.
class CdrwDevice : public AtapiDevice {
 public:
  CdrwDevice(Clock* clock, const CdrwConfig& config);
  bool answers() const override { return !dead_; }
  const CdrwConfig& config() const { return config_; }
  const std::vector<uint8_t>& flash() const { return flash_; }
  uint32_t downloads() const { return downloads_; }
  // Bytes of the last data-out phase, as received (pad bytes of odd blocks dropped).
  const std::vector<uint8_t>& lastReceived() const { return outData_; }

 protected:
  void executePacket() override;
  void dataOutComplete() override;
  uint32_t nextOutBlock(uint32_t remaining) override;
  bool oddBlocks() const override { return config_.fault == CdrwFault::oddBlocks; }
  uint32_t finalBusyMs() const override { return config_.busyMs; }
  void command(uint8_t code) override;
  void softReset() override;

 private:
  CdrwConfig config_;
  std::vector<uint8_t> flash_;
  bool dead_ = false;
  bool stuck_ = false;
  uint32_t downloads_ = 0;
};

}  // namespace ide
