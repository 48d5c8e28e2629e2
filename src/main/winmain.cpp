// Entry point of meridox.exe for Windows: chooses the machine from the
// environment, never from the arguments (their forms are fixed).
//   MERIDOX_MACHINE=FILE  the simulated PC that FILE describes (its
//                         passthrough lines place real drives beside it)
//   MERIDOX_DRIVES=LIST   the optical drives named in LIST at the four
//                         positions ("E:,-,D:"), nothing else
//   neither               this PC's optical drives (drive letters of type
//                         CD-ROM) through SCSI pass-through; Windows gives
//                         no port access
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

#include "host/vgatext.h"
#include "main/entry.h"
#include "windows/console/console.h"
#include "windows/history/history.h"
#include "windows/pcname.h"
#include "windows/sleep/executionstate.h"
#include "windows/spti/spti.h"
#include "windows/text.h"

namespace {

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

int main(int argc, char** argv) {
  HostedParts parts;
  parts.arguments = programArguments;
  parts.historyPath = onwindows::historyPath;
  parts.historyPlace = onwindows::historyPlace;
  // The console's input mode from the moment the machine is made.
  parts.attachConsole = [](Machine& machine) { createWindowsConsoleBackEnd()->attach(machine); };
  parts.sleepInhibitor = [](const onwindows::ExecutionStateInhibitor::Notice& notice) {
    return std::make_unique<onwindows::ExecutionStateInhibitor>(notice);
  };
  parts.pcName = onwindows::pcName;
  parts.describeDrive = [](const std::string& name, passthrough::NamedDrive& named, std::string& problem) {
    return onwindows::describeNamedDrive(name, named, problem);
  };
  // This PC: no port access on Windows, every drive through pass-through.
  parts.thisPc = [](const MachineBase& base) { return foundDrives(base, onwindows::placeableDrives()); };
  return hostedMain(argc, argv, parts);
}
