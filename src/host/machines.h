// The machines the hosted builds run on, one recipe each. A recipe takes the
// machine the entry point began (clock, console services, notices, flash
// history, sleep hold) and gives it its ports and drive positions:
//   simulatedPc   the simulated PC a machine description describes
//                 (MERIDOX_MACHINE); its passthrough lines place the
//                 system's drives beside the simulated ones
//   listedDrives  the system's drives named in a list (MERIDOX_DRIVES) at
//                 the four positions, and no port at all
//   foundDrives   the system's optical drives as found, by cable position
//                 where known, and no port at all
// The Linux build adds thisPc (linux/thispc.h), which keeps free legacy
// channels on their ports. Each returns the machine whole: it owns every
// part it made, and the Machine in it points only into those parts and the
// base's services.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/calmports.h"
#include "host/files.h"
#include "host/ide/bus.h"
#include "host/machine.h"
#include "host/passthrough/device.h"
#include "host/passthrough/placement.h"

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

  std::unique_ptr<PortIo> legacyPorts;
  std::unique_ptr<ide::IdeBus> bus;
  std::unique_ptr<PortIo> routed;
  std::unique_ptr<CalmPorts> calmPorts;
  std::vector<std::unique_ptr<host::HeldLock>> locks;  // one drive, one MERIDOX: held to the end
};

// drivesListed: MERIDOX_DRIVES is set too (a line says it is not used).
std::unique_ptr<AssembledMachine> simulatedPc(const MachineBase& base, const std::string& descriptionPath,
                                              const passthrough::Describer& describe, bool drivesListed);
std::unique_ptr<AssembledMachine> listedDrives(const MachineBase& base, const std::string& list,
                                               const passthrough::Describer& describe);
std::unique_ptr<AssembledMachine> foundDrives(const MachineBase& base,
                                              const std::vector<passthrough::FoundDrive>& found);

// The steps every recipe shares. beginMachine copies the base's services;
// attachPlaced puts the placed drives on the machine's bus as passthrough
// devices, with their lines; finishMachine waits on ports through CalmPorts,
// so a drive that stays busy for seconds does not spin a core.
std::unique_ptr<AssembledMachine> beginMachine(const MachineBase& base);
void attachPlaced(AssembledMachine& m, const MachineBase& base, passthrough::Placement& placement);
std::unique_ptr<AssembledMachine> finishMachine(std::unique_ptr<AssembledMachine> m, PortIo* ports);
