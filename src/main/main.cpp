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
#include <vector>

#include "app/cmdline.h"
#include "app/startup.h"
#include "app/usage.h"
#include "drive/outcomes.h"
#include "image/store.h"
#include "host/passthrough/device.h"
#include "linux/sg/sgendpoint.h"
#include "host/notices.h"
#include "host/passthrough/placement.h"
#include "host/calmports.h"
#include "linux/history/history.h"
#include "host/clock.h"
#include "platform/ideports.h"
#include "linux/ioports/ioperm.h"
#include "host/machine.h"
#include "platform/pc.h"
#include "linux/sleep/logind.h"
#include "linux/terminal/terminal.h"
#include "host/ide/machinefile.h"

namespace {

bool describeKernelDrive(const std::string& node, passthrough::NamedDrive& named, std::string& problem) {
  return passthrough::describeNamedDrive(node, named, problem);
}

int runMeridox(int argc, char** argv) {
  // Before any machine exists: no raw mode, no port access lines.
  if (answerInformationRequest(argc, argv)) return 0;
  if (argc >= 2 && std::strcmp(argv[1], "--history") == 0) return printHistory(historyPath());
  // Raw mode from the first moment, so Tab can end a drive wait at start-up.
  TerminalBackEnd* terminal = createTerminalBackEnd();
  static RealClock clock;
  static Machine machine;
  machine.clock = &clock;
  terminal->attach(machine);
  static passthrough::NoticeDisplay* display = passthrough::NoticeDisplay::wrap(machine);

  // The vendor download's length is the loaded image's: only this file sees
  // both the program and the back end.
  passthrough::DeviceOptions options;
  options.downloadLength = [] { return imageLength; };
  options.notice = [](const std::string& line) { display->notice(line); };
  static FileHistory history(historyPath(), options.notice);
  machine.flashHistory = &history;
  static LogindInhibitor inhibitor(options.notice);
  machine.sleepInhibitor = &inhibitor;

  static std::unique_ptr<IopermPorts> realPorts;
  static std::unique_ptr<sim::SimIdeBus> bus;
  static std::unique_ptr<PortIo> routed;
  PortIo* ports = nullptr;
  std::vector<std::string> lines;
  auto attach = [&](passthrough::Placement& placement) {
    for (int p = 0; p < 4; ++p)
      if (placement.drives[p]) {
        machine.positions[p] = {placement.drives[p]->label(), true};
        bus->attach(static_cast<sim::Position>(p),
                    std::make_unique<passthrough::PassthroughDevice>(&clock, std::move(placement.drives[p]), options));
      }
    lines.insert(lines.end(), placement.lines.begin(), placement.lines.end());
  };
  auto quit = [&](const std::string& error) {
    std::fprintf(stderr, "%s\n", error.c_str());
    terminal->exitHook()->shutdown();
    return exitNothingFlashed;
  };

  const char* description = std::getenv("MERIDOX_MACHINE");
  const char* listed = std::getenv("MERIDOX_DRIVES");
  // Set but empty is a mistake, not a wish for the real drives.
  if (description && !*description) return quit("MERIDOX_MACHINE is set but empty; unset it to use this PC's drives.");
  if (description) {
    sim::MachineDescription simulated;
    std::string error;
    if (!sim::loadMachineDescription(description, simulated, error)) return quit(error);
    for (sim::DeviceDescription& d : simulated.positions) d.config.notice = options.notice;
    bus = sim::buildSimBus(simulated, &clock);
    sim::applyMachineSettings(simulated, machine);
    if (!simulated.mouse) machine.mouse = nullptr;
    for (int p = 0; p < 4; ++p)
      if (bus->device(static_cast<sim::Position>(p))) machine.positions[p].route = "simulated";
    std::string list;
    for (int p = 0; p < 4; ++p) {
      if (p) list += ",";
      list += simulated.positions[p].kind == sim::DeviceKind::passthrough ? simulated.positions[p].devicePath : "-";
    }
    passthrough::Placement placement;
    if (!passthrough::placeListed(list, describeKernelDrive, placement, error)) return quit(error);
    if (listed && *listed) lines.push_back("MERIDOX_DRIVES is not used on the simulated PC; its passthrough lines place real drives.");
    attach(placement);
    ports = bus.get();
  } else {
    // MERIDOX_DRIVES: the kernel's drives named there, and no port at all.
    bool drivesListed = listed && *listed;
    std::vector<passthrough::DriveInfo> found;
    passthrough::LegacyChannel channels[2];
    if (!drivesListed) {
      realPorts = std::make_unique<IopermPorts>();
      found = passthrough::findOpticalDrives();
      for (int c = 0; c < 2; ++c) {
        channels[c].claimed = realPorts->channelClaimed(c);
        channels[c].reachable = realPorts->channelUsable(c);
        channels[c].hasDevice =
            !found.empty() && channels[c].reachable && ideChannelHasDevice(*realPorts, ideChannelBases[c]);
      }
    }
    passthrough::ChannelRoutes routes = passthrough::chooseChannelRoutes(drivesListed, found.size(), channels);
    passthrough::Placement placement;
    std::string error;
    if (drivesListed) {
      if (!passthrough::placeListed(listed, describeKernelDrive, placement, error)) return quit(error);
    } else if (routes.passthrough) {
      placement = passthrough::placeFound(passthrough::placeableDrives(found), routes.portChannel);
    }
    for (int c = 0; realPorts && c < 2; ++c) {
      bool held = placement.drives[2 * c] || placement.drives[2 * c + 1];
      const std::string& line = realPorts->channelLine(c);
      if (!line.empty() && passthrough::reportChannelLine(channels[c], held)) lines.push_back(line);
      char route[16];
      std::snprintf(route, sizeof route, "ports 0x%X", ideChannelBases[c]);
      if (routes.portChannel[c] && channels[c].reachable)
        for (int p = 2 * c; p < 2 * c + 2; ++p) machine.positions[p] = {route, true};
    }
    if (!routes.passthrough) {
      ports = realPorts.get();
    } else {
      bus = std::make_unique<sim::SimIdeBus>(&clock);
      attach(placement);
      ports = bus.get();
      if (realPorts)
        routed = std::make_unique<passthrough::RoutedPorts>(routes.portChannel[0] ? static_cast<PortIo*>(realPorts.get()) : bus.get(),
                                                            routes.portChannel[1] ? static_cast<PortIo*>(realPorts.get()) : bus.get(),
                                                            realPorts.get());
      if (routed) ports = routed.get();
    }
  }
  // A drive that stays busy for seconds is waited on without spinning a core.
  static CalmPorts calmPorts(ports, &clock);
  machine.ports = &calmPorts;
  installMachine(&machine);
  // Where each drive is, why a channel is left alone, and a flash that never
  // finished come before the banner.
  for (const std::string& line : history.startupNotices()) lines.push_back(line);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (!text.empty()) dosWriteStdout(text.c_str());
  meridoxMain(argc, argv);
  return exitNothingFlashed;  // meridoxMain never returns
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing reaches the C++ runtime's abort: one line and a status that
  // says what the drives got (atexit puts the terminal back).
  try {
    return runMeridox(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "meridox: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "meridox: an unexpected error\n");
  }
  return driveOutcomes.flashed + driveOutcomes.failed ? exitFailed : exitNothingFlashed;
}
