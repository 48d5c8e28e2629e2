/*
 * Builds the machine a hosted run uses from a description file, a list of drives or the drives
 * found. Each recipe copies the base's services, makes an IDE bus, attaches the placed drives to
 * it and last puts a CalmPorts wrapper in front of the bus. One record owns the bus, the wrapper
 * and the file locks, and the Machine inside it points into them, so the record must outlive the
 * installed machine. A recipe that cannot go on returns that record with error set instead of
 * null, so callers check error first.
 */
#include "host/machines.h"

#include "host/ide/machinefile.h"
#include "platform/ideports.h"

namespace {

std::unique_ptr<AssembledMachine> failed(std::unique_ptr<AssembledMachine> m, const std::string& error) {
  m->error = error;
  return m;
}

// One flash file, one MERIDOX: a drive whose flash file another run holds
// stays off the bus, said in a line and counted as left out.
void lockFlashFiles(AssembledMachine& m, ide::MachineDescription& simulated) {
  for (int p = 0; p < idePositionCount; ++p) {
    ide::DeviceDescription& d = simulated.positions[p];
    if (d.kind != ide::DeviceKind::cdrw || d.config.flashPath.empty()) continue;
    std::string lockPath = d.config.flashPath + ".lock";
    int handle = -1;
    std::string holder, error;
    std::string head = std::string(idePositionNames[p]) + ": flash file " + d.config.flashPath;
    switch (host::takeLock(lockPath, "MERIDOX", handle, holder, error)) {
      case host::Locked::taken:
        m.locks.push_back(std::make_unique<host::HeldLock>(handle));
        break;
      case host::Locked::heldElsewhere: {
        m.lines.push_back(head + " is in use by " + (holder.empty() ? std::string("another program") : holder) + " (" +
                          lockPath + "); left out");
        const ide::DeviceIdentity& id = d.config.identity;
        m.machine.leftOut.push_back({idePositionNames[p], id.vendor + id.product + id.revision});
        // The bus is built from this same description afterwards, so emptying the position here is
        // what keeps the drive off it.
        d.kind = ide::DeviceKind::empty;
        break;
      }
      // A lock that cannot be tried does not cost the user the drive: it stays in the description
      // and only the line warns.
      case host::Locked::failed:
        m.lines.push_back(head + ": cannot lock " + lockPath + " (" + error + "); another MERIDOX may use it too");
        break;
    }
  }
}

}  // namespace

std::unique_ptr<AssembledMachine> beginMachine(const MachineBase& base) {
  auto m = std::make_unique<AssembledMachine>();
  m->machine = base.machine;
  return m;
}

// Needs m.bus to be set already. The drives are moved out of placement, so it cannot be attached a
// second time.
void attachPlaced(AssembledMachine& m, const MachineBase& base, passthrough::Placement& placement) {
  for (int p = 0; p < idePositionCount; ++p)
    if (placement.drives[p]) {
      // The label has to be read before the drive is moved into its device below.
      m.machine.positions[p] = {placement.drives[p]->label(), true};
      m.bus->attach(static_cast<ide::Position>(p),
                    std::make_unique<passthrough::PassthroughDevice>(m.machine.clock, std::move(placement.drives[p]),
                                                                     base.deviceOptions));
    }
  m.lines.insert(m.lines.end(), placement.lines.begin(), placement.lines.end());
  m.machine.leftOut.insert(m.machine.leftOut.end(), placement.leftOut.begin(), placement.leftOut.end());
}

std::unique_ptr<AssembledMachine> finishMachine(std::unique_ptr<AssembledMachine> m, PortIo* ports) {
  m->calmPorts = std::make_unique<CalmPorts>(ports, m->machine.clock);
  m->machine.ports = m->calmPorts.get();
  return m;
}

std::unique_ptr<AssembledMachine> simulatedPc(const MachineBase& base, const std::string& descriptionPath,
                                              const passthrough::Describer& describe, bool drivesListed) {
  auto m = beginMachine(base);
  ide::MachineDescription simulated;
  std::string error;
  if (!ide::loadMachineDescription(descriptionPath, simulated, error)) return failed(std::move(m), error);
  ide::applyMachineSettings(simulated, m->machine);
  for (ide::DeviceDescription& d : simulated.positions) {
    d.config.notice = base.deviceOptions.notice;
    d.config.boot = m->machine.bootId;
  }
  // Must come before buildIdeBus, which would otherwise put a drive on the bus whose flash file
  // another run holds.
  lockFlashFiles(*m, simulated);
  m->bus = ide::buildIdeBus(simulated, m->machine.clock);
  // A description can only take the mouse away; it cannot add one the base lacks.
  if (!simulated.mouse) m->machine.mouse = nullptr;
  for (int p = 0; p < idePositionCount; ++p)
    if (m->bus->device(static_cast<ide::Position>(p))) m->machine.positions[p].route = "simulated";
  // One entry per position, "-" where no system drive goes: a passthrough line for /dev/sg1 at the
  // third position gives "-,-,/dev/sg1,-".
  std::string list;
  for (int p = 0; p < idePositionCount; ++p) {
    if (p) list += ",";
    list += simulated.positions[p].kind == ide::DeviceKind::passthrough ? simulated.positions[p].devicePath : "-";
  }
  passthrough::Placement placement;
  if (!passthrough::placeListed(list, describe, placement, error)) return failed(std::move(m), error);
  if (drivesListed)
    m->lines.push_back("MERIDOX_DRIVES is not used on the simulated PC; its passthrough lines place real drives.");
  attachPlaced(*m, base, placement);
  // Fetched in a statement of its own, because inside the call below m could be moved from before
  // its bus is read. The bus itself stays where it is when its owner moves.
  PortIo* ports = m->bus.get();
  return finishMachine(std::move(m), ports);
}

std::unique_ptr<AssembledMachine> listedDrives(const MachineBase& base, const std::string& list,
                                               const passthrough::Describer& describe) {
  auto m = beginMachine(base);
  passthrough::Placement placement;
  std::string error;
  if (!passthrough::placeListed(list, describe, placement, error)) return failed(std::move(m), error);
  m->bus = std::make_unique<ide::IdeBus>();
  attachPlaced(*m, base, placement);
  PortIo* ports = m->bus.get();
  return finishMachine(std::move(m), ports);
}

std::unique_ptr<AssembledMachine> foundDrives(const MachineBase& base,
                                              const std::vector<passthrough::FoundDrive>& found) {
  auto m = beginMachine(base);
  const bool noPortChannels[ideChannelCount] = {false, false};
  passthrough::Placement placement = passthrough::placeFound(found, noPortChannels);
  m->bus = std::make_unique<ide::IdeBus>();
  attachPlaced(*m, base, placement);
  PortIo* ports = m->bus.get();
  return finishMachine(std::move(m), ports);
}
