// usbdrive: the drives of a machine description as USB mass-storage drives
// of this PC's own kernel, through the USB gadget framework (a UDC such as
// dummy_hcd). The kernel's host side (usb-storage, sr, sg) then sees them as
// it sees a drive in a USB enclosure, so MERIDOX's passthrough path meets the
// kernel's real stack. A test drive: not installed with the program.
//   usbdrive [--udc NAME] [--log FILE] MACHINE-FILE
// Prints "READY N" once bound; serves until SIGTERM or SIGINT.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/files.h"
#include "host/ide/machinefile.h"
#include "host/stdoutcheck.h"
#include "usbdrive/gadget.h"
#include "usbdrive/simtarget.h"

namespace {

const char usageLine[] = "usage: usbdrive [--udc NAME] [--log FILE] MACHINE-FILE\n";

// why: what was wrong, named before the usage line.
int usage(const std::string& why) {
  std::fprintf(stderr, "usbdrive: %s\n%s", why.c_str(), usageLine);
  return 1;
}

int failWith(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string udcName, logPath, machinePath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--udc" || arg == "--log") && i + 1 < argc) (arg == "--udc" ? udcName : logPath) = argv[++i];
    else if (arg == "--help" || arg == "-h") {
      std::fputs(usageLine, stdout);
      return closeStandardOutput("usbdrive") ? 0 : 1;
    } else if ((arg == "--udc" || arg == "--log")) return usage(arg + " needs a value");
    else if (!arg.empty() && arg[0] != '-' && machinePath.empty()) machinePath = arg;
    else return usage(arg[0] == '-' ? "unknown option '" + arg + "'" : "one machine file only, not also '" + arg + "'");
  }
  if (machinePath.empty()) return usage("no machine file");

  ide::MachineDescription description;
  std::string problem;
  if (!ide::loadMachineDescription(machinePath, description, problem)) return failWith("usbdrive: " + problem);
  static RealClock clock;
  std::vector<std::unique_ptr<ide::IdeDevice>> devices;
  std::vector<std::unique_ptr<usbdrive::SimDriveTarget>> targets;
  std::vector<usbdrive::ServedDrive> drives;
  // The guest's own boot: a flash takes from its next boot on, as on a PC.
  std::string boot = description.bootId.empty() ? host::bootIdentity() : description.bootId;
  // One flash file, one drive: the lock a simulated PC's MERIDOX takes too.
  std::vector<std::unique_ptr<host::HeldLock>> locks;
  for (int p = 0; p < 4; ++p) {
    ide::DeviceDescription& d = description.positions[p];
    d.config.boot = boot;
    if (d.kind == ide::DeviceKind::cdrw && !d.config.flashPath.empty()) {
      int handle = -1;
      std::string lockPath = d.config.flashPath + ".lock", holder;
      host::Locked got = host::takeLock(lockPath, "usbdrive", handle, holder, problem);
      if (got == host::Locked::heldElsewhere)
        return failWith("usbdrive: flash file " + d.config.flashPath + " is in use by " +
                        (holder.empty() ? std::string("another program") : holder) + " (" + lockPath + ")");
      if (got == host::Locked::taken) locks.push_back(std::make_unique<host::HeldLock>(handle));
    }
    if (d.kind == ide::DeviceKind::cdrw) devices.push_back(std::make_unique<ide::CdrwDevice>(&clock, d.config));
    else if (d.kind == ide::DeviceKind::cdrom)
      devices.push_back(std::make_unique<ide::AtapiDevice>(&clock, d.config.identity));
    else continue;
    targets.push_back(std::make_unique<usbdrive::SimDriveTarget>(*devices.back(), clock));
    drives.push_back({ide::positionKeyword(p), targets.back().get()});
  }
  if (drives.empty()) return failWith("usbdrive: " + machinePath + " holds no cdrom or cdrw drive to serve");

  // Only the main thread takes the stop signals; the threads inherit the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  std::string configRoot, udc;
  bool configfsMounted = false;
  if (!usbdrive::gadgetConfigRoot(configRoot, configfsMounted, problem)) return failWith(problem);
  // From here every way out unmounts what was mounted, and a log file that
  // was not there before stays only once the gadget has started.
  auto fail = [&](const std::string& line, bool logCreated) {
    usbdrive::releaseConfigRoot(configRoot, configfsMounted);
    if (logCreated) unlink(logPath.c_str());
    return failWith(line);
  };
  usbdrive::removeStaleGadgets(configRoot);
  if (!usbdrive::chooseUdc(configRoot, udcName, udc, problem)) return fail(problem, false);
  bool logCreated = !logPath.empty() && access(logPath.c_str(), F_OK) != 0;
  usbdrive::CommandLog log;
  if (!log.open(logPath, problem)) return fail(problem, false);
  usbdrive::Gadget gadget(configRoot, drives, log);
  if (!gadget.start(udc, problem)) {
    gadget.stop();
    return fail(problem, logCreated);
  }
  std::printf("READY %zu\n", drives.size());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stops, &signal);
  gadget.stop();
  usbdrive::releaseConfigRoot(configRoot, configfsMounted);
  return 0;
}
