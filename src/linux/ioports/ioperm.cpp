/*
 * Settles once, at construction, which of the two channels this process may touch, and then checks
 * every port access against that decision. For each channel setUp looks for a kernel claim, takes
 * the lock file and asks for the ports, in that order, and a channel that fails a step is left
 * unusable with a line saying why. The port functions find the channel through usableChannelOf and
 * do nothing for the rest. The destructor gives locks and ports back.
 */
#include "linux/ioports/ioperm.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<sys/io.h>)
#include <sys/io.h>
#include <unistd.h>
#define MERIDOX_HAVE_PORT_IO 1
#else
#define MERIDOX_HAVE_PORT_IO 0
#endif

#include "host/files.h"
#include "platform/ideports.h"

namespace onlinux {

namespace {
struct Channel {
  uint16_t base;
  uint16_t control;
  const char* name;
};
// The index is the channel number, and the same index is used for usable, claimed, heldElsewhere,
// locks and channelLines, so the order must not change.
const Channel channels[ideChannelCount] = {{primaryBase, ideControlPorts[0], "Primary"},
                                           {secondaryBase, ideControlPorts[1], "Secondary"}};

const Channel* channelOf(uint16_t base) {
  for (const Channel& c : channels)
    if (c.base == base) return &c;
  return nullptr;
}

// Both ranges include their ends, as /proc/ioports prints them: 0x1F0-0x1F7 and 0x1F7-0x1F7
// overlap.
bool overlaps(unsigned from, unsigned to, unsigned lo, unsigned hi) { return from <= hi && lo <= to; }

// Entries that contain ports without owning them: buses, PCI devices, reservations.
bool isContainer(const std::string& name) {
  // The PCI names are matched as prefixes because an address or number follows them; "reserved"
  // must be the whole name.
  if (name.rfind("PCI Bus", 0) == 0 || name.rfind("PCI conf", 0) == 0 || name == "reserved") return true;
  // A PCI device address such as 0000:00:01.1
  unsigned a, b, c, d;
  // Catches anything after the address: "0000:00:01.1" converts four fields, while a longer name
  // fills this one too, returns 5 and is taken as a driver.
  char tail;
  return std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%c", &a, &b, &c, &d, &tail) == 4;
}

std::string trim(const std::string& s) {
  size_t from = 0, to = s.size();
  while (from < to && std::isspace(uint8_t(s[from]))) ++from;
  while (to > from && std::isspace(uint8_t(s[to - 1]))) --to;
  return s.substr(from, to - from);
}
}  // namespace

// Nested entries are judged line by line: trim drops the indentation, containers are skipped, and
// the first remaining entry that touches the channel is the claim. An unknown base gives an
// unclaimed result.
IoportsClaim findIdeChannelClaim(const std::string& procIoports, uint16_t base) {
  IoportsClaim claim;
  const Channel* channel = channelOf(base);
  if (!channel) return claim;
  std::istringstream in(procIoports);
  std::string line;
  while (std::getline(in, line)) {
    unsigned from, to;
    int used = 0;
    std::string text = trim(line);
    // sscanf does not count %n, so used tells whether the colon was reached. For "0170-0177 :
    // ata_piix" it is 11, and the name is what follows.
    if (std::sscanf(text.c_str(), "%x-%x :%n", &from, &to, &used) != 2 || used == 0) continue;
    std::string name = trim(text.substr(size_t(used)));
    if (name.empty() || isContainer(name)) continue;
    if (overlaps(from, to, channel->base, channel->base + commandBlockPorts - 1) ||
        overlaps(from, to, channel->control, channel->control)) {
      claim.claimed = true;
      claim.driver = name;
      return claim;
    }
  }
  return claim;
}

std::string ideChannelClaimLine(uint16_t base, const std::string& driver) {
  const Channel* channel = channelOf(base);
  char line[160];
  std::snprintf(line, sizeof line, "%s IDE channel (0x%03X) is in use by kernel driver %s; leaving it alone.",
                channel ? channel->name : "IDE", unsigned(base), driver.c_str());
  return line;
}

bool ideChannelHasDevice(PortIo& ports, uint16_t base) {
  bool found = false;
  for (uint8_t deviceBit : {masterBit, slaveBit}) {
    // The device has to be selected first, since this bit decides which of the two drives the
    // following register accesses address.
    ports.out8(base + regDevice, deviceSelectBase | deviceBit);
    // Alternating values, so that a floating bus cannot hand back the last one written.
    ports.out8(base + regSectorCount, 0x55);
    ports.out8(base + regSectorNumber, 0xAA);
    ports.out8(base + regSectorCount, 0xAA);
    ports.out8(base + regSectorNumber, 0x55);
    ports.out8(base + regSectorCount, 0x55);
    ports.out8(base + regSectorNumber, 0xAA);
    // The two registers must hold different values at the same time, so a bus that answers 0xFF or
    // 0x00 everywhere fails the test.
    if (ports.in8(base + regSectorCount) == 0x55 && ports.in8(base + regSectorNumber) == 0xAA) found = true;
  }
  ports.out8(base + regDevice, deviceSelectBase | masterBit);
  return found;
}

// The name depends on the base alone, so all processes using the same folder compete for the same
// file.
std::string ideChannelLockPath(const std::string& lockFolder, uint16_t base) {
  char name[40];
  std::snprintf(name, sizeof name, "/meridox-ide-0x%03x.lock", unsigned(base));
  return lockFolder + name;
}

std::string systemLockFolder() {
  for (const char* folder : {"/run/lock", "/var/lock", "/tmp"})
    if (host::pathKind(folder) == host::PathKind::folder) return folder;
  // Returned even though the loop did not find it to be a folder, so callers get a path in every
  // case.
  return "/tmp";
}

IopermPorts::IopermPorts() { setUp(nullptr, systemLockFolder()); }

IopermPorts::IopermPorts(const std::string& procIoports, const std::string& lockFolder) {
  setUp(&procIoports, lockFolder);
}

// True means setUp may go on to ask for the ports. That includes a lock that could not be made, so
// a channel can be usable and still have a line.
bool IopermPorts::lockChannel(int i, const std::string& head, const std::string& lockFolder) {
  std::string path = ideChannelLockPath(lockFolder, channels[i].base);
  std::string holder, error;
  switch (host::takeLock(path, "MERIDOX", locks[i], holder, error)) {
    case host::Locked::taken:
      return true;
    case host::Locked::heldElsewhere:
      heldElsewhere[i] = true;
      channelLines[i] = head + ": in use by " + (holder.empty() ? std::string("another program") : holder) + " (" +
                        path + "); its drives are left out.";
      return false;
    case host::Locked::failed:
      break;
  }
  // Without the lock the channel is still this run's, as before locks.
  channelLines[i] = head + ": cannot lock " + path + " (" + error + "); another MERIDOX may use it too.";
  return true;
}

void IopermPorts::setUp(const std::string* procIoports, const std::string& lockFolder) {
  std::string text;
  // Separates an unreadable list from an empty one: empty text passed in counts as known and
  // claims nothing.
  bool known = procIoports != nullptr;
  if (known) {
    text = *procIoports;
  } else {
    std::ifstream in("/proc/ioports");
    if (in) {
      std::ostringstream all;
      all << in.rdbuf();
      text = all.str();
      known = true;
    }
  }
  for (int i = 0; i < 2; ++i) {
    const Channel& c = channels[i];
    char head[64];
    std::snprintf(head, sizeof head, "%s IDE channel (0x%03X)", c.name, unsigned(c.base));
    // With no list there is no telling whether a kernel driver owns the channel, so it is treated
    // as not ours.
    if (!known) {
      channelLines[i] = std::string(head) + ": cannot read /proc/ioports to see who owns it; leaving it alone.";
      continue;
    }
    IoportsClaim claim = findIdeChannelClaim(text, c.base);
    if (claim.claimed) {
      claimed[i] = true;
      channelLines[i] = ideChannelClaimLine(c.base, claim.driver);
      continue;
    }
    // The lock comes before ioperm, so a channel another process holds never has its ports opened
    // here.
    if (!lockChannel(i, head, lockFolder)) continue;
#if MERIDOX_HAVE_PORT_IO
    if (ioperm(c.base, commandBlockPorts, 1) != 0 || ioperm(c.control, 1, 1) != 0) {
      // Saved at once, because the next ioperm call may overwrite errno.
      int error = errno;
      // The command block may have been granted before the control port was refused; a channel
      // gets both or neither.
      ioperm(c.base, commandBlockPorts, 0);
      // Root that is refused all the same (lockdown, a container) gains nothing by the advice.
      channelLines[i] = std::string(head) + ": no port access (ioperm: " + std::strerror(error) +
                        (geteuid() != 0 ? "; run as root" : "") + "); it reads as empty.";
      host::releaseLock(locks[i]);
      // -1 marks the lock as given back, so the destructor does not release the same descriptor
      // number again.
      locks[i] = -1;
      continue;
    }
    // Set last, so a channel that left the loop earlier stays closed to the port functions.
    usable[i] = true;
#else
    channelLines[i] = std::string(head) + ": no port I/O on this machine; it reads as empty.";
    host::releaseLock(locks[i]);
    locks[i] = -1;
#endif
  }
}

IopermPorts::~IopermPorts() {
  for (int lock : locks) host::releaseLock(lock);
#if MERIDOX_HAVE_PORT_IO
  for (int i = 0; i < 2; ++i) {
    if (!usable[i]) continue;
    ioperm(channels[i].base, commandBlockPorts, 0);
    ioperm(channels[i].control, 1, 0);
  }
#endif
}

int IopermPorts::usableChannelOf(uint16_t port) const {
  for (int i = 0; i < 2; ++i) {
    const Channel& c = channels[i];
    // The upper bound is exclusive: for base 0x1F0, port 0x1F7 belongs to the channel and 0x1F8
    // does not. The control port lies apart and is compared by itself.
    bool inChannel = (port >= c.base && port < c.base + commandBlockPorts) || port == c.control;
    if (inChannel) return usable[i] ? i : -1;
  }
  return -1;
}

uint8_t IopermPorts::in8(uint16_t port) {
#if MERIDOX_HAVE_PORT_IO
  if (usableChannelOf(port) >= 0) return inb(port);
#endif
  // Reached for ports outside both channels as well as for an unusable channel.
  return 0xFF;
}

uint16_t IopermPorts::in16(uint16_t port) {
#if MERIDOX_HAVE_PORT_IO
  if (usableChannelOf(port) >= 0) return inw(port);
#endif
  return 0xFFFF;
}

void IopermPorts::out8(uint16_t port, uint8_t value) {
#if MERIDOX_HAVE_PORT_IO
  // outb and outw take the value first and the port second, the reverse of this method's order.
  if (usableChannelOf(port) >= 0) outb(value, port);
#endif
}

void IopermPorts::out16(uint16_t port, uint16_t value) {
#if MERIDOX_HAVE_PORT_IO
  if (usableChannelOf(port) >= 0) outw(value, port);
#endif
}

}  // namespace onlinux
