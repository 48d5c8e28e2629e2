/*
 * Answers questions about SCSI optical drives by reading small text attributes and following links
 * below a sysfs root that callers pass in. Two entries fill a DriveInfo: findOpticalDrives scans
 * the generic devices, describeNode starts from a device node, and both hand the resolved device
 * folder to describeDevice. The other lookups (label, advice, limit setting, IDE position, inquiry
 * text) work from that filled record, so it must come first. No state is kept between calls,
 * nothing is written to sysfs, and an unreadable attribute reads as an empty string.
 */
#include "linux/sg/sysfs.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ideports.h"

namespace fs = std::filesystem;

namespace onlinux {

namespace {

constexpr unsigned sgMajor = 21;
constexpr unsigned srMajor = 11;
// Kept as text because it is compared with the line sysfs returns, not with a parsed number.
constexpr const char* opticalType = "5";

bool isLegacyIdeDriver(const std::string& driver) {
  return driver == "ata_piix" || driver == "ata_generic" || driver.compare(0, 5, "pata_") == 0;
}

// Sorting makes the result independent of directory order. A folder that is missing sets ec and
// yields no entries, so the answer is "".
std::string firstEntry(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names.empty() ? "" : names.front();
}

// "2-1" or "2-1.4": a USB device (not an interface such as "2-1:1.0").
bool isUsbDeviceName(const std::string& name) {
  // "2-1.4" passes. "usb2" has no dash, "2-1:1.0" has a colon, and "2-" fails the last test
  // because nothing follows the dash.
  size_t dash = name.find('-');
  if (dash == 0 || dash == std::string::npos || name.find(':') != std::string::npos) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dash && !std::isdigit(static_cast<unsigned char>(name[i])) && name[i] != '.') return false;
  return dash + 1 < name.size();
}

// The size test rejects a bare "ata", and the digit test rejects the folder name "ata_port", which
// also starts with these letters.
bool isAtaPortName(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "ata") != 0) return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Fills what the SCSI device's sysfs folder says; node and blockNode are the caller's.
void describeDevice(const fs::path& deviceDir, const std::string& sysRoot, DriveInfo& info) {
  // deviceDir must already be canonical: its last component is taken as the
  // host:channel:target:LUN text, and its parent folders are searched below for the port.
  info.hctl = deviceDir.filename().string();
  info.scsiDevice = sysRoot + "/bus/scsi/devices/" + info.hctl;
  // Only empty names are filled, so the name the caller took from the node itself is never
  // replaced.
  if (info.sgName.empty()) info.sgName = firstEntry(deviceDir / "scsi_generic");
  if (info.blockName.empty()) info.blockName = firstEntry(deviceDir / "block");
  uint32_t hctl[4];
  if (parseHctl(info.hctl, hctl))
    info.hostDriver =
        sysfsLine(fs::path(sysRoot) / "class/scsi_host" / ("host" + std::to_string(hctl[0])) / "proc_name");
  // The port or USB device the drive hangs on, as the kernel's own messages name it.
  for (const auto& part : deviceDir) {
    // The path runs from the root down to the device and a later match overwrites an earlier one,
    // so the deepest wins: for a drive behind a hub, .../2-1/2-1.4/... gives "usb 2-1.4".
    std::string name = part.string();
    if (isAtaPortName(name)) info.attachment = name;
    if (isUsbDeviceName(name)) info.attachment = "usb " + name;
  }
}

// mountinfo escapes blanks and a few other characters as \ooo.
std::string unescapeMount(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs three characters after the backslash. "\040" gives 0*64 + 4*8 + 0 = 32, a
    // blank. If one of the three is no octal digit, the backslash is copied as it stands and the
    // scan goes on with the next character.
    if (text[i] == '\\' && i + 3 < text.size()) {
      int value = 0;
      bool octal = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = text[i + k];
        if (c < '0' || c > '7') octal = false;
        value = value * 8 + (c - '0');
      }
      if (octal) {
        out += static_cast<char>(value);
        // Skips the three digits; the loop's own step moves past the backslash.
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string sysfsLine(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  if (!in) return text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string inquiryTextOf(const DriveInfo& info) {
  if (info.scsiDevice.empty()) return "";
  std::string text;
  const std::pair<const char*, size_t> fields[] = {{"vendor", 8}, {"model", 16}, {"rev", 4}};
  for (const auto& [name, width] : fields) {
    std::string value = sysfsLine(fs::path(info.scsiDevice) / name);
    // One missing or overlong field voids the whole text, since the fields are told apart only by
    // their fixed positions. A complete result is 8 + 16 + 4 = 28 characters; the padding restores
    // blanks that sysfsLine stripped, so "1.0" becomes "1.0 ".
    if (value.empty() || value.size() > width) return "";
    text += value + std::string(width - value.size(), ' ');
  }
  return text;
}

std::string DriveInfo::label() const {
  std::vector<std::string> parts;
  // Shows the name that node does not: the sg name for a block node, the block name for an sg
  // node.
  std::string other = blockNode ? sgName : blockName;
  if (!other.empty()) parts.push_back(other);
  if (!attachment.empty()) parts.push_back(attachment);
  else if (!hostDriver.empty()) parts.push_back(hostDriver);
  std::string text = node;
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " (" : ", ") + parts[i];
  if (!parts.empty()) text += ")";
  return text;
}

bool parseHctl(const std::string& text, uint32_t out[4]) {
  unsigned v[4];
  int used = 0;
  // %n stores how many characters were consumed and does not count among the four conversions.
  // Comparing it with the length rejects trailing text such as "2:0:0:0x". out is written only
  // after the whole text has passed.
  if (std::sscanf(text.c_str(), "%u:%u:%u:%u%n", &v[0], &v[1], &v[2], &v[3], &used) != 4 ||
      used != static_cast<int>(text.size()))
    return false;
  for (int i = 0; i < 4; ++i) out[i] = v[i];
  return true;
}

std::vector<DriveInfo> findOpticalDrives(const std::string& sysRoot) {
  struct Found {
    uint32_t hctl[4];
    DriveInfo info;
  };
  std::vector<Found> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(sysRoot) / "class/scsi_generic", ec)) {
    fs::path device = entry.path() / "device";
    if (sysfsLine(device / "type") != opticalType) continue;
    // "device" is a link; describeDevice needs the real path, whose components name the device and
    // its port.
    fs::path deviceDir = fs::canonical(device, ec);
    if (ec) continue;
    Found f;
    f.info.sgName = entry.path().filename().string();
    f.info.node = "/dev/" + f.info.sgName;
    describeDevice(deviceDir, sysRoot, f.info);
    // Without four numbers there is no sort key, so such an entry is left out.
    if (!parseHctl(f.info.hctl, f.hctl)) continue;
    found.push_back(f);
  }
  // Not by sg number: that follows the order in which the drives were found.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Compares numbers, not text: host 2 comes before host 10, which a string sort would reverse.
    return std::lexicographical_compare(a.hctl, a.hctl + 4, b.hctl, b.hctl + 4);
  });
  std::vector<DriveInfo> drives;
  for (const Found& f : found) drives.push_back(f.info);
  return drives;
}

bool describeNode(const std::string& node, DriveInfo& out, std::string& problem, const std::string& sysRoot) {
  struct stat st;
  // stat follows links, so a link to a drive's node is accepted; info.node keeps the path as
  // given.
  if (::stat(node.c_str(), &st) != 0) {
    problem = node + ": " + std::strerror(errno);
    return false;
  }
  DriveInfo info;
  info.node = node;
  fs::path classEntry;
  char majorMinor[32];
  // The device number, not the node's file name, leads to the sysfs entry: block device 11:0 is
  // looked up as dev/block/11:0.
  std::snprintf(majorMinor, sizeof majorMinor, "%u:%u", major(st.st_rdev), minor(st.st_rdev));
  if (S_ISCHR(st.st_mode) && major(st.st_rdev) == sgMajor) {
    classEntry = fs::path(sysRoot) / "dev/char" / majorMinor;
  } else if (S_ISBLK(st.st_mode) && major(st.st_rdev) == srMajor) {
    classEntry = fs::path(sysRoot) / "dev/block" / majorMinor;
    info.blockNode = true;
  } else {
    problem = node + ": not a SCSI generic (/dev/sgN) or CD-ROM (/dev/srN) device";
    return false;
  }
  std::error_code ec;
  fs::path entry = fs::canonical(classEntry, ec);
  // The second lookup runs only if the first succeeded; otherwise ec still holds the first error,
  // so one test covers both.
  fs::path deviceDir = ec ? fs::path() : fs::canonical(entry / "device", ec);
  if (ec) {
    problem = node + ": the kernel shows no such device in " + sysRoot;
    return false;
  }
  (info.blockNode ? info.blockName : info.sgName) = entry.filename().string();
  std::string type = sysfsLine(deviceDir / "type");
  if (type != opticalType) {
    problem = node + ": not an optical drive (SCSI peripheral type " + (type.empty() ? "unknown" : type) + ")";
    return false;
  }
  describeDevice(deviceDir, sysRoot, info);
  out = info;
  return true;
}

bool onLibata(const DriveInfo& info) {
  const std::string& driver = info.hostDriver;
  return info.attachment.compare(0, 3, "ata") == 0 || driver == "ata_piix" || driver == "ahci" ||
         driver.compare(0, 5, "pata_") == 0 || driver.compare(0, 5, "sata_") == 0;
}

std::string liftLimitAdvice(const DriveInfo& info, uint32_t needBytes, uint32_t limitBytes) {
  const std::string& driver = info.hostDriver;
  if (onLibata(info))
    return "To lift the limit, start Linux with the kernel parameter libata.force=max_sec_lba48 "
           "(for example in GRUB_CMDLINE_LINUX of /etc/default/grub, then update-grub and reboot).";
  // Rounds up, so that the limit covers the last partial sector: 100000 bytes need 196 sectors
  // (100352 bytes), as 195 hold only 99840.
  uint32_t sectors = (needBytes + 511) / 512;
  if (driver == "usb-storage")
    return "To lift the limit, as root: echo " + std::to_string(sectors) + " > " + info.scsiDevice +
           "/max_sectors (until the drive is unplugged).";
  uint32_t kb = (needBytes + 1023) / 1024;
  std::string queue = info.blockName.empty() ? "/sys/block/srN/queue" : "/sys/block/" + info.blockName + "/queue";
  return "To lift the limit, as root: echo " + std::to_string(kb) + " > " + queue +
         "/max_sectors_kb (accepted up to max_hw_sectors_kb in the same folder, which the " +
         (driver.empty() ? std::string("host adapter's") : driver) + " driver sets).";
}

namespace {
bool readNumber(const fs::path& path, uint32_t& out) {
  std::string text = sysfsLine(path);
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // The whole line must be a number that fits 32 bits; an empty line or trailing text fails and
  // leaves out unchanged.
  if (text.empty() || *end || value > UINT32_MAX) return false;
  out = static_cast<uint32_t>(value);
  return true;
}
}  // namespace

bool findLimitSetting(const DriveInfo& info, const std::string& sysRoot, LimitSetting& out) {
  LimitSetting setting;
  if (info.hostDriver == "usb-storage") {
    if (info.scsiDevice.empty()) return false;
    setting.path = info.scsiDevice + "/max_sectors";
    setting.unitBytes = 512;
    // In 512-byte units, so at most 33553920 bytes. ceilingPath stays empty on this branch because
    // no attribute is read for the ceiling.
    setting.ceiling = 65535;
  } else {
    if (info.blockName.empty()) return false;
    fs::path queue = fs::path(sysRoot) / "block" / info.blockName / "queue";
    setting.path = (queue / "max_sectors_kb").string();
    setting.ceilingPath = (queue / "max_hw_sectors_kb").string();
    setting.unitBytes = 1024;
    if (!readNumber(setting.ceilingPath, setting.ceiling)) return false;
  }
  if (!readNumber(setting.path, setting.value)) return false;
  // Copied only once both numbers are known, so a false return leaves the caller's setting as it
  // was.
  out = setting;
  return true;
}

std::string findMount(const std::string& mountinfoText, const std::string& majorMinor) {
  std::istringstream in(mountinfoText);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, point;
    if (!(fields >> id >> parent >> dev >> root >> point)) continue;
    // The first matching line wins when a device is mounted more than once. The mount point is
    // decoded only after the split at blanks, since a blank inside it is written as \040.
    if (dev == majorMinor) return unescapeMount(point);
  }
  return "";
}

int legacyIdePosition(const DriveInfo& info, const std::string& sysRoot) {
  uint32_t hctl[4];
  // A legacy channel has just two devices, so a target above 1 has no cable position.
  if (!isLegacyIdeDriver(info.hostDriver) || info.attachment.compare(0, 3, "ata") != 0 || !parseHctl(info.hctl, hctl) ||
      hctl[2] > 1)
    return -1;
  // class/ata_port/ataN links to <controller>/ataN/ata_port/ataN; port_no counts
  // the controller's ports from 1, and its PCI resources 0 and 2 are the
  // command blocks of ports 1 and 2 (0x1F0 and 0x170 in legacy mode).
  std::error_code ec;
  fs::path port = fs::canonical(fs::path(sysRoot) / "class/ata_port" / info.attachment, ec);
  if (ec) return -1;
  unsigned number = 0;
  if (std::sscanf(sysfsLine(port / "port_no").c_str(), "%u", &number) != 1 || number < 1 || number > 2) return -1;
  // The three parents climb from ataN over ata_port and the outer ataN to the controller's folder.
  std::ifstream resources(port.parent_path().parent_path().parent_path() / "resource");
  std::string line;
  // Each line is one resource, counted from 0. Port 1 stops after one line (resource 0), port 2
  // after three (resource 2); a file that ends sooner gives -1.
  for (unsigned i = 0; i <= 2 * (number - 1); ++i)
    if (!std::getline(resources, line)) return -1;
  unsigned long long start = 0;
  // Reads only the line's first number, the start address. A controller whose start matches
  // neither channel base falls through to -1.
  if (std::sscanf(line.c_str(), "%llx", &start) != 1) return -1;
  for (int channel = 0; channel < ideChannelCount; ++channel)
    if (start == ideChannelBases[channel]) return idePositionAt(channel, static_cast<int>(hctl[2]));
  return -1;
}

}  // namespace onlinux
