// Real IDE ports on x86 Linux through ioperm (needs root). Only the two
// legacy channels are ever reached: 0x1F0-0x1F7 with 0x3F6, and 0x170-0x177
// with 0x376. A channel that a kernel driver has claimed (as /proc/ioports
// shows), or that ioperm refuses, reads as nothing (0xFF / 0xFFFF) and
// ignores writes; each such channel leaves one line for the start-up report.
// A channel is used by one process at a time: a lock file per channel in
// the system's lock folder, flock'ed for the whole run; a second MERIDOX
// leaves that channel out with a line naming the holder.
#pragma once
#include <cstdint>
#include <string>

#include "host/machine.h"

namespace onlinux {

struct IoportsClaim {
  bool claimed = false;
  std::string driver;  // the claiming driver's name when claimed
};

// Looks in the text of /proc/ioports for a kernel driver holding any port of
// the channel at base (0x1F0 or 0x170, with its control port). Bus and PCI
// device entries that merely contain the range are not drivers.
IoportsClaim findIdeChannelClaim(const std::string& procIoports, uint16_t base);

// "Primary IDE channel (0x1F0) is in use by kernel driver ata_piix; leaving it alone."
std::string ideChannelClaimLine(uint16_t base, const std::string& driver);

// True when a device answers at either position of the channel at base (the
// ATA presence check: a pattern written to Sector Count and Sector Number
// reads back). An empty channel reads back all ones on a real floating bus
// and zeros on some emulated controllers. Selects the master again after.
bool ideChannelHasDevice(PortIo& ports, uint16_t base);

// The two legacy channels' ports as the machine of this PC takes them:
// each channel reachable or not, claimed by a kernel driver or not, and the
// line that says why one is left alone.
class LegacyIdePorts : public PortIo {
 public:
  // The line of channel 0 or 1 ("" when it is usable).
  virtual const std::string& channelLine(int channel) const = 0;
  virtual bool channelUsable(int channel) const = 0;
  // True when a kernel driver holds the channel's ports.
  virtual bool channelClaimed(int channel) const = 0;
  // True when another MERIDOX (or program) holds the channel's lock: its
  // drives are left out, never asked.
  virtual bool channelHeldElsewhere(int) const { return false; }
};

// One channel, one MERIDOX: where the lock file of the channel at base lives
// under lockFolder ("/run/lock/meridox-ide-0x1f0.lock").
std::string ideChannelLockPath(const std::string& lockFolder, uint16_t base);
// The lock folder of this system: /run/lock, else /var/lock, else /tmp
// (a boot stick's or a test guest's tmpfs).
std::string systemLockFolder();

class IopermPorts : public LegacyIdePorts {
 public:
  // Reads /proc/ioports, locks each free channel and asks for its ports.
  IopermPorts();
  // Same with the given /proc/ioports text and lock folder (tests).
  explicit IopermPorts(const std::string& procIoports, const std::string& lockFolder = systemLockFolder());
  ~IopermPorts() override;

  uint8_t in8(uint16_t port) override;
  uint16_t in16(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  void out16(uint16_t port, uint16_t value) override;

  const std::string& channelLine(int channel) const override { return channelLines[channel & 1]; }
  bool channelUsable(int channel) const override { return channel >= 0 && channel < 2 && usable[channel]; }
  bool channelClaimed(int channel) const override { return channel >= 0 && channel < 2 && claimed[channel]; }
  bool channelHeldElsewhere(int channel) const override {
    return channel >= 0 && channel < 2 && heldElsewhere[channel];
  }

 private:
  void setUp(const std::string* procIoports, const std::string& lockFolder);
  // False, with the channel's line, when another process holds its lock.
  bool lockChannel(int channel, const std::string& head, const std::string& lockFolder);
  // Channel 0 or 1 when port belongs to a usable channel, else -1.
  int usableChannelOf(uint16_t port) const;

  bool usable[2] = {false, false};
  bool claimed[2] = {false, false};
  bool heldElsewhere[2] = {false, false};
  int locks[2] = {-1, -1};
  std::string channelLines[2];
};

}  // namespace onlinux
