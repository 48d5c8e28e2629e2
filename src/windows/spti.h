// The optical drives Windows sees, reached through SCSI pass-through
// (SPTI): each CD-ROM drive letter opened as \\.\X:, one command per
// IOCTL_SCSI_PASS_THROUGH_DIRECT. Every Windows call goes through
// SptiSystem and DriveHandle, so tests put a drive of their own behind them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace windows {

// "Windows error 5: Access is denied."
std::string windowsErrorText(uint32_t error);

// DeviceIoControl on one opened drive: 0, or the Windows error.
class DriveHandle {
 public:
  virtual ~DriveHandle() = default;
  virtual uint32_t control(uint32_t code, void* in, uint32_t inBytes, void* out, uint32_t outBytes,
                           uint32_t& returned) = 0;
};

// The drive-letter calls: GetLogicalDrives, GetDriveType, CreateFile.
class SptiSystem {
 public:
  virtual ~SptiSystem() = default;
  virtual uint32_t logicalDrives() = 0;  // bit 0: A:
  virtual bool isCdrom(char letter) = 0;
  // \\.\X: read-write; nullptr with the Windows error.
  virtual std::unique_ptr<DriveHandle> open(char letter, uint32_t& error) = 0;
};
SptiSystem& realSptiSystem();

struct SptiDriveInfo {
  char letter = 0;
  std::string node;  // "\\.\D:"
  // IOCTL_SCSI_GET_ADDRESS
  bool addressKnown = false;
  uint8_t port = 0, path = 0, target = 0, lun = 0;
  // StorageAdapterProperty; Wine does not answer it.
  bool adapterKnown = false;
  uint8_t busType = 0;  // STORAGE_BUS_TYPE
  uint32_t maxTransferLength = 0;
  uint32_t maxPhysicalPages = 0;
  uint32_t alignmentMask = 0;

  // "\\.\D: (USB, 1:0:0:0)", the node alone when Windows said nothing more
  std::string label() const;
  // The IDE position its cable gives (ATA/ATAPI bus, path as channel, target
  // as master/slave), -1 when unknown.
  int idePosition() const;
  // The most one command may carry, 0 when unknown: the adapter's
  // MaximumTransferLength and its scatter/gather list of pages, the first of
  // which may start anywhere in a page.
  uint32_t maxTransferBytes() const;
  // Which of the two bounds maxTransferBytes is: the page list.
  bool limitedByPages() const;
};

// One command as SPTI takes it.
enum class Direction { none, in, out };
struct SptiRequest {
  uint8_t cdb[16] = {};
  uint8_t cdbLength = 0;
  Direction direction = Direction::none;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t timeoutSeconds = 20;
  // The answer
  uint8_t status = 0;
  uint8_t sense[32] = {};
  uint32_t senseLength = 0;
  uint32_t residue = 0;
};

class SptiDrive {
 public:
  SptiDrive(std::unique_ptr<DriveHandle> handle, SptiDriveInfo info);
  ~SptiDrive();
  const SptiDriveInfo& info() const { return info_; }

  // Sends one command and waits for the drive's answer, which is then in the
  // request: 0. Otherwise the Windows error with a one-line account in
  // problem that says whether the command was sent. The command goes out in
  // one DeviceIoControl, never split, padded or repeated; once an answer is
  // lost nothing more is sent (the drive may still be running that command).
  uint32_t send(SptiRequest& request, std::string& problem);

  // IOCTL_CDROM_EXCLUSIVE_ACCESS for the time of a flash: no other program
  // reaches the drive meanwhile. False, with the reason, when Windows does
  // not grant it.
  bool lockExclusive(std::string& problem);
  void unlockExclusive();

 private:
  std::unique_ptr<DriveHandle> handle_;
  SptiDriveInfo info_;
  bool answerLost_ = false;
  bool locked_ = false;
};

// Opens the drive of a letter and asks Windows where it sits. nullptr with a
// one-line reason when it cannot be opened (without rights: run as
// administrator).
std::unique_ptr<SptiDrive> openSptiDrive(SptiSystem& system, char letter, std::string& problem);

// The drive letters of type CD-ROM, A: to Z:.
std::vector<char> cdromLetters(SptiSystem& system);

// How to let one command carry needBytes when the adapter allows limitBytes.
std::string sptiLimitAdvice(const SptiDriveInfo& info, uint32_t needBytes, uint32_t limitBytes);

// "E:", "e:", "E", "\\.\E:" as a drive letter ('E'); 0 when it is none.
char parseDriveLetter(const std::string& text);

}  // namespace windows
