// The optical drives Windows sees, reached through SCSI pass-through
// (SPTI): each CD-ROM drive letter opened as \\.\X:, one command per
// IOCTL_SCSI_PASS_THROUGH_DIRECT. Every Windows call goes through
// SptiSystem and DriveHandle, so tests put a drive of their own behind them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/passthrough/endpoint.h"
#include "host/passthrough/placement.h"

namespace onwindows {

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

  // "D: (USB, 1:0:0:0)", "drive D" when Windows said nothing more
  std::string label() const;
  // The IDE position its cable gives (ATA/ATAPI bus, path as channel, target
  // as master/slave), -1 when unknown.
  int idePosition() const;
  // The most one command may carry, 0 when unknown: the adapter's
  // MaximumTransferLength and its scatter/gather list of pages, the first of
  // which may start anywhere in a page.
  uint32_t maxTransferBytes() const;
  // Whether the page list, not MaximumTransferLength, is that bound.
  bool limitedByPages() const;
};

class SptiEndpoint : public passthrough::ScsiEndpoint {
 public:
  SptiEndpoint(std::unique_ptr<DriveHandle> handle, SptiDriveInfo info);
  ~SptiEndpoint() override;
  const SptiDriveInfo& info() const { return info_; }

  std::string label() const override { return info_.label(); }
  std::string driveId() const override { return std::string(1, info_.letter); }
  // One DeviceIoControl, never split, padded or repeated. A failure before
  // the request reaches the adapter's driver is "not sent"; any other is a
  // lost answer.
  Sent send(passthrough::ScsiCommand& command, std::string& problem) override;
  uint32_t maxTransferBytes() override { return info_.maxTransferBytes(); }
  std::string liftLimitAdvice(uint32_t needBytes, uint32_t limitBytes) const override;
  // No mount point to refuse: Windows refuses the exclusive access below
  // while a file system holds the drive, and a line says so.
  std::string mountPoint() override { return ""; }
  // IOCTL_CDROM_EXCLUSIVE_ACCESS for the time of a flash: no other program
  // reaches the drive meanwhile. False, with the reason, when Windows does
  // not grant it.
  bool pauseMediaPolling(std::string& problem) override;
  void resumeMediaPolling() override;

 private:
  std::unique_ptr<DriveHandle> handle_;
  SptiDriveInfo info_;
  bool locked_ = false;
};

// Opens the drive of a letter and asks Windows where it sits. nullptr with a
// one-line reason when it cannot be opened (without rights: run as
// administrator).
std::unique_ptr<SptiEndpoint> openDrive(SptiSystem& system, char letter, std::string& problem);

// Whether the drive answers a SCSI command through pass-through: an INQUIRY
// with GOOD status and its data. A letter of type CD-ROM may be a drive that
// takes none (a mounted image, a virtual drive, a folder under Wine). False
// with a one-line reason.
bool takesPassThrough(SptiEndpoint& drive, std::string& problem);

// The drive letters of type CD-ROM, A: to Z:.
std::vector<char> cdromLetters(SptiSystem& system);

// "E:", "e:", "E", "\\.\E:" as a drive letter ('E'); 0 when it is none.
char parseDriveLetter(const std::string& text);

// Every CD-ROM drive letter as placement takes it, each opened first to
// learn its cable position (a drive that cannot be opened, or takes no
// pass-through, gives its reason when placement opens it, and is left out).
std::vector<passthrough::FoundDrive> placeableDrives(SptiSystem& system = realSptiSystem());

// A drive letter named in MERIDOX_DRIVES ("E:", "e", "\\.\E:"), as placement
// takes it. False with a one-line reason when it is no CD-ROM drive letter.
bool describeNamedDrive(const std::string& name, passthrough::NamedDrive& out, std::string& problem);
bool describeNamedDrive(SptiSystem& system, const std::string& name, passthrough::NamedDrive& out,
                        std::string& problem);

}  // namespace onwindows
