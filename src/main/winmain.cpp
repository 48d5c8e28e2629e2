// Entry point of meridox.exe for Windows: chooses the machine from the
// environment, never from the arguments (their forms are fixed).
//   MERIDOX_MACHINE=FILE  the simulated PC that FILE describes (its
//                         passthrough lines place real drives beside it)
//   MERIDOX_DRIVES=LIST   the optical drives named in LIST at the four
//                         positions ("E:,-,D:"), nothing else
//   neither               this PC's optical drives (drive letters of type
//                         CD-ROM) through SCSI pass-through; Windows gives
//                         no port access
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
#include "host/machines.h"
#include "host/notices.h"
#include "host/stdoutcheck.h"
#include "main/entry.h"
#include "platform/pc.h"
#include "screens/exits.h"
#include "windows/console.h"
#include "windows/history.h"
#include "windows/sleep.h"
#include "windows/spti.h"

namespace {

bool describeSptiDrive(const std::string& name, passthrough::NamedDrive& named, std::string& problem) {
  return windows::describeSptiDrive(name, named, problem);
}

int runMeridox(int argc, char** argv) {
  // Before any machine exists: the console untouched.
  if (answerInformationRequest(argc, argv)) return outputWritten(0);
  if (refusedAsOption(argc, argv)) return exitNothingFlashed;
  if (argc >= 2 && std::strcmp(argv[1], "--history") == 0) return outputWritten(printHistory(windowsHistoryPath()));
  // The drive list ends through dosExit.
  if (asksDriveList(argc, argv)) setExitHandler([](uint8_t status) { std::exit(outputWritten(status)); });
  // The console's input mode from the first moment, so Tab can end a drive wait at start-up.
  // What this frame makes lasts until the program ends (meridoxMain does not return).
  WindowsConsoleBackEnd* console = createWindowsConsoleBackEnd();
  RealClock clock;
  MachineBase base;
  base.machine.clock = &clock;
  console->attach(base.machine);
  host::HostNotices* display = host::HostNotices::wrap(base.machine);
  base.deviceOptions.downloadLength = loadedImageLength;
  base.deviceOptions.notice = [display](const std::string& line) { display->notice(line); };
  FileHistory history(historyPlace(), base.deviceOptions.notice);
  base.machine.flashHistory = &history;
  WindowsSleepInhibitor inhibitor(base.deviceOptions.notice);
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
    assembled = simulatedPc(base, description, describeSptiDrive, drivesListed);
  } else if (drivesListed) {
    assembled = listedDrives(base, listed, describeSptiDrive);
  } else {
    assembled = foundDrives(base, windows::sptiDrives());
  }
  if (!assembled->error.empty()) {
    std::fprintf(stderr, "%s\n", assembled->error.c_str());
    console->exitHook()->shutdown();
    return exitNothingFlashed;
  }
  installMachine(&assembled->machine);
  // Where each drive is and a flash that never finished come before the banner.
  for (const std::string& line : history.startupNotices()) assembled->lines.push_back(line);
  writeStartupLines(assembled->lines);
  meridoxMain(argc, argv);
  return exitNothingFlashed;  // meridoxMain never returns
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing reaches the C++ runtime's abort: one line and a status that
  // says what the drives got (atexit puts the console back).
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
