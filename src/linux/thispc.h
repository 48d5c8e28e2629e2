// This PC as the Linux build sees it: a legacy IDE channel that is free,
// reachable and has a device keeps the port path; the kernel's optical
// drives fill the positions left, through passthrough.
#pragma once
#include <memory>
#include <vector>

#include "host/machines.h"
#include "linux/ioports/ioperm.h"

namespace onlinux {

// legacy: the legacy channels' ports; found: the kernel's optical drives.
std::unique_ptr<AssembledMachine> thisPc(const MachineBase& base, std::unique_ptr<LegacyIdePorts> legacy,
                                         const std::vector<passthrough::FoundDrive>& found);

}  // namespace onlinux
