// Which kernel-owned drives go to which IDE position, and the port routing
// that puts them beside a legacy channel that stays on the port path.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linux/sg/sgendpoint.h"
#include "host/machine.h"

namespace passthrough {

// "Primary   Master: /dev/sg1 (sr0, usb 2-1)"
std::string placementLine(int position, const DriveInfo& info);

// Opens a drive; nullptr with a one-line reason when it cannot.
using Opener = std::function<std::unique_ptr<SgEndpoint>(const DriveInfo&, std::string& problem)>;
// What sysfs says about a device node; false with a one-line reason.
using Describer = std::function<bool(const std::string& node, DriveInfo&, std::string& problem)>;

struct Placement {
  std::unique_ptr<SgEndpoint> drives[4];  // in probe order; nullptr: not a passthrough position
  std::vector<std::string> lines;         // for the start-up report, in order
  bool any() const;
};

// The IDE position a drive has by its cable: 0 to 3 when a legacy IDE driver
// (ata_piix, ata_generic, pata_*) holds it on the channel at 0x1F0 or 0x170,
// -1 otherwise. The channel is the port base that the controller's resources
// give its ATA port; master or slave is the device number (the SCSI target).
using LegacyPosition = std::function<int(const DriveInfo&)>;
int legacyIdePosition(const DriveInfo& info, const std::string& sysRoot = "/sys");

// The found drives on the positions of the channels that do not stay on the
// port path: a drive with a legacy position (and its channel not on the port
// path) at that position, the others in their order on the positions left.
// A drive that cannot be opened gets a line and leaves its position to the
// next; drives beyond the last free position are named in one line.
Placement placeFound(const std::vector<DriveInfo>& found, const bool portChannel[2], const Opener& open,
                     const LegacyPosition& legacyPosition = nullptr);

// What the real PC offers on one legacy IDE channel.
struct LegacyChannel {
  bool claimed = false;    // a kernel driver holds its ports
  bool reachable = false;  // ioperm gave us its ports
  bool hasDevice = false;  // a device answers there (asked only when reachable)
};
// Which channels stay on the port path. The kernel's drives are reached only
// through passthrough; MERIDOX_DRIVES means the kernel's drives alone. Without
// one, both channels stay on the ports (reading as empty where unreachable).
// Otherwise a reachable channel with a device keeps the port path, and the
// kernel's drives take the positions of the others.
struct ChannelRoutes {
  bool portChannel[2] = {false, false};
  bool passthrough = false;  // the kernel's drives go on the bus
};
ChannelRoutes chooseChannelRoutes(bool drivesListed, size_t kernelDrives, const LegacyChannel channels[2]);
// Whether the channel's line ("in use by kernel driver ...", "no port
// access ...") belongs in the report: not for an unreachable channel whose
// positions now hold the kernel's drives, which does not read as empty.
bool reportChannelLine(const LegacyChannel& channel, bool heldByKernelDrives);

// MERIDOX_DRIVES: device nodes for the positions in probe order, separated
// by commas, "-" (or nothing) for an empty position, at most four. False with
// a one-line error when the list is malformed; a node that cannot be used
// leaves its position empty and gets a line.
bool placeListed(const std::string& list, const Describer& describe, const Opener& open, Placement& out,
                 std::string& error);

// Each IDE channel (command block and Device Control port) to its own back
// end; any other port to rest.
class RoutedPorts : public PortIo {
 public:
  RoutedPorts(PortIo* primary, PortIo* secondary, PortIo* rest) : channels_{primary, secondary}, rest_(rest) {}
  uint8_t in8(uint16_t port) override { return route(port)->in8(port); }
  uint16_t in16(uint16_t port) override { return route(port)->in16(port); }
  void out8(uint16_t port, uint8_t value) override { route(port)->out8(port, value); }
  void out16(uint16_t port, uint16_t value) override { route(port)->out16(port, value); }

 private:
  PortIo* route(uint16_t port) const;
  PortIo* channels_[2];
  PortIo* rest_;
};

}  // namespace passthrough
