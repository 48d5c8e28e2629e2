// Checks a machine description and shows the simulated PC it describes,
// with the firmware revision each flashable drive would report now.
//   simcheck demo/run/machine.txt
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "host/ide/machinefile.h"
#include "host/ide/virtualclock.h"
#include "host/stdoutcheck.h"

namespace {

const char usageText[] =
    "Usage: simcheck [--] MACHINE-FILE\n"
    "       simcheck --help | -h\n"
    "\n"
    "Checks a machine description of MERIDOX's simulated PC (MERIDOX_MACHINE)\n"
    "and lists the PC it describes: memory, mouse, and each position's device,\n"
    "with the firmware revision a flashable drive reports now (its flash file's).\n"
    "\n"
    "Exit status:\n"
    "  0  the description is good (or --help)\n"
    "  2  wrong arguments: one line on standard error says which\n"
    "  3  the description is refused: one line on standard error says where and\n"
    "     why (a flash file must be a regular file no larger than its flash);\n"
    "     or the listing could not be written\n";

// "[VENDOR  PRODUCT         REV ]", as the drive reports it.
std::string identityOf(const ide::AtapiDevice& drive) {
  const ide::DeviceIdentity& id = drive.identity();
  return "[" + id.vendor + id.product + id.revision + "]";
}

// One line for wrong arguments, status 2.
int wrongArguments(const char* why) {
  std::fprintf(stderr, "simcheck: %s (simcheck --help shows the usage)\n", why);
  return 2;
}

int check(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usageText, stdout);
    return 0;
  }
  // "--" ends the options: a file may then start with '-'.
  int at = argc > 1 && std::strcmp(argv[1], "--") == 0 ? 2 : 1;
  if (at == 1 && argc > 1 && argv[1][0] == '-' && argv[1][1]) {
    std::string why = std::string("unknown option '") + argv[1] + "'";
    return wrongArguments(why.c_str());
  }
  if (argc <= at) return wrongArguments("no MACHINE-FILE given");
  if (argc > at + 1) return wrongArguments("one MACHINE-FILE only");
  ide::MachineDescription d;
  std::string error;
  if (!ide::loadMachineDescription(argv[at], d, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 3;
  }
  ide::VirtualClock clock;
  auto bus = ide::buildIdeBus(d, &clock);
  if (d.xmsInstalled) std::printf("xms %u KB, ", d.xmsKB);
  else std::printf("no XMS driver, ");
  std::printf("conventional %u KB, mouse %s\n", d.conventionalKB, d.mouse ? "yes" : "no");
  for (int p = 0; p < 4; ++p) {
    const ide::DeviceDescription& described = d.positions[p];
    ide::IdeDevice* device = bus->device(static_cast<ide::Position>(p));
    std::string detail;
    if (described.kind == ide::DeviceKind::passthrough) {
      detail = described.devicePath + " (a drive the kernel owns)";
    } else if (auto* cdrw = dynamic_cast<ide::CdrwDevice*>(device)) {
      const ide::CdrwConfig& c = cdrw->config();
      // The description was refused for a flash file that exists but cannot be read.
      std::error_code ec;
      std::string flash = c.flashPath.empty()                         ? "flash in memory"
                          : !std::filesystem::exists(c.flashPath, ec) ? "no flash file yet: " + c.flashPath
                          : cdrw->flash().empty()                     ? "empty flash file " + c.flashPath
                                                                      : "flash file " + c.flashPath;
      detail = identityOf(*cdrw) + " flash " + std::to_string(c.flashSize) + " bytes, block " +
               std::to_string(c.block) + ", busy " + std::to_string(c.busyMs) + " ms, fault " +
               ide::faultName(c.fault) + ", " + flash;
    } else if (auto* cdrom = dynamic_cast<ide::AtapiDevice*>(device)) {
      detail = identityOf(*cdrom);
    }
    if (detail.empty()) std::printf("%-17s %s\n", ide::positionKeyword(p), ide::kindName(described.kind));
    else std::printf("%-17s %-5s %s\n", ide::positionKeyword(p), ide::kindName(described.kind), detail.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  guardStandardDescriptors();
  int status = 3;
  try {
    status = check(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simcheck: %s\n", e.what());
  }
  return closeStandardOutput("simcheck") ? status : 3;
}
