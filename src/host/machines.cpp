#include "host/machines.h"

#include "host/ide/machinefile.h"
#include "platform/ideports.h"

namespace {

std::unique_ptr<AssembledMachine> failed(std::unique_ptr<AssembledMachine> m, const std::string& error) {
  m->error = error;
  return m;
}

}  // namespace

std::unique_ptr<AssembledMachine> beginMachine(const MachineBase& base) {
  auto m = std::make_unique<AssembledMachine>();
  m->machine = base.machine;
  return m;
}

void attachPlaced(AssembledMachine& m, const MachineBase& base, passthrough::Placement& placement) {
  for (int p = 0; p < idePositionCount; ++p)
    if (placement.drives[p]) {
      m.machine.positions[p] = {placement.drives[p]->label(), true};
      m.bus->attach(static_cast<sim::Position>(p),
                    std::make_unique<passthrough::PassthroughDevice>(m.machine.clock, std::move(placement.drives[p]),
                                                                     base.deviceOptions));
    }
  m.lines.insert(m.lines.end(), placement.lines.begin(), placement.lines.end());
}

std::unique_ptr<AssembledMachine> finishMachine(std::unique_ptr<AssembledMachine> m, PortIo* ports) {
  m->calmPorts = std::make_unique<CalmPorts>(ports, m->machine.clock);
  m->machine.ports = m->calmPorts.get();
  return m;
}

std::unique_ptr<AssembledMachine> simulatedPc(const MachineBase& base, const std::string& descriptionPath,
                                              const passthrough::Describer& describe, bool drivesListed) {
  auto m = beginMachine(base);
  sim::MachineDescription simulated;
  std::string error;
  if (!sim::loadMachineDescription(descriptionPath, simulated, error)) return failed(std::move(m), error);
  sim::applyMachineSettings(simulated, m->machine);
  for (sim::DeviceDescription& d : simulated.positions) {
    d.config.notice = base.deviceOptions.notice;
    d.config.boot = m->machine.bootId;
  }
  m->bus = sim::buildSimBus(simulated, m->machine.clock);
  if (!simulated.mouse) m->machine.mouse = nullptr;
  for (int p = 0; p < idePositionCount; ++p)
    if (m->bus->device(static_cast<sim::Position>(p))) m->machine.positions[p].route = "simulated";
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
  PortIo* ports = m->bus.get();
  return finishMachine(std::move(m), ports);
}

std::unique_ptr<AssembledMachine> listedDrives(const MachineBase& base, const std::string& list,
                                               const passthrough::Describer& describe) {
  auto m = beginMachine(base);
  passthrough::Placement placement;
  std::string error;
  if (!passthrough::placeListed(list, describe, placement, error)) return failed(std::move(m), error);
  m->bus = std::make_unique<sim::SimIdeBus>(m->machine.clock);
  attachPlaced(*m, base, placement);
  PortIo* ports = m->bus.get();
  return finishMachine(std::move(m), ports);
}

std::unique_ptr<AssembledMachine> foundDrives(const MachineBase& base,
                                              const std::vector<passthrough::FoundDrive>& found) {
  auto m = beginMachine(base);
  const bool noPortChannels[ideChannelCount] = {false, false};
  passthrough::Placement placement = passthrough::placeFound(found, noPortChannels);
  m->bus = std::make_unique<sim::SimIdeBus>(m->machine.clock);
  attachPlaced(*m, base, placement);
  PortIo* ports = m->bus.get();
  return finishMachine(std::move(m), ports);
}
