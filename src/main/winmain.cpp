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
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

#include "drive/outcomes.h"
#include "host/clock.h"
#include "host/files.h"
#include "host/stdoutcheck.h"
#include "host/vgatext.h"
#include "main/entry.h"
#include "screens/exits.h"
#include "windows/console.h"
#include "windows/history.h"
#include "windows/pcname.h"
#include "windows/sleep.h"
#include "windows/text.h"
#include "windows/spti.h"

namespace {

bool describeSptiDrive(const std::string& name, passthrough::NamedDrive& named, std::string& problem) {
  return windows::describeSptiDrive(name, named, problem);
}

int runMeridox(int argc, char** argv) {
  // Before any machine exists: the console untouched.
  int answered = answerWithoutMachine(argc, argv, windowsHistoryPath());
  if (answered != goOnToMachine) return answered;
  // The console's input mode from the first moment, so Tab can end a drive wait at start-up.
  // What this frame makes lasts until the program ends (meridoxMain does not return).
  WindowsConsoleBackEnd* console = createWindowsConsoleBackEnd();
  RealClock clock;
  MachineBase base;
  base.machine.clock = &clock;
  console->attach(base.machine);
  noticesAndDrives(base);
  FileHistory history(historyPlace(), base.deviceOptions.notice);
  base.machine.flashHistory = &history;
  base.machine.bootId = host::bootIdentity();
  base.machine.pcName = windows::smbiosPcName();
  WindowsSleepInhibitor inhibitor(base.deviceOptions.notice);
  base.machine.sleepInhibitor = &inhibitor;
  // This PC: no port access on Windows, every drive through pass-through.
  std::unique_ptr<AssembledMachine> assembled =
      chooseMachine(base, describeSptiDrive, [&base] { return foundDrives(base, windows::sptiDrives()); });
  return startOn(*assembled, history, *console->exitHook(), argc, argv);
}

// The arguments as Windows has them (UTF-16), in UTF-8, and in code page
// 437 where a name can be (the program's screen shows that).
std::vector<std::string> programArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(cp437WhereItCan(narrowText(wide[i])));
  LocalFree(wide);
  return arguments;
}

}  // namespace

int main(int, char**) {
  // Nothing reaches the C++ runtime's abort: one line and a status that
  // says what the drives got (atexit puts the console back).
  guardStandardDescriptors();
  try {
    // Kept for the whole run: the program holds on to argv's strings.
    static std::vector<std::string> arguments = programArguments();
    static std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return runMeridox(static_cast<int>(arguments.size()), argv.data());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "meridox: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "meridox: an unexpected error\n");
  }
  return driveOutcomes.flashed + driveOutcomes.failed ? exitFailed : exitNothingFlashed;
}
