// The machines meridox runs on, one recipe each. A recipe takes the machine
// the entry point began (clock, terminal services, notices, flash history,
// sleep hold) and gives it its ports and drive positions:
//   simulatedPc   the simulated PC a machine description describes
//                 (MERIDOX_MACHINE); its passthrough lines place the
//                 kernel's drives beside the simulated ones
//   listedDrives  the kernel's drives named in a list (MERIDOX_DRIVES) at
//                 the four positions, and no port at all
//   thisPc        this PC: a legacy IDE channel that is free, reachable and
//                 has a device keeps the port path; the kernel's optical
//                 drives fill the positions left, through passthrough
// Each returns the machine whole: it owns every part it made, and the
// Machine in it points only into those parts and the base's services.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/calmports.h"
#include "host/ide/simbus.h"
#include "host/machine.h"
#include "host/passthrough/device.h"
#include "host/passthrough/placement.h"
#include "linux/ioports/ioperm.h"

// What every recipe starts from.
struct MachineBase {
  Machine machine;  // the services the entry point made; ports and positions empty
  // How the kernel's drives are run, the loaded image's length among it.
  passthrough::DeviceOptions deviceOptions;
};

struct AssembledMachine {
  Machine machine;                 // to install
  std::vector<std::string> lines;  // for before the banner: where drives are, why a channel is left alone
  std::string error;               // not empty: no machine could be made, for this one line

  std::unique_ptr<LegacyIdePorts> legacyPorts;
  std::unique_ptr<sim::SimIdeBus> bus;
  std::unique_ptr<PortIo> routed;
  std::unique_ptr<CalmPorts> calmPorts;
};

// drivesListed: MERIDOX_DRIVES is set too (a line says it is not used).
std::unique_ptr<AssembledMachine> simulatedPc(const MachineBase& base, const std::string& descriptionPath,
                                              const passthrough::Describer& describe, bool drivesListed);
std::unique_ptr<AssembledMachine> listedDrives(const MachineBase& base, const std::string& list,
                                               const passthrough::Describer& describe);
// legacy: the legacy channels' ports; found: the kernel's optical drives.
std::unique_ptr<AssembledMachine> thisPc(const MachineBase& base, std::unique_ptr<LegacyIdePorts> legacy,
                                         const std::vector<passthrough::FoundDrive>& found);
