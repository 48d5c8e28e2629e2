/*
 * Exercises the stick's decisions as plain function calls, with no boot needed: settings text,
 * module choice, menu keys, the verdict on a finished run and the wait for USB drives.
 * applySettingsFile and applyKernelParameters write into one StickSettings, so a later call
 * overrides an earlier one and complaints from both gather in its notes. The USB tests build a
 * small directory tree under /tmp and pass its root as the place to search. A limit of 79
 * characters recurs for notes, menu lines and wait messages, which keeps each on one row of an
 * 80-column screen.
 */
#include "stick/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using Args = std::vector<std::string>;

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(StickSettings, FileCommentsBlanksAndLaterLinesOverride) {
  StickSettings s;
  // Names match in either case and blanks around the equals sign are dropped. A later run line
  // replaces the whole word list, not adding to it, and the last line counts although no newline
  // ends it.
  applySettingsFile(s,
                    "# comment run=NOT.BIN\r\n"
                    "; also a comment\n"
                    "\n"
                    "   run = OLD.BIN /RUN\r\n"
                    "RUN=ROM.BIN   /RUN\r\n"
                    "console=ttyS0\n"
                    "Console=ttyS1");
  EXPECT_EQ(s.run, (Args{"ROM.BIN", "/RUN"}));
  EXPECT_EQ(s.console, "ttyS1");
  EXPECT_TRUE(s.notes.empty());
}

TEST(StickSettings, ShippedDefaultsAndEmptyRunClears) {
  StickSettings s;
  EXPECT_TRUE(s.run.empty());
  EXPECT_EQ(s.console, "tty1");
  // Nothing after the equals sign takes back an earlier value. This differs from run="", which
  // yields a list holding one empty word.
  applySettingsFile(s, "run=ROM.BIN /RUN\nrun=\n");
  EXPECT_TRUE(s.run.empty());
}

TEST(StickSettings, EachBadLineGivesOneNoteAndChangesNothing) {
  const struct {
    const char* line;
    const char* note;
  } cases[] = {
      {"speed=fast", "MERIDOX.CFG line 2: unknown setting \"speed\" (known: run, console); ignored"},
      {"run ROM.BIN", "MERIDOX.CFG line 2: \"run ROM.BIN\" is not a setting (NAME=VALUE); ignored"},
      {"console=ttyS7", "MERIDOX.CFG line 2: console=ttyS7 is not tty1 or ttyS0 to ttyS3; ignored"},
      {"console=", "MERIDOX.CFG line 2: console= is not tty1 or ttyS0 to ttyS3; ignored"},
  };
  for (const auto& c : cases) {
    StickSettings s;
    applySettingsFile(s, std::string("console=ttyS0\n") + c.line + "\n");
    ASSERT_EQ(s.notes.size(), 1u) << c.line;
    EXPECT_EQ(s.notes[0], c.note);
    EXPECT_EQ(s.console, "ttyS0") << c.line;
    EXPECT_TRUE(s.run.empty()) << c.line;
  }
}

TEST(StickSettings, FilesAsPeopleWriteThem) {
  // Quotes around the whole value may wrap several words or one name: "ROM.BIN /RUN" and "-N
  // ROM.BIN" are split, while "MY ROM.BIN" stays whole. Quotes nested inside the outer pair still
  // group, and quotes in the middle of a word join its parts.
  const struct {
    const char* file;
    Args run;
  } cases[] = {
      {"\xEF\xBB\xBFrun=ROM.BIN /RUN\r\n", {"ROM.BIN", "/RUN"}},  // Notepad's byte-order mark
      {"run=\"MY ROM.BIN\" /RUN\n", {"MY ROM.BIN", "/RUN"}},
      {"run='MY ROM.BIN' /run\n", {"MY ROM.BIN", "/run"}},
      {"run=\"ROM.BIN /RUN\"\n", {"ROM.BIN", "/RUN"}},  // the kernel line's form
      {"run=\"-N ROM.BIN\"\n", {"-N", "ROM.BIN"}},
      {"run=\"'MY ROM.BIN' /RUN\"\n", {"MY ROM.BIN", "/RUN"}},
      {"run=\"MY ROM.BIN\"\n", {"MY ROM.BIN"}},  // one file name with a blank
      {"run=MY\" \"ROM.BIN\n", {"MY ROM.BIN"}},
      {"run=\"\"\n", {""}},
  };
  for (const auto& c : cases) {
    StickSettings s;
    applySettingsFile(s, c.file);
    EXPECT_EQ(s.run, c.run) << c.file;
    EXPECT_TRUE(s.notes.empty()) << c.file;
  }
}

TEST(StickSettings, WhatANoteShowsIsEscapedAndShort) {
  StickSettings s;
  std::string comments;
  for (int i = 0; i < 996; ++i) comments += "#\n";
  applySettingsFile(s,
                    "run=\"OPEN.BIN /RUN\n"
                    "\x1b[2J\x07\x9b\n" +
                        std::string(3000, 'x') + "\n" + comments + std::string(200, 'y') + "=1\n");
  applyKernelParameters(s, "meridox." + std::string(200, 'z') + "=1");
  // Three bad lines at the top, the y line and the kernel parameter give one note each; the
  // comment lines give none.
  ASSERT_EQ(s.notes.size(), 5u);
  EXPECT_TRUE(s.run.empty());
  EXPECT_EQ(s.notes[0], "MERIDOX.CFG line 1: run=\"OPEN.BIN /RUN has a quote that is not closed; ignored");
  EXPECT_EQ(s.notes[1], "MERIDOX.CFG line 2: \"\\x1B[2J\\x07\\x9B\" is not a setting (NAME=VALUE); ignored");
  // Fifteen characters are what fits: 21 before them, 3 dots and 40 after make exactly 79.
  EXPECT_EQ(s.notes[2],
            "MERIDOX.CFG line 3: \"" + std::string(15, 'x') + "...\" is not a setting (NAME=VALUE); ignored");
  for (const auto& note : s.notes) {
    EXPECT_LE(note.size(), 79u) << note;
    // Testing both ends rejects bytes from 0x80 up whether char is signed (negative, below 0x20)
    // or unsigned (above 0x7E).
    for (char c : note) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << note;
  }
}

TEST(StickSettings, AFileLargerThan64KBIsRefusedWhole) {
  StickSettings s;
  // The text is 20 bytes over the limit: 19 before the filler and the final newline. The valid run
  // line comes first, so reading just the part that fits would wrongly set it.
  std::string text = "run=ROM.BIN /RUN\n# " + std::string(settingsFileLimit, '#') + "\n";
  applySettingsFile(s, text);
  EXPECT_TRUE(s.run.empty());
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_EQ(s.notes[0], "MERIDOX.CFG is larger than 64 KB, so it cannot be a settings file; ignored");
  StickSettings fits;
  // A file of exactly the limit is accepted. The cut falls inside the comment, leaving the run
  // line intact.
  applySettingsFile(fits, text.substr(0, settingsFileLimit));
  EXPECT_EQ(fits.run, (Args{"ROM.BIN", "/RUN"}));
}

TEST(StickSettings, KernelParametersComeAfterTheFile) {
  StickSettings s;
  applySettingsFile(s, "run=A.BIN /RUN\nconsole=ttyS0\n");
  // Words without the meridox. prefix belong to others and give no note. The file chose ttyS0
  // beforehand, because tty1 is also the default and would otherwise prove nothing.
  applyKernelParameters(s,
                        "BOOT_IMAGE=/vmlinuz quiet meridox.run=\"B.BIN /RUN\" libata.force=max_sec_lba48 "
                        "meridox.console=tty1 meridox.colour=blue");
  EXPECT_EQ(s.run, (Args{"B.BIN", "/RUN"}));
  EXPECT_EQ(s.console, "tty1");
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_EQ(s.notes[0], "kernel line: unknown setting \"colour\" (known: run, console); ignored");
}

TEST(StickKernelLine, WordsAndModuleParameters) {
  // Quotes group blanks and are then removed, also in the middle of a word; the final newline
  // counts as a blank.
  EXPECT_EQ(kernelWords("  a \"b c\"  d=\"e f\"\n"), (Args{"a", "b c", "d=e f"}));
  const char* line = "quiet libata.force=max_sec_lba48 pata-acpi.x=1 usbcore.quirks=\"1:2:u\" sg.a=\"x y\" nodot=1 =.z";
  EXPECT_EQ(moduleParameters(line, "libata"), "force=max_sec_lba48");
  // Dashes and underscores are the same in module names, so pata-acpi.x on the line answers to
  // pata_acpi.
  EXPECT_EQ(moduleParameters(line, "pata_acpi"), "x=1");
  // Unlike kernelWords, this keeps the quotes, so the blank inside the value stays protected when
  // the result is split again.
  EXPECT_EQ(moduleParameters(line, "sg"), "a=\"x y\"");
  EXPECT_EQ(moduleParameters(line, "ahci"), "");
  EXPECT_EQ(moduleName("/lib/modules/pata-acpi.ko"), "pata_acpi");
  EXPECT_EQ(moduleName("libata.ko.xz"), "libata");
}

TEST(StickModules, LegacyChannelDriversOnlyWhenThePortsAreRefused) {
  auto open = modulesToLoad(false);
  auto locked = modulesToLoad(true);
  for (const char* m : {"usbhid", "hid_generic", "xhci_pci", "usb_storage", "uas", "vfat", "ahci", "sr_mod", "sg"}) {
    EXPECT_TRUE(has(open, m)) << m;
    EXPECT_TRUE(has(locked, m)) << m;
  }
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  for (const auto& m : open) EXPECT_FALSE(m == "ata_piix" || m == "ata_generic" || m.rfind("pata_", 0) == 0) << m;
  EXPECT_TRUE(has(locked, "ata_piix"));
  EXPECT_TRUE(has(locked, "pata_via"));
  // The refused-ports list is the full one, so a module added for that case has to appear in
  // allModules too, in the same order.
  EXPECT_EQ(allModules(), locked);
}

TEST(StickMenu, OneKeyActsWithoutEnter) {
  const struct {
    char key;
    MenuChoice choice;
  } cases[] = {{'\r', MenuChoice::Again},  {'\n', MenuChoice::Again},   {'r', MenuChoice::Restart},
               {'R', MenuChoice::Restart}, {'p', MenuChoice::PowerOff}, {'P', MenuChoice::PowerOff},
               {'\x1b', MenuChoice::None}, {'q', MenuChoice::None},     {' ', MenuChoice::None}};
  // Escape maps to None, so the first byte an arrow key sends does nothing. The key is printed as
  // a number because several are control characters.
  for (const auto& c : cases) EXPECT_EQ(menuChoice(c.key), c.choice) << int(c.key);
  for (bool flashed : {false, true}) {
    std::string text = menuText(flashed);
    for (const char* label : {"Enter = MERIDOX again", "R = restart the PC", "P = power off"})
      EXPECT_NE(text.find(label), std::string::npos) << label;
    // Comparing with flashed checks both directions: the hint must be there after a flash and
    // absent otherwise.
    EXPECT_EQ(text.find("new firmware after a restart: press R") != std::string::npos, flashed);
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) EXPECT_LE(end - at, 79u);
  }
}

// The menus end with status 1 whatever they flashed: what the run appended
// to the history tells whether a drive waits for the restart.
TEST(StickMenu, TheRestartIsAskedForOnlyAfterADownloadEndedOk) {
  // Everything of a history line up to its last separator; each case appends the outcome as the
  // final field.
  const std::string head =
      "2027-01-04T10:00:00Z | boot b | pc ? | attempt a-1 | Primary   Master | ports 0x1F0 | "
      "TALVERO CRW-4816A       1.00 | ROM.BIN | 524288 bytes | sha256 ? | new revision 1.10 | ";
  // Only a final field that is exactly OK counts. FILE.OK merely ends in those letters, and a
  // STARTED line with no OK after it means the run was cut short.
  const struct {
    std::string appended;
    bool flashed;
  } cases[] = {
      {"", false},                                     // the menus, nothing flashed
      {head + "STARTED\n", false},                     // cut short
      {head + "STARTED\n" + head + "OK\n", true},      // flashed
      {head + "STARTED\r\n" + head + "OK\r\n", true},  // CR LF
      {head + "FAIL or FLASH-ROM Not Support [51][03]\n", false},
      {head + "CONFIRMED\n" + head + "NOT TAKEN\n", false},  // only what the start-up found
      {head + "OK", true},                                   // the last line without its end
      {"x | FILE.OK\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(flashedOk(c.appended), c.flashed) << c.appended;
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A stand-in sysfs: USB interfaces as links under bus/usb/devices, as the kernel has them.
struct UsbTree {
  UsbTree() {
    // mkdtemp overwrites the X characters in place, so the name must be a writable array and not a
    // string literal.
    char name[] = "/tmp/stick-usb-XXXXXX";
    root = mkdtemp(name);
  }
  // remove_all deletes symbolic links without following them, so the loop one test builds is
  // harmless here.
  ~UsbTree() { fs::remove_all(root); }
  // For "2-1:1.0" the directory is 2-1/2-1:1.0 below the controller, with a link of the same name
  // under bus/usb/devices. Returns the real directory, so callers can hang SCSI hosts below it.
  // Call it once per name: creating the link a second time throws.
  fs::path interface(const std::string& name, const std::string& cls) {
    std::string device = name.substr(0, name.find(':'));
    fs::path dir = root / "devices/pci0000:00/0000:00:04.0" / device / name;
    fs::create_directories(dir);
    std::ofstream(dir / "bInterfaceClass") << cls << "\n";
    fs::create_directories(root / "bus/usb/devices");
    fs::create_symlink(dir, root / "bus/usb/devices" / name);
    return dir;
  }
  fs::path root;
};

TEST(StickUsbWait, StorageInterfacesWithoutAnSgDriveAreWaitedFor) {
  UsbTree sys;
  // Scanned: its SCSI device has its sg node.
  fs::create_directories(sys.interface("3-1:1.0", "08") / "host2/target2:0:0/2:0:0:0/scsi_generic/sg1");
  // Found but not scanned yet (delay_use): a host, no device.
  fs::create_directories(sys.interface("2-1:1.0", "08") / "host3/scsi_host/host3");
  // A device without its sg node yet.
  fs::create_directories(sys.interface("2-3:1.0", "08") / "host4/target4:0:0/4:0:0:0/block");
  // Not storage: a keyboard, and the link loop sysfs has (never followed).
  fs::path hid = sys.interface("2-2:1.0", "03");
  // This interface has no host of its own. Following the link would reach sg1 of 3-1 and wrongly
  // drop 1-1:1.0 from the result.
  fs::create_symlink(sys.root / "devices", sys.interface("1-1:1.0", "08") / "subsystem");
  // The names are expected in sorted order, although the tree was made in another.
  EXPECT_EQ(usbStorageWithoutDrives(sys.root.string()), (std::vector<std::string>{"1-1:1.0", "2-1:1.0", "2-3:1.0"}));
  // The sg node now turns up below host3, so 2-1:1.0 leaves the list. The path is spelled out
  // because interface() has already made this link.
  fs::create_directories(sys.root /
                         "devices/pci0000:00/0000:00:04.0/2-1/2-1:1.0/host3/target3:0:0/3:0:0:0/scsi_generic/sg2");
  EXPECT_EQ(usbStorageWithoutDrives(sys.root.string()), (std::vector<std::string>{"1-1:1.0", "2-3:1.0"}));
  EXPECT_TRUE(usbStorageWithoutDrives((sys.root / "none").string()).empty());
}

TEST(StickUsbWait, LinesNameTheFirstDeviceAndFitOneLine) {
  std::vector<std::string> one{"2-1:1.0"}, many{"10-1.2.3.4:1.0", "2-1:1.0", "3-1:1.1"};
  EXPECT_EQ(usbWaitLine(one), "MERIDOX stick: waiting for USB drives (usb 2-1)...");
  // The interface part after the colon is cut off, and the count leaves out the device named:
  // three entries give "and 2 more".
  EXPECT_EQ(usbGiveUpLine(many, 5), "MERIDOX stick: usb 10-1.2.3.4 and 2 more: no drive after 5 s; going on.");
  // The deepest port path USB has, and more devices than a PC takes.
  std::vector<std::string> longest(120, "10-1.2.3.4.5.6.7:1.0");
  // The give-up line reaches exactly 79 here, with a 16-character port path and "119 more"; a
  // two-digit number of seconds would make it 80.
  for (const std::string& line : {usbWaitLine(longest), usbGiveUpLine(longest, 5)}) EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
