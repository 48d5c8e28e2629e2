// Checks a machine description and shows the simulated PC it describes,
// with the firmware revision each flashable drive would report now.
//   simcheck demo/run/machine.txt
#include <cstdio>
#include <string>

#include "sim/machinefile.h"
#include "sim/virtualclock.h"

namespace {

const char* const positionNames[4] = {"primary-master", "primary-slave", "secondary-master", "secondary-slave"};
const char* const faultNames[] = {"none", "refuse", "silent", "stuck-busy", "odd-blocks", "over-ask"};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: simcheck MACHINE-FILE\n");
    return 2;
  }
  sim::MachineDescription d;
  std::string error;
  if (!sim::loadMachineDescription(argv[1], d, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  sim::VirtualClock clock;
  auto bus = sim::buildSimBus(d, &clock);
  if (d.xmsInstalled)
    std::printf("xms %u KB, ", d.xmsKB);
  else
    std::printf("no XMS driver, ");
  std::printf("conventional %u KB, mouse %s\n", d.conventionalKB, d.mouse ? "yes" : "no");
  for (int p = 0; p < 4; ++p) {
    std::printf("%-17s ", positionNames[p]);
    sim::SimDevice* device = bus->device(static_cast<sim::Position>(p));
    if (d.positions[p].kind == sim::DeviceKind::passthrough) {
      std::printf("passthrough %s (a drive the kernel owns)\n", d.positions[p].devicePath.c_str());
    } else if (auto* cdrw = dynamic_cast<sim::CdrwDevice*>(device)) {
      const sim::CdrwConfig& c = cdrw->config();
      const sim::DeviceIdentity& id = cdrw->identity();
      std::string flash = c.flashPath.empty()      ? "flash in memory"
                          : cdrw->flash().empty() ? "no flash file yet: " + c.flashPath
                                                  : "flash file " + c.flashPath;
      std::printf("cdrw  [%s%s%s] flash %u bytes, block %u, busy %u ms, fault %s, %s\n", id.vendor.c_str(),
                  id.product.c_str(), id.revision.c_str(), c.flashSize, c.block, c.busyMs,
                  faultNames[static_cast<int>(c.fault)], flash.c_str());
    } else if (auto* cdrom = dynamic_cast<sim::AtapiDevice*>(device)) {
      const sim::DeviceIdentity& id = cdrom->identity();
      std::printf("cdrom [%s%s%s]\n", id.vendor.c_str(), id.product.c_str(), id.revision.c_str());
    } else if (device) {
      std::printf("disk\n");
    } else {
      std::printf("empty\n");
    }
  }
  return 0;
}
