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
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "app/cmdline.h"
#include "app/startup.h"
#include "app/usage.h"
#include "drive/outcomes.h"
#include "host/clock.h"
#include "host/machine.h"
#include "host/notices.h"
#include "host/stdoutcheck.h"
#include "linux/history/history.h"
#include "linux/ioports/ioperm.h"
#include "linux/thispc.h"
#include "linux/sg/sgendpoint.h"
#include "linux/sleep/logind.h"
#include "linux/terminal/terminal.h"
#include "main/entry.h"
#include "platform/pc.h"
#include "screens/exits.h"

namespace {

bool describeKernelDrive(const std::string& node, passthrough::NamedDrive& named, std::string& problem) {
  return passthrough::describeNamedDrive(node, named, problem);
}

int runMeridox(int argc, char** argv) {
  // Before any machine exists: no raw mode, no port access lines.
  if (answerInformationRequest(argc, argv)) return outputWritten(0);
  if (refusedAsOption(argc, argv)) return exitNothingFlashed;
  if (argc >= 2 && std::strcmp(argv[1], "--history") == 0) return outputWritten(printHistory(historyPath()));
  // The drive list ends through dosExit.
  if (asksDriveList(argc, argv)) setExitHandler([](uint8_t status) { std::exit(outputWritten(status)); });
  // Raw mode from the first moment, so Tab can end a drive wait at start-up.
  // What this frame makes lasts until the program ends (meridoxMain does not return).
  TerminalBackEnd* terminal = createTerminalBackEnd();
  RealClock clock;
  MachineBase base;
  base.machine.clock = &clock;
  terminal->attach(base.machine);
  host::HostNotices* display = host::HostNotices::wrap(base.machine);
  base.deviceOptions.downloadLength = loadedImageLength;
  base.deviceOptions.notice = [display](const std::string& line) { display->notice(line); };
  FileHistory history(historyPlace(), base.deviceOptions.notice);
  base.machine.flashHistory = &history;
  LogindInhibitor inhibitor(base.deviceOptions.notice);
  base.machine.sleepInhibitor = &inhibitor;

  const char* description = std::getenv("MERIDOX_MACHINE");
  const char* listed = std::getenv("MERIDOX_DRIVES");
  bool drivesListed = listed && *listed;
  std::unique_ptr<AssembledMachine> assembled;
  // Set but empty is a mistake, not a wish for the real drives.
  if (description && !*description) {
    assembled = std::make_unique<AssembledMachine>();
    assembled->error = "MERIDOX_MACHINE is set but empty; unset it to use this PC's drives.";
  } else if (description) {
    assembled = simulatedPc(base, description, describeKernelDrive, drivesListed);
  } else if (drivesListed) {
    assembled = listedDrives(base, listed, describeKernelDrive);
  } else {
    auto legacy = std::make_unique<IopermPorts>();
    assembled = thisPc(base, std::move(legacy), passthrough::placeableDrives(passthrough::findOpticalDrives()));
  }
  if (!assembled->error.empty()) {
    std::fprintf(stderr, "%s\n", assembled->error.c_str());
    terminal->exitHook()->shutdown();
    return exitNothingFlashed;
  }
  installMachine(&assembled->machine);
  // Where each drive is, why a channel is left alone, and a flash that never
  // finished come before the banner.
  for (const std::string& line : history.startupNotices()) assembled->lines.push_back(line);
  writeStartupLines(assembled->lines);
  meridoxMain(argc, argv);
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
