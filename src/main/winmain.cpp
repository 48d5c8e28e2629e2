// Entry point of meridox.exe for Windows: chooses the machine from the
// environment, never from the arguments (their forms are fixed).
//   MERIDOX_MACHINE=FILE  the simulated PC that FILE describes
//   MERIDOX_DRIVES=LIST   the optical drives named in LIST at the four
//                         positions ("E:,-,D:"), nothing else
//   neither               this PC's optical drives (drive letters of type
//                         CD-ROM) through SCSI pass-through
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "screens/exits.h"
#include "app/startup.h"
#include "app/usage.h"
#include "drive/outcomes.h"
#include "image/store.h"
#include "host/passthrough/device.h"
#include "host/notices.h"
#include "host/calmports.h"
#include "host/history/line.h"
#include "host/clock.h"
#include "host/machine.h"
#include "platform/pc.h"
#include "screens/exits.h"
#include "host/ide/machinefile.h"
#include "windows/console.h"
#include "windows/history.h"
#include "windows/sleep.h"
#include "windows/spti.h"

namespace {

int runMeridox(int argc, char** argv) {
  // Before any machine exists: the console untouched.
  if (answerInformationRequest(argc, argv)) return 0;
  if (argc >= 2 && std::strcmp(argv[1], "--history") == 0) return printHistory(windowsHistoryPath());
  // The console's input mode from the first moment, so Tab can end a drive wait at start-up.
  WindowsConsoleBackEnd* console = createWindowsConsoleBackEnd();
  static RealClock clock;
  static Machine machine;
  machine.clock = &clock;
  console->attach(machine);
  static host::HostNotices* display = host::HostNotices::wrap(machine);

  passthrough::DeviceOptions options;
  options.downloadLength = loadedImageLength;
  options.notice = [](const std::string& line) { display->notice(line); };
  static WindowsFileHistory history(windowsHistoryPath(), options.notice);
  machine.flashHistory = &history;
  static WindowsSleepInhibitor inhibitor(options.notice);
  machine.sleepInhibitor = &inhibitor;

  static std::unique_ptr<sim::SimIdeBus> bus;
  std::vector<std::string> lines;
  auto quit = [&](const std::string& error) {
    std::fprintf(stderr, "%s\n", error.c_str());
    console->exitHook()->shutdown();
    return exitNothingFlashed;
  };

  auto describe = [](const std::string& name, passthrough::NamedDrive& named, std::string& problem) {
    return windows::describeSptiDrive(name, named, problem);
  };
  auto attach = [&](passthrough::Placement& placement) {
    for (int p = 0; p < 4; ++p)
      if (placement.drives[p]) {
        machine.positions[p] = {placement.drives[p]->label(), true};
        bus->attach(static_cast<sim::Position>(p),
                    std::make_unique<passthrough::PassthroughDevice>(&clock, std::move(placement.drives[p]), options));
      }
    lines.insert(lines.end(), placement.lines.begin(), placement.lines.end());
  };

  const char* description = std::getenv("MERIDOX_MACHINE");
  const char* listed = std::getenv("MERIDOX_DRIVES");
  // Set but empty is a mistake, not a wish for the real drives.
  if (description && !*description) return quit("MERIDOX_MACHINE is set but empty; unset it to use this PC's drives.");
  passthrough::Placement placement;
  std::string error;
  if (description) {
    sim::MachineDescription simulated;
    if (!sim::loadMachineDescription(description, simulated, error)) return quit(error);
    for (sim::DeviceDescription& d : simulated.positions) d.config.notice = options.notice;
    bus = sim::buildSimBus(simulated, &clock);
    sim::applyMachineSettings(simulated, machine);
    if (!simulated.mouse) machine.mouse = nullptr;
    for (int p = 0; p < 4; ++p)
      if (bus->device(static_cast<sim::Position>(p))) machine.positions[p].route = "simulated";
    // Its passthrough lines place real drives (device=D:) beside the simulated ones.
    std::string list;
    for (int p = 0; p < 4; ++p) {
      if (p) list += ",";
      list += simulated.positions[p].kind == sim::DeviceKind::passthrough ? simulated.positions[p].devicePath : "-";
    }
    if (!passthrough::placeListed(list, describe, placement, error)) return quit(error);
    if (listed && *listed) lines.push_back("MERIDOX_DRIVES is not used on the simulated PC; its passthrough lines place real drives.");
  } else {
    // This PC's drives (or those MERIDOX_DRIVES names) through SCSI
    // pass-through, on a bus of their own: Windows gives no port access.
    if (listed && *listed) {
      if (!passthrough::placeListed(listed, describe, placement, error)) return quit(error);
    } else {
      const bool noPortChannels[2] = {false, false};
      placement = passthrough::placeFound(windows::sptiDrives(), noPortChannels);
    }
    bus = std::make_unique<sim::SimIdeBus>(&clock);
  }
  attach(placement);
  // A drive that stays busy for seconds is waited on without spinning a core.
  static CalmPorts calmPorts(bus.get(), &clock);
  machine.ports = &calmPorts;
  installMachine(&machine);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (!text.empty()) dosWriteStdout(text.c_str());
  meridoxMain(argc, argv);
  return exitNothingFlashed;  // meridoxMain never returns
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing reaches the C++ runtime's abort: one line and a status that
  // says what the drives got (atexit puts the console back).
  try {
    return runMeridox(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "meridox: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "meridox: an unexpected error\n");
  }
  return driveOutcomes.flashed + driveOutcomes.failed ? exitFailed : exitNothingFlashed;
}
