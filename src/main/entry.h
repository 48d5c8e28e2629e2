// What the hosted entry points (meridox, meridox.exe) share: the answers
// that need no machine, the choice of machine by the environment, and the
// start on it. Each entry point only chooses its system's parts (HostedParts)
// and calls hostedMain.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/history/file.h"
#include "host/machine.h"
#include "host/machines.h"
#include "host/passthrough/placement.h"

constexpr int goOnToMachine = -1;
// Before any machine exists: --help, --version and /?, a mistyped option
// (one line, not a ROM file name to search the drives for), --history, and
// the drive list's ending. The status to end with, or goOnToMachine.
int answerWithoutMachine(int argc, char** argv, const std::string& historyPath);
// {"format": 1, "error": MESSAGE} on standard output: how a run asked for
// JSON (--list --json, --history --json) ends with an error.
void writeJsonError(const std::string& message);

// After the back end has attached its services to base.machine: the host's
// notices over them, how the system's drives are run (the loaded image's
// length handed over through loadedImageLength, their lines as notices),
// and MERIDOX_FLASH_ONCE.
void noticesAndDrives(MachineBase& base);

using ThisPcRecipe = std::function<std::unique_ptr<AssembledMachine>(const MachineBase&)>;
//   MERIDOX_MACHINE=FILE  the simulated PC that FILE describes (its
//                         passthrough lines place real drives beside it)
//   MERIDOX_DRIVES=LIST   the system's drives named in LIST at the four
//                         positions, nothing else
//   neither               this PC, as the entry point's recipe makes it
std::unique_ptr<AssembledMachine> chooseMachine(const MachineBase& base, const passthrough::Describer& describe,
                                                const ThisPcRecipe& thisPc);

// Installs the machine, writes the lines that come before the banner (where
// the drives are, then a flash that never finished) and runs MERIDOX, which
// never returns. A machine that could not be made: its one line, the console
// put back, the "nothing flashed" status.
int startOn(AssembledMachine& assembled, FileHistory& history, ExitHook& console, int argc, char** argv);

// One system's parts of the hosted program.
struct HostedParts {
  // The arguments as the system has them, when argv is not that (Windows);
  // not set: argv.
  std::function<std::vector<std::string>()> arguments;
  // The history file that --history reads, before any machine exists.
  std::function<std::string()> historyPath;
  std::function<HistoryPlace()> historyPlace;
  // Makes the console back end (its input mode from then on, so Tab can end
  // a drive wait at start-up) and attaches its services to the machine,
  // the exit hook among them.
  std::function<void(Machine&)> attachConsole;
  std::function<std::unique_ptr<SleepInhibitor>(const std::function<void(const std::string&)>& notice)> sleepInhibitor;
  std::function<std::string()> pcName;
  passthrough::Describer describeDrive;
  ThisPcRecipe thisPc;
};

// The whole hosted program. Nothing reaches the C++ runtime's abort: one
// line and a status that says what the drives got (atexit puts the console
// back).
int hostedMain(int argc, char** argv, const HostedParts& parts);
