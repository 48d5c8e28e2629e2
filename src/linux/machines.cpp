/*
 * Builds the machine to run on in three ways that share one course: begin copies the base, the
 * recipe places drives and chooses a port path, and finish wraps that path in CalmPorts.
 * Passthrough drives reach the bus through attachPlaced, so the bus must exist before it is
 * called. On an error a recipe returns early through failed, with no port path set up. The raw
 * pointers in the machine lead to parts the same AssembledMachine owns, so it must outlive their
 * use.
 */
#include "linux/machines.h"

#include <cstdio>

#include "host/ide/machinefile.h"
#include "platform/ideports.h"

namespace {

std::unique_ptr<AssembledMachine> begin(const MachineBase& base) {
  auto m = std::make_unique<AssembledMachine>();
  m->machine = base.machine;
  return m;
}

// The machine comes back partly built, so callers have to look at error before using anything else
// in it.
std::unique_ptr<AssembledMachine> failed(std::unique_ptr<AssembledMachine> m, const std::string& error) {
  m->error = error;
  return m;
}

// The placed drives as passthrough devices on the bus, and their lines.
void attachPlaced(AssembledMachine& m, const MachineBase& base, passthrough::Placement& placement) {
  for (int p = 0; p < idePositionCount; ++p)
    if (placement.drives[p]) {
      // The label is read before the next statement moves the drive into its device and leaves
      // this slot null.
      m.machine.positions[p] = {placement.drives[p]->label(), true};
      m.bus->attach(static_cast<sim::Position>(p),
                    std::make_unique<passthrough::PassthroughDevice>(m.machine.clock, std::move(placement.drives[p]),
                                                                     base.deviceOptions));
    }
  m.lines.insert(m.lines.end(), placement.lines.begin(), placement.lines.end());
}

// A drive that stays busy for seconds is waited on without spinning a core.
std::unique_ptr<AssembledMachine> finish(std::unique_ptr<AssembledMachine> m, PortIo* ports) {
  // CalmPorts is given a plain pointer, so ports must be something m itself owns: its bus,
  // legacyPorts or routed.
  m->calmPorts = std::make_unique<CalmPorts>(ports, m->machine.clock);
  m->machine.ports = m->calmPorts.get();
  return m;
}

}  // namespace

std::unique_ptr<AssembledMachine> simulatedPc(const MachineBase& base, const std::string& descriptionPath,
                                              const passthrough::Describer& describe, bool drivesListed) {
  auto m = begin(base);
  sim::MachineDescription simulated;
  std::string error;
  if (!sim::loadMachineDescription(descriptionPath, simulated, error)) return failed(std::move(m), error);
  // The notice has to be in the descriptions before buildSimBus makes the devices from them.
  for (sim::DeviceDescription& d : simulated.positions) d.config.notice = base.deviceOptions.notice;
  m->bus = sim::buildSimBus(simulated, m->machine.clock);
  sim::applyMachineSettings(simulated, m->machine);
  if (!simulated.mouse) m->machine.mouse = nullptr;
  for (int p = 0; p < idePositionCount; ++p)
    if (m->bus->device(static_cast<sim::Position>(p))) m->machine.positions[p].route = "simulated";
  // placeListed takes one comma-separated entry per position, and "-" keeps the place of a
  // position without a passthrough drive. If only the second one names /dev/sg0, the list is
  // "-,/dev/sg0,-,-".
  std::string list;
  for (int p = 0; p < idePositionCount; ++p) {
    if (p) list += ",";
    list += simulated.positions[p].kind == sim::DeviceKind::passthrough ? simulated.positions[p].devicePath : "-";
  }
  passthrough::Placement placement;
  if (!passthrough::placeListed(list, describe, placement, error)) return failed(std::move(m), error);
  if (drivesListed)
    m->lines.push_back("MERIDOX_DRIVES is not used on the simulated PC; its passthrough lines place real drives.");
  attachPlaced(*m, base, placement);
  // Fetched before m is moved: within a single call the parameter could be initialised first,
  // leaving m null when its bus is read.
  PortIo* ports = m->bus.get();
  return finish(std::move(m), ports);
}

std::unique_ptr<AssembledMachine> listedDrives(const MachineBase& base, const std::string& list,
                                               const passthrough::Describer& describe) {
  auto m = begin(base);
  passthrough::Placement placement;
  std::string error;
  if (!passthrough::placeListed(list, describe, placement, error)) return failed(std::move(m), error);
  // This bus starts without devices; only the placed drives are attached to it, and no legacy port
  // is involved.
  m->bus = std::make_unique<sim::SimIdeBus>(m->machine.clock);
  attachPlaced(*m, base, placement);
  PortIo* ports = m->bus.get();
  return finish(std::move(m), ports);
}

std::unique_ptr<AssembledMachine> thisPc(const MachineBase& base, std::unique_ptr<LegacyIdePorts> legacy,
                                         const std::vector<passthrough::FoundDrive>& found) {
  auto m = begin(base);
  // The reference stays valid after the move below, which hands over ownership but leaves the
  // object where it is.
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
  // Without passthrough the placement stays empty, so held is false for both channels below.
  if (routes.passthrough) placement = passthrough::placeFound(found, routes.portChannel);
  for (int c = 0; c < ideChannelCount; ++c) {
    bool held = placement.drives[idePositionAt(c, 0)] || placement.drives[idePositionAt(c, 1)];
    const std::string& line = ports.channelLine(c);
    if (!line.empty() && passthrough::reportChannelLine(channels[c], held)) m->lines.push_back(line);
    char route[16];
    std::snprintf(route, sizeof route, "ports 0x%X", ideChannelBases[c]);
    // Only a channel that keeps the port path and can be reached gets this label, on both of its
    // positions, whether or not a drive answers there.
    if (routes.portChannel[c] && channels[c].reachable)
      for (int d = 0; d < 2; ++d) m->machine.positions[idePositionAt(c, d)] = {route, true};
  }
  // With no kernel drive to place, the legacy ports serve directly, and neither bus nor router is
  // made.
  if (!routes.passthrough) return finish(std::move(m), &ports);
  m->bus = std::make_unique<sim::SimIdeBus>(m->machine.clock);
  attachPlaced(*m, base, placement);
  PortIo* channelPorts[ideChannelCount];
  // Each channel goes as a whole either to the real ports or to the bus with the passthrough
  // drives.
  for (int c = 0; c < ideChannelCount; ++c)
    channelPorts[c] = routes.portChannel[c] ? static_cast<PortIo*>(&ports) : m->bus.get();
  m->routed = std::make_unique<passthrough::RoutedPorts>(channelPorts[0], channelPorts[1], &ports);
  PortIo* routed = m->routed.get();
  return finish(std::move(m), routed);
}
