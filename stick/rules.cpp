/*
 * Turns settings text, the kernel line, key presses and sysfs entries into the boot stick's
 * decisions and messages. Both settings sources end in applySetting, which either changes the
 * StickSettings or adds a note, so the source applied last wins. kernelWords splits the kernel
 * line for settings and module parameters alike. The USB scan reads the tree under the root it is
 * given and returns the pending names from which the wait messages are built. No state is kept
 * between calls; the caller holds all of it.
 */
#include "stick/rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string lower(std::string s) {
  // Passing a negative char to tolower is undefined, hence the cast for bytes above 0x7F.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string underscores(std::string s) {
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

bool validConsole(const std::string& v) {
  // init.cpp appends this name to "/dev/", so the match is exact and case-sensitive, with a single
  // digit after ttyS.
  return v == "tty1" || (v.size() == 5 && v.compare(0, 4, "ttyS") == 0 && v[4] >= '0' && v[4] <= '3');
}

// Input (keyboards), the stick itself (USB hosts, storage, FAT), SATA, the
// optical drives. atkbd and i8042 are built into Debian's kernel.
const char* const alwaysModules[] = {"xhci_pci",    "ehci_pci",    "ohci_pci", "uhci_hcd", "usbhid",
                                     "hid_generic", "usb_storage", "uas",      "sd_mod",   "vfat",
                                     "nls_cp437",   "nls_ascii",   "ahci",     "sr_mod",   "sg"};
// The legacy channels' drivers: Intel, VIA, AMD and nVidia, SiS, ATI,
// JMicron, Marvell, ServerWorks, and the generic ones last.
const char* const legacyChannelModules[] = {"ata_piix",     "pata_oldpiix",     "pata_sch",    "pata_via",
                                            "pata_amd",     "pata_sis",         "pata_atiixp", "pata_jmicron",
                                            "pata_marvell", "pata_serverworks", "ata_generic"};

}  // namespace

namespace {

// text as a note may show it: control and non-ASCII bytes escaped (a
// serial terminal would act on them), cut to room characters.
std::string shownInNote(const std::string& text, size_t room) {
  std::string shown;
  for (unsigned char c : text) {
    char piece[8];
    if (c >= 0x20 && c < 0x7F) std::snprintf(piece, sizeof piece, "%c", c);
    else std::snprintf(piece, sizeof piece, "\\x%02X", c);
    // A piece has at most 4 characters, so on overflow shown already holds at least room - 3, and
    // the result is exactly room long: with room 15, 12 characters and the dots.
    if (shown.size() + std::strlen(piece) > room) return shown.substr(0, room > 3 ? room - 3 : 0) + "...";
    shown += piece;
  }
  return shown;
}

// A note fits one 80-column line: what it echoes gets the room left.
void addNote(StickSettings& settings, const std::string& before, const std::string& echoed, const std::string& after) {
  const size_t line = 79;
  size_t fixed = before.size() + after.size();
  settings.notes.push_back(before + shownInNote(echoed, fixed + 4 < line ? line - fixed : 4) + after);
}

// Returns false when a quote is left open; words has been filled by then all the same, so use it
// only on true.
bool runWords(const std::string& value, std::vector<std::string>& words) {
  std::string text = value;
  // The kernel line's form, run="ROM.BIN /RUN": the whole value in quotes,
  // holding meridox's arguments rather than one file name with blanks.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"' && text.find('"', 1) == text.size() - 1) {
    std::vector<std::string> inner;
    std::string unwrapped = text.substr(1, text.size() - 2);
    // The unwrapped text holds no double quote, so this recursion goes one level deep. "ROM.BIN
    // /RUN" splits into two words ending in /RUN and loses its quotes; "MY ROM.BIN" meets neither
    // test and stays one word. The size test also keeps back() and front() off an empty vector.
    if (runWords(unwrapped, inner) && inner.size() > 1 &&
        (lower(inner.back()) == "/run" || lower(inner.front()) == "-n"))
      text = unwrapped;
  }
  words.clear();
  std::string word;
  char quote = 0;
  // Tells a started word from none: a quoted empty string yields an empty word, while repeated
  // blanks yield nothing.
  bool any = false;
  for (char c : text) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      any = true;
    } else if (c == ' ' || c == '\t') {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return quote == 0;
}

}  // namespace

void applySetting(StickSettings& settings, const std::string& text, const std::string& where) {
  // Only the first = separates; later ones belong to the value.
  size_t eq = text.find('=');
  if (eq == std::string::npos) {
    addNote(settings, where + ": \"", trim(text), "\" is not a setting (NAME=VALUE); ignored");
    return;
  }
  std::string name = lower(trim(text.substr(0, eq)));
  std::string value = trim(text.substr(eq + 1));
  if (name == "run") {
    std::vector<std::string> args;
    // Replaces the whole argument list, so an empty run= clears what an earlier line set.
    if (runWords(value, args)) settings.run = args;
    else addNote(settings, where + ": run=", value, " has a quote that is not closed; ignored");
  } else if (name == "console") {
    if (validConsole(value)) settings.console = value;
    else addNote(settings, where + ": console=", value, " is not tty1 or ttyS0 to ttyS3; ignored");
  } else {
    addNote(settings, where + ": unknown setting \"", name, "\" (known: run, console); ignored");
  }
}

void applySettingsFile(StickSettings& settings, const std::string& text) {
  // readFile in init.cpp reads past its limit when the file is longer, so a file it cut short is
  // still recognised here.
  if (text.size() > settingsFileLimit) {
    settings.notes.push_back("MERIDOX.CFG is larger than 64 KB, so it cannot be a settings file; ignored");
    return;
  }
  // Notepad's "UTF-8 with BOM" starts the file with a byte-order mark.
  const std::string mark = "\xEF\xBB\xBF";
  std::istringstream lines(text.compare(0, mark.size(), mark) == 0 ? text.substr(mark.size()) : text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    // Counted before comments and blanks are skipped, so notes give the line number an editor
    // shows.
    ++number;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    applySetting(settings, t, "MERIDOX.CFG line " + std::to_string(number));
  }
}

std::vector<std::string> kernelWords(const std::string& cmdline) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : cmdline) {
    // Quotes may open inside a word: meridox.run="A.BIN /RUN" becomes the single word
    // meridox.run=A.BIN /RUN, which runWords later splits in two. An unclosed quote extends the
    // word to the end of the line.
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

void applyKernelParameters(StickSettings& settings, const std::string& cmdline) {
  const std::string prefix = "meridox.";
  for (const auto& w : kernelWords(cmdline))
    if (w.compare(0, prefix.size(), prefix) == 0) applySetting(settings, w.substr(prefix.size()), "kernel line");
}

std::string moduleParameters(const std::string& cmdline, const std::string& module) {
  std::string parameters;
  std::string want = underscores(module) + ".";
  for (const auto& w : kernelWords(cmdline)) {
    size_t dot = w.find('.');
    size_t eq = w.find('=');
    // The dot must come before any =, or a dot inside a value, as in root=a.b, would pass for a
    // module prefix.
    if (dot == std::string::npos || (eq != std::string::npos && eq < dot)) continue;
    if (underscores(w.substr(0, dot + 1)) != want) continue;
    std::string p = w.substr(dot + 1);
    // A value with blanks needs its quotes again.
    size_t peq = p.find('=');
    // kernelWords dropped them: the word m.opt=a b is handed on as opt="a b".
    if (peq != std::string::npos && p.find(' ') != std::string::npos)
      p = p.substr(0, peq + 1) + "\"" + p.substr(peq + 1) + "\"";
    parameters += (parameters.empty() ? "" : " ") + p;
  }
  return parameters;
}

std::string moduleName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Cutting at the first .ko also drops a compression suffix: vfat.ko.xz gives vfat.
  size_t ko = base.find(".ko");
  if (ko != std::string::npos) base.resize(ko);
  return underscores(base);
}

std::vector<std::string> modulesToLoad(bool portsRefused) {
  std::vector<std::string> names(std::begin(alwaysModules), std::end(alwaysModules));
  if (portsRefused) names.insert(names.end(), std::begin(legacyChannelModules), std::end(legacyChannelModules));
  return names;
}

// The refused case is the other list plus the legacy drivers, so it covers both.
std::vector<std::string> allModules() { return modulesToLoad(true); }

MenuChoice menuChoice(char key) {
  switch (key) {
    case '\r':
    // openKeys turns off ICRNL, so a carriage return arrives untranslated; both line-end
    // characters are accepted.
    case '\n':
      return MenuChoice::Again;
    case 'r':
    case 'R':
      return MenuChoice::Restart;
    case 'p':
    case 'P':
      return MenuChoice::PowerOff;
    default:
      // endMenu keeps waiting on this value.
      return MenuChoice::None;
  }
}

bool flashedOk(const std::string& appendedHistory) {
  // An attempt's outcome is its line's last field; a confirmation's is CONFIRMED.
  std::istringstream lines(appendedHistory);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The separator is part of the match: a line ending in " | NOT OK" has "OT OK" as its last
    // five characters and does not count.
    if (line.size() > 5 && line.compare(line.size() - 5, 5, " | OK") == 0) return true;
  }
  return false;
}

std::string menuText(bool flashed) {
  std::string text = "\n  MERIDOX has ended.\n\n";
  if (flashed) text += "  The flashed drives run their new firmware after a restart: press R.\n\n";
  return text + "  Enter = MERIDOX again    R = restart the PC    P = power off\n";
}

namespace {

namespace fs = std::filesystem;

// A file that cannot be read gives an empty string, which matches no interface class.
std::string firstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return trim(line);
}

bool isHctl(const std::string& name) {
  unsigned h, c, t, l;
  char end;
  // The trailing %c converts only if something follows the fourth number: "6:0:0:0" returns 4,
  // "6:0:0:0x" returns 5 and "target6:0:0" returns 0.
  return std::sscanf(name.c_str(), "%u:%u:%u:%u%c", &h, &c, &t, &l, &end) == 4;
}

// interface/hostN/targetN:C:T/N:C:T:L/scsi_generic: links are not followed.
bool hasScsiDrive(const fs::path& interface) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(interface, ec), end; !ec && it != end; it.increment(ec)) {
    // Depth 0 is hostN, 1 the target and 2 the H:C:T:L entry, which is examined but not entered.
    if (it.depth() >= 2) it.disable_recursion_pending();
    if (isHctl(it->path().filename().string()) && fs::is_directory(it->path() / "scsi_generic", ec)) return true;
  }
  return false;
}

// "2-1:1.0" as the kernel's messages name the device: "usb 2-1".
std::string deviceName(const std::string& interface) { return "usb " + interface.substr(0, interface.find(':')); }

// At most 32 characters: a port path deeper than USB's 7 tiers is cut.
std::string named(const std::vector<std::string>& pending) {
  // 20 characters, " and ", a two-digit count and " more" make 32. pending must not be empty,
  // because front() is read.
  std::string text = deviceName(pending.front()).substr(0, 20);
  if (pending.size() > 1) text += " and " + std::to_string(pending.size() - 1) + " more";
  return text;
}

}  // namespace

std::vector<std::string> usbStorageWithoutDrives(const std::string& sysRoot) {
  std::vector<std::string> pending;
  std::error_code ec;
  // If the directory cannot be opened, the loop has no entries and nothing counts as pending.
  for (const auto& e : fs::directory_iterator(fs::path(sysRoot) / "bus/usb/devices", ec)) {
    std::string name = e.path().filename().string();
    // Devices such as "2-1" are listed here too; only interface names carry a colon.
    if (name.find(':') == std::string::npos || firstLine(e.path() / "bInterfaceClass") != "08") continue;
    fs::path interface = fs::canonical(e.path(), ec);
    // An interface whose path cannot be resolved counts as pending; waitForUsbDrives scans again
    // every tenth of a second.
    if (ec || !hasScsiDrive(interface)) pending.push_back(name);
  }
  // Directory order is unspecified; sorting makes the name the messages show predictable.
  std::sort(pending.begin(), pending.end());
  return pending;
}

std::string usbWaitLine(const std::vector<std::string>& pending) {
  return "MERIDOX stick: waiting for USB drives (" + named(pending) + ")...";
}

std::string usbGiveUpLine(const std::vector<std::string>& pending, int seconds) {
  return "MERIDOX stick: " + named(pending) + ": no drive after " + std::to_string(seconds) + " s; going on.";
}
