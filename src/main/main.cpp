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
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "drive/outcomes.h"
#include "host/clock.h"
#include "host/files.h"
#include "host/stdoutcheck.h"
#include "posix/history/history.h"
#include "linux/ioports/ioperm.h"
#include "linux/pcname.h"
#include "linux/thispc.h"
#include "linux/sg/sgendpoint.h"
#include "linux/sleep/logind.h"
#include "posix/terminal/terminal.h"
#include "main/entry.h"
#include "screens/exits.h"

namespace {

bool describeKernelDrive(const std::string& node, passthrough::NamedDrive& named, std::string& problem) {
  return passthrough::describeNamedDrive(node, named, problem);
}

int runMeridox(int argc, char** argv) {
  // Before any machine exists: no raw mode, no port access lines.
  int answered = answerWithoutMachine(argc, argv, historyPath());
  if (answered != goOnToMachine) return answered;
  // Raw mode from the first moment, so Tab can end a drive wait at start-up.
  // What this frame makes lasts until the program ends (meridoxMain does not return).
  TerminalBackEnd* terminal = createTerminalBackEnd();
  RealClock clock;
  MachineBase base;
  base.machine.clock = &clock;
  terminal->attach(base.machine);
  noticesAndDrives(base);
  FileHistory history(historyPlace(), base.deviceOptions.notice);
  base.machine.flashHistory = &history;
  base.machine.bootId = host::bootIdentity();
  base.machine.pcName = dmiPcName();
  LogindInhibitor inhibitor(base.deviceOptions.notice);
  base.machine.sleepInhibitor = &inhibitor;
  std::unique_ptr<AssembledMachine> assembled = chooseMachine(base, describeKernelDrive, [&base] {
    return thisPc(base, std::make_unique<IopermPorts>(), passthrough::placeableDrives(passthrough::findOpticalDrives()));
  });
  return startOn(*assembled, history, *terminal->exitHook(), argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing reaches the C++ runtime's abort: one line and a status that
  // says what the drives got (atexit puts the terminal back).
  guardStandardDescriptors();
  try {
    return runMeridox(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "meridox: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "meridox: an unexpected error\n");
  }
  return driveOutcomes.flashed + driveOutcomes.failed ? exitFailed : exitNothingFlashed;
}
