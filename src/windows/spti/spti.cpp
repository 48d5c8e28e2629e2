#include "windows/spti/spti.h"

// windows.h first: the other two build on its types.
#include <windows.h>

#include <ntddscsi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>

#include "windows/text.h"

namespace onwindows {

namespace {

// mingw-w64's ntddcdrm.h does not declare the exclusive access request.
constexpr DWORD ioctlCdromExclusiveAccess =
    CTL_CODE(FILE_DEVICE_CD_ROM, 0x0017, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
enum ExclusiveAccessRequest : DWORD { exclusiveQueryState = 0, exclusiveLock = 1, exclusiveUnlock = 2 };
struct CdromExclusiveAccess {
  DWORD requestType;
  ULONG flags;
};
struct CdromExclusiveLock {
  CdromExclusiveAccess access;
  UCHAR callerName[64];
};

constexpr uint32_t pageBytes = 4096;

// The sense bytes follow the request in the same buffer.
struct PassThrough {
  SCSI_PASS_THROUGH_DIRECT sptd;
  ULONG filler;
  UCHAR sense[32];
};

// Failures that come back before the request reaches the port driver's
// queue: the command was not sent. Any other failure came from the drive's
// way or is unknown, and counts as a lost answer.
bool failsBeforeSending(uint32_t error) {
  switch (error) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INSUFFICIENT_BUFFER:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
    case ERROR_INVALID_USER_BUFFER:
      return true;
    default:
      return false;
  }
}

const char* busName(uint8_t busType) {
  static const char* const names[] = {"unknown bus", "SCSI",  "ATAPI", "ATA",  "1394", "SSA", "Fibre Channel", "USB",
                                      "RAID",        "iSCSI", "SAS",   "SATA", "SD",   "MMC", "virtual"};
  return busType < sizeof names / sizeof names[0] ? names[busType] : "other bus";
}

// A buffer that meets any adapter's AlignmentMask (at most a page).
class AlignedBuffer {
 public:
  explicit AlignedBuffer(uint32_t length) : storage_(length + pageBytes) {
    auto at = reinterpret_cast<uintptr_t>(storage_.data());
    data_ = storage_.data() + ((pageBytes - at % pageBytes) % pageBytes);
  }
  uint8_t* data() { return data_; }

 private:
  std::vector<uint8_t> storage_;
  uint8_t* data_;
};

class RealHandle : public DriveHandle {
 public:
  explicit RealHandle(HANDLE handle) : handle_(handle) {}
  ~RealHandle() override { CloseHandle(handle_); }
  uint32_t control(uint32_t code, void* in, uint32_t inBytes, void* out, uint32_t outBytes,
                   uint32_t& returned) override {
    DWORD got = 0;
    BOOL ok = DeviceIoControl(handle_, code, in, inBytes, out, outBytes, &got, nullptr);
    returned = got;
    return ok ? 0 : static_cast<uint32_t>(GetLastError());
  }

 private:
  HANDLE handle_;
};

class RealSystem : public SptiSystem {
 public:
  uint32_t logicalDrives() override { return GetLogicalDrives(); }
  bool isCdrom(char letter) override {
    wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    return GetDriveTypeW(root) == DRIVE_CDROM;
  }
  std::unique_ptr<DriveHandle> open(char letter, uint32_t& error) override {
    wchar_t node[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(letter), L':', 0};
    HANDLE h = CreateFileW(node, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      return nullptr;
    }
    return std::make_unique<RealHandle>(h);
  }
};

}  // namespace

SptiSystem& realSptiSystem() {
  static RealSystem system;
  return system;
}

std::string SptiDriveInfo::label() const {
  std::string text(1, letter);
  text += ":";
  std::vector<std::string> parts;
  if (adapterKnown) parts.push_back(busName(busType));
  if (addressKnown)
    parts.push_back(std::to_string(port) + ":" + std::to_string(path) + ":" + std::to_string(target) + ":" +
                    std::to_string(lun));
  // Lines put ": " after a label.
  if (parts.empty()) return "drive " + std::string(1, letter);
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " (" : ", ") + parts[i];
  return text + ")";
}

int SptiDriveInfo::idePosition() const {
  if (!adapterKnown || !addressKnown || (busType != BusTypeAtapi && busType != BusTypeAta)) return -1;
  if (path > 1 || target > 1 || lun != 0) return -1;
  return 2 * path + target;
}

uint32_t SptiDriveInfo::maxTransferBytes() const {
  if (!adapterKnown) return 0;
  uint32_t limit = maxTransferLength;
  if (limitedByPages()) limit = (maxPhysicalPages - 1) * pageBytes;
  return limit;
}

bool SptiDriveInfo::limitedByPages() const {
  if (!adapterKnown || maxPhysicalPages == 0) return false;
  return maxTransferLength == 0 || uint64_t(maxPhysicalPages - 1) * pageBytes < maxTransferLength;
}

SptiEndpoint::SptiEndpoint(std::unique_ptr<DriveHandle> handle, SptiDriveInfo info)
    : handle_(std::move(handle)), info_(std::move(info)) {}

SptiEndpoint::~SptiEndpoint() { resumeMediaPolling(); }

passthrough::ScsiEndpoint::Sent SptiEndpoint::send(passthrough::ScsiCommand& command, std::string& problem) {
  using passthrough::DataDirection;
  if (command.cdbLength == 0 || command.cdbLength > sizeof(SCSI_PASS_THROUGH_DIRECT::Cdb) ||
      (command.direction != DataDirection::none && (command.data == nullptr || command.length == 0))) {
    problem = "not sent: a malformed request";
    return Sent::notSent;
  }
  uint32_t length = command.direction == DataDirection::none ? 0 : command.length;
  AlignedBuffer buffer(length);
  if (command.direction == DataDirection::out) std::memcpy(buffer.data(), command.data, length);
  PassThrough pt{};
  pt.sptd.Length = sizeof pt.sptd;
  pt.sptd.PathId = info_.path;
  pt.sptd.TargetId = info_.target;
  pt.sptd.Lun = info_.lun;
  pt.sptd.CdbLength = command.cdbLength;
  pt.sptd.SenseInfoLength = sizeof pt.sense;
  pt.sptd.DataIn = command.direction == DataDirection::in    ? SCSI_IOCTL_DATA_IN
                   : command.direction == DataDirection::out ? SCSI_IOCTL_DATA_OUT
                                                             : SCSI_IOCTL_DATA_UNSPECIFIED;
  pt.sptd.DataTransferLength = length;
  // Whole seconds, never less than asked.
  pt.sptd.TimeOutValue = (command.timeoutMs + 999) / 1000;
  pt.sptd.DataBuffer = length ? buffer.data() : nullptr;
  pt.sptd.SenseInfoOffset = offsetof(PassThrough, sense);
  std::memcpy(pt.sptd.Cdb, command.cdb, command.cdbLength);

  uint32_t returned = 0;
  uint32_t error = handle_->control(IOCTL_SCSI_PASS_THROUGH_DIRECT, &pt, sizeof pt, &pt, sizeof pt, returned);
  if (error != 0) {
    Sent sent = Sent::notSent;
    if (failsBeforeSending(error)) {
      problem = "not sent: " + windowsErrorText(error);
      if (error == ERROR_ACCESS_DENIED) problem += "; run MERIDOX as administrator";
    } else {
      sent = Sent::answerLost;
      problem = "sent, but no answer came back: " + windowsErrorText(error);
    }
    // Under Wine the kernel's refusal of a transfer over its limit comes
    // back as such an error.
    if (info_.maxTransferBytes() == 0 && length > 65536)
      problem += "; Windows did not say how much one command to this drive may carry, and " + std::to_string(length) +
                 " bytes may be more";
    return sent;
  }
  if (returned < offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb)) {
    problem = "sent, but no answer came back (DeviceIoControl returned " + std::to_string(returned) + " bytes)";
    return Sent::answerLost;
  }
  command.status = pt.sptd.ScsiStatus;
  command.senseLength = std::min<uint32_t>({pt.sptd.SenseInfoLength, sizeof pt.sense, sizeof command.sense});
  std::memcpy(command.sense, pt.sense, command.senseLength);
  uint32_t moved = std::min<uint32_t>(pt.sptd.DataTransferLength, length);
  command.residue = length - moved;
  if (command.direction == DataDirection::in) std::memcpy(command.data, buffer.data(), moved);
  return Sent::answered;
}

bool SptiEndpoint::pauseMediaPolling(std::string& problem) {
  if (locked_) return true;
  CdromExclusiveLock lock{};
  lock.access.requestType = exclusiveLock;
  std::strcpy(reinterpret_cast<char*>(lock.callerName), "MERIDOX");
  uint32_t returned = 0;
  uint32_t error = handle_->control(ioctlCdromExclusiveAccess, &lock, sizeof lock, nullptr, 0, returned);
  if (error != 0) {
    problem = "no exclusive access to the drive (" + windowsErrorText(error) +
              (error == ERROR_ACCESS_DENIED ? "; another program holds it" : "") +
              "); keep other programs away from the drive during the flash";
    return false;
  }
  locked_ = true;
  return true;
}

void SptiEndpoint::resumeMediaPolling() {
  if (!locked_) return;
  CdromExclusiveAccess unlock{exclusiveUnlock, 0};
  uint32_t returned = 0;
  handle_->control(ioctlCdromExclusiveAccess, &unlock, sizeof unlock, nullptr, 0, returned);
  locked_ = false;
}

std::string SptiEndpoint::liftLimitAdvice(uint32_t needBytes, uint32_t) const {
  if (!info_.limitedByPages())
    return "The adapter's driver sets this limit (its MaximumTransferLength) and no setting raises it; connect the "
           "drive to another controller.";
  // The first page of the buffer may start anywhere in a page: one more entry.
  uint32_t entries = (needBytes + pageBytes - 1) / pageBytes + 1;
  if (entries > 255)
    return "The scatter/gather list of the adapter's driver holds at most 255 pages; no setting lets one command "
           "carry this much.";
  return "To lift the limit, as administrator: set the DWORD value MaximumSGList to " + std::to_string(entries) +
         " under HKLM\\SYSTEM\\CurrentControlSet\\Services\\<the adapter's driver>\\Parameters\\Device "
         "(SCSI-port and Storport drivers read it), then restart Windows.";
}

std::unique_ptr<SptiEndpoint> openDrive(SptiSystem& system, char letter, std::string& problem) {
  SptiDriveInfo info;
  info.letter = letter;
  info.node = std::string("\\\\.\\") + letter + ":";
  uint32_t error = 0;
  std::unique_ptr<DriveHandle> handle = system.open(letter, error);
  if (!handle) {
    problem = std::string(1, letter) + ": cannot be opened as " + info.node + " (" + windowsErrorText(error) + ")";
    if (error == ERROR_ACCESS_DENIED) problem += "; run MERIDOX as administrator";
    return nullptr;
  }
  SCSI_ADDRESS address{};
  address.Length = sizeof address;
  uint32_t returned = 0;
  if (handle->control(IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof address, returned) == 0 &&
      returned >= sizeof address) {
    info.addressKnown = true;
    info.port = address.PortNumber;
    info.path = address.PathId;
    info.target = address.TargetId;
    info.lun = address.Lun;
  }
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageAdapterProperty;
  query.QueryType = PropertyStandardQuery;
  STORAGE_ADAPTER_DESCRIPTOR adapter{};
  if (handle->control(IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &adapter, sizeof adapter, returned) == 0 &&
      returned >= offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusMajorVersion)) {
    info.adapterKnown = true;
    info.busType = adapter.BusType;
    info.maxTransferLength = adapter.MaximumTransferLength;
    info.maxPhysicalPages = adapter.MaximumPhysicalPages;
  }
  return std::make_unique<SptiEndpoint>(std::move(handle), info);
}

bool takesPassThrough(SptiEndpoint& drive, std::string& problem) {
  uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
  uint8_t data[36] = {};
  passthrough::ScsiCommand inquiry;
  inquiry.cdb = cdb;
  inquiry.cdbLength = sizeof cdb;
  inquiry.direction = passthrough::DataDirection::in;
  inquiry.data = data;
  inquiry.length = sizeof data;
  inquiry.timeoutMs = 10000;
  std::string why;
  if (drive.send(inquiry, why) != passthrough::ScsiEndpoint::Sent::answered) {
  } else if (!inquiry.transportFailure.empty()) {
    why = inquiry.transportFailure;
  } else if ((inquiry.status & 0x7E) != 0) {
    char status[8];
    std::snprintf(status, sizeof status, "0x%02X", inquiry.status);
    why = std::string("its INQUIRY ended with status ") + status;
  } else if (inquiry.length - inquiry.residue < 8) {
    why = "its INQUIRY came back without data";
  } else {
    return true;
  }
  problem = drive.label() + ": takes no SCSI pass-through commands, so MERIDOX cannot flash it (" + why + ")";
  return false;
}

std::vector<char> cdromLetters(SptiSystem& system) {
  std::vector<char> letters;
  uint32_t present = system.logicalDrives();
  for (int i = 0; i < 26; ++i)
    if ((present >> i & 1) && system.isCdrom(static_cast<char>('A' + i))) letters.push_back(static_cast<char>('A' + i));
  return letters;
}

char parseDriveLetter(const std::string& text) {
  std::string t = text;
  if (t.compare(0, 4, "\\\\.\\") == 0) t.erase(0, 4);
  if (t.size() == 2 && t[1] == ':') t.pop_back();
  if (t.size() != 1) return 0;
  char c = t[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}

bool describeNamedDrive(SptiSystem& system, const std::string& name, passthrough::NamedDrive& named,
                        std::string& problem) {
  char letter = parseDriveLetter(name);
  if (!letter) {
    problem = name + ": not a drive letter (E: or \\\\.\\E:)";
    return false;
  }
  if (!system.isCdrom(letter)) {
    problem = std::string(1, letter) + ": not a CD-ROM drive";
    return false;
  }
  named.id = std::string(1, letter);
  named.label = std::string(1, letter) + ":";
  named.open = [&system, letter](std::string& why) -> std::unique_ptr<passthrough::ScsiEndpoint> {
    std::unique_ptr<SptiEndpoint> drive = openDrive(system, letter, why);
    if (drive && !takesPassThrough(*drive, why)) drive.reset();
    return drive;
  };
  return true;
}

bool describeNamedDrive(const std::string& name, passthrough::NamedDrive& named, std::string& problem) {
  return describeNamedDrive(realSptiSystem(), name, named, problem);
}

std::vector<passthrough::FoundDrive> placeableDrives(SptiSystem& system) {
  // Windows tells a drive's position only once it is open: each is opened
  // here, and placement takes the open endpoint (or the reason it failed).
  std::vector<passthrough::FoundDrive> found;
  std::set<uint8_t> idePorts;
  for (char letter : cdromLetters(system)) {
    std::string problem;
    std::unique_ptr<SptiEndpoint> drive = openDrive(system, letter, problem);
    if (drive && !takesPassThrough(*drive, problem)) drive.reset();
    passthrough::FoundDrive f;
    f.label = drive ? drive->label() : std::string(1, letter) + ":";
    f.cablePosition = drive ? drive->info().idePosition() : -1;
    if (f.cablePosition >= 0) idePorts.insert(drive->info().port);
    auto held = std::make_shared<std::unique_ptr<SptiEndpoint>>(std::move(drive));
    f.open = [held, problem](std::string& why) -> std::unique_ptr<passthrough::ScsiEndpoint> {
      if (!*held) why = problem;
      return std::move(*held);
    };
    found.push_back(std::move(f));
  }
  // IDE drives on more than one adapter: Windows' IDE driver makes a port of
  // each channel, whose number does not say which channel it is, so the
  // path tells no cable position and the drives take the positions in order.
  if (idePorts.size() > 1)
    for (passthrough::FoundDrive& f : found) f.cablePosition = -1;
  return found;
}

}  // namespace onwindows
