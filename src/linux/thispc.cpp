#include "linux/thispc.h"

#include <cstdio>

#include "platform/ideports.h"

namespace onlinux {

std::unique_ptr<AssembledMachine> thisPc(const MachineBase& base, std::unique_ptr<LegacyIdePorts> legacy,
                                         const std::vector<passthrough::FoundDrive>& found) {
  auto m = beginMachine(base);
  LegacyIdePorts& ports = *legacy;
  m->legacyPorts = std::move(legacy);
  passthrough::LegacyChannel channels[ideChannelCount];
  for (int c = 0; c < ideChannelCount; ++c) {
    channels[c].claimed = ports.channelClaimed(c);
    channels[c].reachable = ports.channelUsable(c);
    // Asked only when a kernel drive could take the channel's positions instead.
    channels[c].hasDevice = !found.empty() && channels[c].reachable && ideChannelHasDevice(ports, ideChannelBases[c]);
  }
  passthrough::ChannelRoutes routes = passthrough::chooseChannelRoutes(false, found.size(), channels);
  passthrough::Placement placement;
  if (routes.passthrough) placement = passthrough::placeFound(found, routes.portChannel);
  for (int c = 0; c < ideChannelCount; ++c) {
    bool held = placement.drives[idePositionAt(c, 0)] || placement.drives[idePositionAt(c, 1)];
    const std::string& line = ports.channelLine(c);
    if (!line.empty() && passthrough::reportChannelLine(channels[c], held)) m->lines.push_back(line);
    char route[16];
    std::snprintf(route, sizeof route, "ports 0x%X", ideChannelBases[c]);
    if (routes.portChannel[c] && channels[c].reachable)
      for (int d = 0; d < 2; ++d) m->machine.positions[idePositionAt(c, d)] = {route, true};
    // Its drives cannot be asked without disturbing the other run's command:
    // of unknown model, so a run counts them as not flashed.
    if (ports.channelHeldElsewhere(c) && !held) {
      char where[40];
      std::snprintf(where, sizeof where, "%s IDE channel (0x%03X)", c == 0 ? "Primary" : "Secondary",
                    ideChannelBases[c]);
      m->machine.leftOut.push_back({where, ""});
    }
  }
  if (!routes.passthrough) return finishMachine(std::move(m), &ports);
  m->bus = std::make_unique<ide::IdeBus>();
  attachPlaced(*m, base, placement);
  PortIo* channelPorts[ideChannelCount];
  for (int c = 0; c < ideChannelCount; ++c)
    channelPorts[c] = routes.portChannel[c] ? static_cast<PortIo*>(&ports) : m->bus.get();
  m->routed = std::make_unique<passthrough::RoutedPorts>(channelPorts[0], channelPorts[1], &ports);
  PortIo* routed = m->routed.get();
  return finishMachine(std::move(m), routed);
}

}  // namespace onlinux
