// Which drives of the operating system go to which IDE position, and the port routing
// that puts them beside a legacy channel that stays on the port path.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/machine.h"
#include "host/passthrough/endpoint.h"

namespace passthrough {

// A drive the operating system shows, before it is opened: how lines name
// it, its IDE position by cable (0 to 3, or -1 when it has none: a USB or
// SATA drive), and how to open it (nullptr with a one-line reason).
struct FoundDrive {
  std::string label;
  int cablePosition = -1;
  std::function<std::unique_ptr<ScsiEndpoint>(std::string& problem)> open;
  // Its INQUIRY vendor, product and revision (28 characters) as the system
  // tells them without opening it; "" when it cannot.
  std::string inquiryText;
};

struct Placement {
  std::unique_ptr<ScsiEndpoint> drives[4];  // in probe order; nullptr: not a passthrough position
  std::vector<std::string> lines;           // for the start-up report, in order
  // Drives that did not open (in use, mounted, no access) whose model the
  // system told: a run counts one of its image's model as not flashed.
  std::vector<LeftOutDrive> leftOut;
};

// "Primary   Master: /dev/sg1 (sr0, usb 2-1)"
std::string placementLine(int position, const ScsiEndpoint& drive);

// The found drives on the positions of the channels that do not stay on the
// port path: a drive with a cable position (and its channel not on the port
// path) at that position, the others in their order on the positions left.
// A drive that cannot be opened gets a line and leaves its position to the
// next; drives beyond the last free position are named in one line.
Placement placeFound(const std::vector<FoundDrive>& found, const bool portChannel[2]);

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

// What the operating system says of a drive the user named: the same drive
// has one id under each of its names. False with a one-line reason when the
// name is no optical drive.
struct NamedDrive {
  std::string id;
  std::string label;
  std::function<std::unique_ptr<ScsiEndpoint>(std::string& problem)> open;
  std::string inquiryText;  // as FoundDrive's
};
using Describer = std::function<bool(const std::string& name, NamedDrive& out, std::string& problem)>;

// MERIDOX_DRIVES: drive names (device nodes, drive letters) for the
// positions in probe order, separated by commas, "-" (or nothing) for an
// empty position, at most four. False with a one-line error when the list is
// malformed; a name that cannot be used leaves its position empty and gets
// a line.
bool placeListed(const std::string& list, const Describer& describe, Placement& out, std::string& error);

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
