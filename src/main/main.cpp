// Entry point: chooses the machine from the environment, never from the
// arguments (their forms are fixed).
//   MERIDOX_MACHINE=FILE  the simulated PC that FILE describes (its
//                         passthrough lines place real drives beside it)
//   MERIDOX_DRIVES=LIST   the kernel's drives named in LIST at the four
//                         positions ("/dev/sg1,-,/dev/sr0"), nothing else
//   neither               the real PC: a legacy IDE channel that is free,
//                         reachable through ioperm and has a device keeps the
//                         port path; the kernel's optical drives fill the
//                         positions left, through SCSI generic passthrough
#include <memory>
#include <string>

#include "linux/ioports/ioperm.h"
#include "linux/pcname.h"
#include "linux/sg/sgendpoint.h"
#include "linux/sleep/logind.h"
#include "linux/thispc.h"
#include "main/entry.h"
#include "posix/history/history.h"
#include "posix/terminal/terminal.h"

int main(int argc, char** argv) {
  HostedParts parts;
  parts.historyPath = [] { return onposix::historyPath(); };
  parts.historyPlace = onposix::historyPlace;
  // Raw mode from the moment the machine is made.
  parts.attachConsole = [](Machine& machine) { createTerminalBackEnd()->attach(machine); };
  parts.sleepInhibitor = [](const onlinux::LogindInhibitor::Notice& notice) {
    return std::make_unique<onlinux::LogindInhibitor>(notice);
  };
  parts.pcName = [] { return onlinux::pcName(); };
  parts.describeDrive = [](const std::string& node, passthrough::NamedDrive& named, std::string& problem) {
    return onlinux::describeNamedDrive(node, named, problem);
  };
  parts.thisPc = [](const MachineBase& base) {
    return onlinux::thisPc(base, std::make_unique<onlinux::IopermPorts>(),
                           onlinux::placeableDrives(onlinux::findOpticalDrives()));
  };
  return hostedMain(argc, argv, parts);
}
