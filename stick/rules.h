// The boot stick's decisions, apart from the system calls that carry them
// out (init.cpp), so the host can test them: settings from MERIDOX.CFG and
// the kernel command line, the modules to load, the end menu's keys.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct StickSettings {
  std::vector<std::string> run;    // meridox's arguments at boot; empty: none
  std::string console = "tty1";    // tty1 or ttyS0..ttyS3
  std::vector<std::string> notes;  // one line per setting that was not taken
};

// One "NAME=VALUE" of MERIDOX.CFG or of the kernel line (without "meridox.").
// where names the place for a note ("MERIDOX.CFG line 3"). run's value is
// split into words as a shell would, quotes grouping and removed once
// (run="MY ROM.BIN" /RUN); a value wholly in double quotes whose words end
// in /RUN or start with -N is the kernel line's form and loses them first
// (run="ROM.BIN /RUN"). Text from the file shown in a note has its control
// bytes escaped and is cut short.
void applySetting(StickSettings& settings, const std::string& text, const std::string& where);
// The largest MERIDOX.CFG taken; a larger one is refused with a note.
constexpr size_t settingsFileLimit = 64 * 1024;
// Every line of MERIDOX.CFG, after a UTF-8 byte-order mark: blank lines and
// lines starting with # or ; are comments; a later line overrides an earlier
// one.
void applySettingsFile(StickSettings& settings, const std::string& text);
// The kernel line's "meridox.NAME=VALUE" parameters, after the file.
void applyKernelParameters(StickSettings& settings, const std::string& cmdline);

// The kernel line split as the kernel splits it: blanks separate, double
// quotes group (and are dropped).
std::vector<std::string> kernelWords(const std::string& cmdline);
// "libata.force=max_sec_lba48 ..." gives "force=max_sec_lba48" for libata:
// what modprobe would hand a module from the kernel line. '-' and '_' match.
std::string moduleParameters(const std::string& cmdline, const std::string& module);
// The module name of a .ko path ("/lib/modules/pata-acpi.ko" is pata_acpi).
std::string moduleName(const std::string& path);

// Drivers the init loads, in order. When the kernel refuses programs the IDE
// ports (Secure Boot's lockdown), the legacy channels' drivers come too, so
// those drives are reached through passthrough; otherwise no driver may claim
// the channels MERIDOX drives through its ports.
std::vector<std::string> modulesToLoad(bool portsRefused);
// Every module modulesToLoad may name: what the stick must carry.
std::vector<std::string> allModules();

// The USB storage interfaces (class 08, "2-1:1.0") under sysRoot/bus/usb/devices
// none of whose SCSI devices has appeared with its sg node yet: usb-storage
// scans a device only delay_use seconds after it found it, so the stick's
// own partition may be there well before the other USB drives.
std::vector<std::string> usbStorageWithoutDrives(const std::string& sysRoot);
// The line while MERIDOX waits for them, and the line when the wait ends
// without them; each fits one 80-column line.
std::string usbWaitLine(const std::vector<std::string>& pending);
std::string usbGiveUpLine(const std::vector<std::string>& pending, int seconds);

enum class MenuChoice { None, Again, Restart, PowerOff };
// The end menu acts on one key, without Enter.
MenuChoice menuChoice(char key);
// Whether the flash history's lines that a run appended hold a download
// that ended OK (a drive that needs the restart to run its new firmware).
bool flashedOk(const std::string& appendedHistory);
// The menu after a MERIDOX run; flashed (flashedOk): the restart is needed.
std::string menuText(bool flashed);
