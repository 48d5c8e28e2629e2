/*
 * Feeds machine descriptions, as text and as files, to the parser and checks the result: a filled
 * MachineDescription, or one error line that names the file, the line and the problem. Accepted
 * descriptions are also followed further, into the settings of a Machine and the devices on the
 * bus. The table of device keys is compared with the documentation page and with what the parser
 * really accepts. Tests that need real files make them in a temporary folder; the others parse
 * strings with an invented folder and file name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "host/ide/bus.h"
#include "host/ide/machinefile.h"
#include "host/ide/virtualclock.h"
#include "support/testplatform.h"

namespace {

// One description that uses each PC setting and each simulated device kind, with comments, quotes
// and extra blanks between the words.
TEST(MachineFile, GoodDescription) {
  const char* text = R"(# the demo PC
xms 8192            # KB
conventional 512
mouse no
boot ID 2027-01-04-morning
pc "ACME Box 9"
primary-master   cdrw  vendor="TALVERO " product="CRW-4816A" revision="1.00" flash=pm.flash busy=10 block=4096
primary-slave    empty
secondary-master cdrom vendor="OTHER CO" product="DVD #16X" revision="2.1"
secondary-slave  disk
)";
  ide::MachineDescription d;
  std::string error;
  // The second argument is the folder that relative flash paths start from, the third the name
  // shown in error lines. Neither has to exist for this text.
  ASSERT_TRUE(ide::parseMachineDescription(text, "/base/dir", "m.txt", d, error)) << error;
  EXPECT_TRUE(d.xmsInstalled);
  EXPECT_EQ(d.xmsKB, 8192u);
  EXPECT_EQ(d.conventionalKB, 512u);
  EXPECT_FALSE(d.mouse);
  const auto& pm = d.positions[ide::primaryMaster];
  EXPECT_EQ(pm.kind, ide::DeviceKind::cdrw);
  // Names are padded with blanks to their INQUIRY width: nine characters of product become 16, and
  // the revision 2.1 further down becomes "2.1 ".
  EXPECT_EQ(pm.config.identity.product, "CRW-4816A       ");
  EXPECT_EQ(pm.config.identity.revision, "1.00");
  EXPECT_EQ(pm.config.flashPath, "/base/dir/pm.flash");
  // The line gives no flash-size, so this is the default of 512 KB.
  EXPECT_EQ(pm.config.flashSize, 524288u);
  EXPECT_EQ(pm.config.block, 4096u);
  EXPECT_EQ(pm.config.busyMs, 10u);
  EXPECT_EQ(pm.config.fault, ide::CdrwFault::none);
  EXPECT_EQ(d.positions[ide::primarySlave].kind, ide::DeviceKind::empty);
  const auto& sm = d.positions[ide::secondaryMaster];
  EXPECT_EQ(sm.kind, ide::DeviceKind::cdrom);
  EXPECT_EQ(sm.config.identity.vendor, "OTHER CO");
  EXPECT_EQ(sm.config.identity.product, "DVD #16X        ");  // '#' inside quotes is no comment
  EXPECT_EQ(sm.config.identity.revision, "2.1 ");
  EXPECT_EQ(d.positions[ide::secondarySlave].kind, ide::DeviceKind::disk);

  // The PC's own settings take a second step, from the description into the Machine that the
  // simulated program sees.
  Machine machine;
  ide::applyMachineSettings(d, machine);
  EXPECT_TRUE(machine.xms.installed);
  EXPECT_EQ(machine.xms.freeKB, 8192u);
  EXPECT_EQ(machine.conventionalKB, 512u);
  EXPECT_EQ(machine.bootId, "2027-01-04-morning");
  EXPECT_EQ(machine.pcName, "ACME Box 9");
}

// What a short description leaves out: 600 KB of conventional memory, a mouse, empty positions,
// the default writer's identity and the PC name "simulated".
TEST(MachineFile, DefaultsAndNoXms) {
  ide::MachineDescription d;
  std::string error;
  ASSERT_TRUE(ide::parseMachineDescription("xms none\nsecondary-slave cdrw fault=odd-blocks flash=/abs/f\n", "base",
                                           "m", d, error));
  EXPECT_FALSE(d.xmsInstalled);
  EXPECT_EQ(d.conventionalKB, 600u);
  EXPECT_TRUE(d.mouse);
  EXPECT_EQ(d.positions[0].kind, ide::DeviceKind::empty);
  const auto& ss = d.positions[ide::secondarySlave].config;
  EXPECT_EQ(ss.identity.vendor, "TALVERO ");
  EXPECT_EQ(ss.fault, ide::CdrwFault::oddBlocks);
  // An absolute flash path stays as it is and is not joined to the folder "base".
  EXPECT_EQ(ss.flashPath, "/abs/f");
  Machine machine;
  ide::applyMachineSettings(d, machine);
  EXPECT_FALSE(machine.xms.installed);
  // No boot ID: each run is a boot of its own.
  Machine again;
  // The same description applied twice gives two different boot IDs, so two runs without an ID are
  // never taken for the same boot.
  ide::applyMachineSettings(d, again);
  EXPECT_FALSE(machine.bootId.empty());
  EXPECT_NE(machine.bootId, again.bootId);
  EXPECT_EQ(machine.pcName, "simulated");
}

TEST(MachineFile, BadLinesNameFileLineAndProblem) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"mouse yes\n\nprimary-master cdrx\n", "m.txt:3: unknown device kind 'cdrx'"},
      {"xms lots\n", "m.txt:1: xms must be a number of KB or none, not 'lots'"},
      {"xms\n", "m.txt:1: xms takes one value"},
      {"boot ID\n", "m.txt:1: boot takes ID and one value: boot ID VALUE"},
      {"boot id x\n", "m.txt:1: boot takes ID and one value: boot ID VALUE"},
      {"boot ID a\nboot ID b\n", "m.txt:2: boot given twice (first on line 1)"},
      {"pc\n", "m.txt:1: pc takes one name: pc NAME (quoted with blanks)"},
      {"pc two words\n", "m.txt:1: pc takes one name: pc NAME (quoted with blanks)"},
      {"xms 1 2\n", "m.txt:1: xms takes one value"},
      {"conventional 700\n", "m.txt:1: conventional must be a number of KB from 0 to 640, not '700'"},
      {"mouse maybe\n", "m.txt:1: mouse must be yes or no, not 'maybe'"},
      {"keyboard us\n", "m.txt:1: unknown setting 'keyboard'"},
      {"primary-master\n", "m.txt:1: missing device kind for primary-master"},
      {"primary-master cdrw\n# again\nprimary-master empty\n", "m.txt:3: primary-master given twice (first on line 1)"},
      {"primary-master cdrw vendor=\"TALVERO  \"\n", "m.txt:1: vendor \"TALVERO  \" is longer than 8 bytes"},
      {"primary-master cdrw product=\"CRW-4816A        \"\n",
       "m.txt:1: product \"CRW-4816A        \" is longer than 16 bytes"},
      {"primary-master cdrom revision=1.000\n", "m.txt:1: revision \"1.000\" is longer than 4 bytes"},
      {"primary-master cdrw vendor=\"TALVERO \n", "m.txt:1: unterminated quote"},
      {"primary-master cdrw TALVERO\n", "m.txt:1: expected key=value, found 'TALVERO'"},
      {"primary-master cdrom flash=x\n", "m.txt:1: unknown setting 'flash' for cdrom"},
      {"primary-master disk vendor=X\n", "m.txt:1: unknown setting 'vendor' for disk"},
      {"primary-master cdrw colour=red\n", "m.txt:1: unknown setting 'colour' for cdrw"},
      {"primary-master cdrw block=1 block=2\n", "m.txt:1: block given twice"},
      {"primary-master cdrw block=70000\n", "m.txt:1: block must be a number of bytes from 1 to 65535, not '70000'"},
      {"primary-master cdrw flash-size=12\n",
       "m.txt:1: flash-size must be a number of bytes from 48 to 16777216, not '12'"},
      {"primary-master cdrw busy=-1\n", "m.txt:1: busy must be a number of milliseconds from 0 to 600000, not '-1'"},
      {"primary-master cdrw fault=flaky\n",
       "m.txt:1: fault must be none, refuse, silent, stuck-busy, odd-blocks or over-ask, not 'flaky'"},
      {"primary-master cdrw takes=later\n", "m.txt:1: takes must be restart or never, not 'later'"},
      {"primary-master cdrw flash=\n", "m.txt:1: flash needs a file name"},
      {"primary-master cdrw flash=a.bin\nsecondary-master cdrw flash=./a.bin\n",
       "m.txt:2: flash file already used by primary-master"},
  };
  for (const Case& c : cases) {
    ide::MachineDescription d;
    // A value that is neither the default 600 nor in any of the texts, so it survives only if a
    // failed parse writes nothing to the output.
    d.conventionalKB = 123;
    std::string error;
    EXPECT_FALSE(ide::parseMachineDescription(c.text, "dir", "m.txt", d, error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
    EXPECT_EQ(d.conventionalKB, 123u) << "a failed parse leaves the output alone";
  }
}

TEST(MachineFile, LoadResolvesPathsInTheFilesFolder) {
  TempDir dir;
  // The description sits in a subfolder, so its relative flash path must resolve to that folder
  // and not to the working directory or the top of dir.
  std::string path = dir.write("pc/machine.txt", "primary-master cdrw flash=drive.flash\n");
  ide::MachineDescription d;
  std::string error;
  ASSERT_TRUE(ide::loadMachineDescription(path, d, error)) << error;
  EXPECT_EQ(d.positions[0].config.flashPath, (dir.path() / "pc" / "drive.flash").string());

  dir.write("pc/bad.txt", "xms 1\nmouse yes\nsecondary-slave tape\n");
  EXPECT_FALSE(ide::loadMachineDescription(dir.str() + "/pc/bad.txt", d, error));
  // The error starts with the path exactly as it was passed in, followed by the line number.
  EXPECT_EQ(error, dir.str() + "/pc/bad.txt:3: unknown device kind 'tape'");

  // When the file itself cannot be read there is no line to name, so the message has only the path
  // and the reason.
  const struct {
    std::string path;
    const char* why;
  } unreadable[] = {{dir.str() + "/pc/none.txt", "(no such file)"}, {dir.str() + "/pc", "(it is a directory)"}};
  for (const auto& c : unreadable) {
    EXPECT_FALSE(ide::loadMachineDescription(c.path, d, error));
    EXPECT_EQ(error, c.path + ": cannot read the machine description " + c.why);
  }
}

// A flash file is read only when it is a regular file no larger than the
// flash; anything else refuses the description with one line (no crash, no
// memory growing with a device or a sparse file). A missing one is an empty
// flash, nothing written yet.
TEST(MachineFile, FlashFilesThatCannotBeAFlashRefuseTheDescription) {
  TempDir dir;
  dir.mkdir("folder.flash");
  // The flash in the description below holds 1024 bytes: a file of that size is still accepted,
  // one byte more is refused.
  dir.write("full.flash", std::vector<uint8_t>(1024, 0xA5));
  dir.write("over.flash", std::vector<uint8_t>(1025, 0xA5));
  // Four GiB in length but almost nothing on disk; the size must be checked before any reading.
  // The wide type is needed because 4 << 30 does not fit into an int.
  std::filesystem::resize_file(dir.write("sparse.flash", ""), uintmax_t(4) << 30);
  std::string fifo = dir.str() + "/fifo.flash";
  // Opening a FIFO to read waits until someone opens it to write. A loader that opens first and
  // checks later would hang here, just as it would read /dev/zero without end.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string flash;
    const char* problem;  // nullptr: accepted
  } cases[] = {
      {"none.flash", nullptr},
      {"full.flash", nullptr},
      {"folder.flash", "is a directory"},
      {"/dev/zero", "is not a regular file"},
      {fifo, "is not a regular file"},
      {"over.flash", "is larger than the flash (1025 bytes, the flash 1024)"},
      {"sparse.flash", "is larger than the flash (4294967296 bytes, the flash 1024)"},
  };
  for (const auto& c : cases) {
    std::string path = dir.write("m.txt", "\nsecondary-slave cdrw flash-size=1024 flash=" + c.flash + "\n");
    ide::MachineDescription d;
    std::string error;
    bool loaded = ide::loadMachineDescription(path, d, error);
    EXPECT_EQ(loaded, c.problem == nullptr) << c.flash << ": " << error;
    if (c.problem) {
      // The message shows the resolved path: a relative name appears with the description's folder
      // in front, an absolute one unchanged.
      std::string shown = c.flash[0] == '/' ? c.flash : dir.str() + "/" + c.flash;
      EXPECT_EQ(error, path + ":2: flash file " + shown + " " + c.problem);
    }
  }
}

// The key table is the one rule for the parser, simcheck and the page that
// documents the format: each kind and key has its row there, under the line
// that names the kinds taking it, with the range the parser enforces; and no
// row names a key or kind the parser does not know.
TEST(MachineFile, TheKeyTableThePageAndTheParserAgree) {
  // The page is read from the source tree, so a change to the table or the page alone makes this
  // test fail.
  std::ifstream page(MERIDOX_SOURCE_DIR "/docs/machine-description.md");
  ASSERT_TRUE(page) << "docs/machine-description.md";
  std::set<std::string> kindWords, faultWords;
  // The kinds are numbered from 0 without gaps; the same numbers serve as bit positions in the
  // masks below.
  for (int k = 0; k < ide::deviceKindCount; ++k) kindWords.insert(ide::kindName(static_cast<ide::DeviceKind>(k)));
  const ide::DeviceKey* fault = nullptr;
  for (const ide::DeviceKey& key : ide::deviceKeys())
    if (std::string(key.name) == "fault") fault = &key;
  ASSERT_NE(fault, nullptr);
  // The list of words ends with a null pointer, as do the other word lists walked below.
  for (const char* const* w = fault->words; *w; ++w) faultWords.insert(*w);

  std::map<std::string, std::string> rows;        // first cell's word: the row
  // One bit for each kind, in the same form as DeviceKey::kinds, so the two can be compared
  // directly.
  std::map<std::string, unsigned> documentedFor;  // key: the kinds its table's lead-in names
  unsigned leadIn = 0;
  bool inFaults = false;
  std::set<std::string> faultRows;
  for (std::string line; std::getline(page, line);) {
    // Any heading ends the faults section; only the heading "### Faults" starts it.
    if (line.rfind("#", 0) == 0) inFaults = line == "### Faults";
    // A line that starts this way introduces a table and names the kinds that take its keys. Each
    // kind found in backquotes sets its bit: "A `cdrom` or `cdrw`" would set those two. The mask
    // holds for the rows that follow, until the next such line.
    if (line.rfind("A `", 0) == 0) {
      leadIn = 0;
      for (int k = 0; k < ide::deviceKindCount; ++k)
        if (line.find(std::string("`") + ide::kindName(static_cast<ide::DeviceKind>(k)) + "`") != std::string::npos)
          leadIn |= 1u << k;
    }
    if (line.rfind("| `", 0) != 0) continue;
    size_t end = line.find("` |");
    // The word starts after the three characters of "| `": in "| `block` |" the closing mark is at
    // 8, which leaves 8 - 3 = 5 letters. Without a closing mark the word is empty and the row is
    // passed over.
    std::string word = line.substr(3, end == std::string::npos ? 0 : end - 3);
    if (word.empty() || word.find(' ') != std::string::npos) continue;  // "xms KB": a setting of the PC
    if (inFaults) {
      faultRows.insert(word);
      continue;
    }
    rows[word] = line;
    // A row for a kind belongs to no table of keys, so only other words are remembered with the
    // kinds of their lead-in.
    if (!kindWords.count(word)) documentedFor[word] = leadIn;
  }
  std::set<std::string> expectedFaultRows = faultWords;
  // "none" is a valid value but no fault, so the page needs no row for it in that section.
  expectedFaultRows.erase("none");
  EXPECT_EQ(faultRows, expectedFaultRows);
  for (const std::string& kind : kindWords) EXPECT_TRUE(rows.count(kind)) << "no row for the kind " << kind;
  for (const auto& [word, leadInKinds] : documentedFor) {
    bool known = false;
    // The reverse direction: a key that was renamed or removed in the code must not live on in the
    // page.
    for (const ide::DeviceKey& key : ide::deviceKeys()) known = known || word == key.name;
    EXPECT_TRUE(known) << "the page has a row for '" << word << "', which is no kind or key";
  }

  for (const ide::DeviceKey& key : ide::deviceKeys()) {
    SCOPED_TRACE(key.name);
    ASSERT_TRUE(rows.count(key.name)) << "no row for the key";
    EXPECT_EQ(documentedFor[key.name], key.kinds) << "the kinds that take it";
    const std::string& row = rows[key.name];
    if (key.value == ide::DeviceKey::number) {
      // The range must not be part of longer numbers: the characters around it keep "1 to 65535"
      // from matching inside "11 to 655350".
      EXPECT_TRUE(std::regex_search(
          row, std::regex("[^0-9]" + std::to_string(key.min) + " to " + std::to_string(key.max) + "[^0-9]")))
          << row;
    } else if (key.value == ide::DeviceKey::text) {
      EXPECT_NE(row.find("at most " + std::to_string(key.max) + " bytes"), std::string::npos) << row;
    } else if (key.value == ide::DeviceKey::word) {
      for (const char* const* w = key.words; *w; ++w)
        EXPECT_NE(row.find(std::string("`") + *w + "`"), std::string::npos) << *w;
    }

    // Values at the edges of what it takes, on every kind.
    std::vector<std::string> good, bad;
    switch (key.value) {
      case ide::DeviceKey::text:
        // Text may be empty and may fill its field exactly; one byte more is too long. A file or
        // drive name, on the other hand, must not be empty.
        good = {"", std::string(key.max, 'X')};
        bad = {std::string(key.max + 1, 'X')};
        break;
      case ide::DeviceKey::file:
        good = {"f.flash"};
        bad = {""};
        break;
      case ide::DeviceKey::drive:
        good = {"/dev/sg3", "E:"};
        bad = {""};
        break;
      case ide::DeviceKey::number:
        good = {std::to_string(key.min), std::to_string(key.max)};
        // Widened before adding, so that the largest limit cannot wrap around to 0 and turn into a
        // good value.
        bad = {std::to_string(uint64_t(key.max) + 1), "x"};
        // With a minimum of 0 there is no smaller unsigned number to try, and subtracting would
        // wrap around.
        if (key.min > 0) bad.push_back(std::to_string(key.min - 1));
        break;
      case ide::DeviceKey::word:
        for (const char* const* w = key.words; *w; ++w) good.push_back(*w);
        bad = {"", std::string(key.words[0]) + "x"};
        break;
    }
    for (int k = 0; k < ide::deviceKindCount; ++k) {
      std::string kind = ide::kindName(static_cast<ide::DeviceKind>(k));
      // The table decides what to expect: a kind without its bit here must refuse the key, even
      // with a value that is good elsewhere.
      bool takes = key.kinds & (1u << k);
      // A passthrough line needs its device.
      std::string rest = kind == "passthrough" && std::string(key.name) != "device" ? " device=/dev/sg1" : "";
      for (const std::string& value : good) {
        ide::MachineDescription d;
        std::string error;
        // The quotes let an empty value through as a value, so the parser has to judge it by the
        // rule of its key.
        std::string line = "primary-slave " + kind + " " + key.name + "=\"" + value + "\"" + rest + "\n";
        EXPECT_EQ(ide::parseMachineDescription(line, "", "m", d, error), takes) << line << error;
        if (!takes) {
          EXPECT_EQ(error, "m:1: unknown setting '" + std::string(key.name) + "' for " + kind);
        }
      }
      // Bad values are tried only where the key is taken. Elsewhere the line fails because of the
      // key, which says nothing about the value.
      for (const std::string& value : takes ? bad : std::vector<std::string>{}) {
        ide::MachineDescription d;
        std::string error;
        std::string line = "primary-slave " + kind + " " + key.name + "=\"" + value + "\"" + rest + "\n";
        EXPECT_FALSE(ide::parseMachineDescription(line, "", "m", d, error)) << line;
        // Found at position 0 means that the message begins with this text: the complaint must be
        // about the key under test and not about something else on the line.
        EXPECT_EQ(error.rfind("m:1: " + std::string(key.name) + " ", 0), 0u) << error;
      }
    }
  }
}

// Text from the file comes back with its control bytes escaped and a long
// word cut, so that an error line cannot drive the terminal or flood it.
TEST(MachineFile, ErrorLinesShowFileTextSafely) {
  ide::MachineDescription d;
  std::string error;
  EXPECT_FALSE(ide::parseMachineDescription("mouse \x1b[2J\x01\xff\n", "", "m.txt", d, error));
  // The escape, 01 and FF bytes are shown as \x and two hex digits, while the printable "[2J"
  // stays as it is; without its escape byte it does nothing on a terminal.
  EXPECT_EQ(error, "m.txt:1: mouse must be yes or no, not '\\x1B[2J\\x01\\xFF'");
  EXPECT_FALSE(ide::parseMachineDescription("xms " + std::string(1 << 20, '9') + "\n", "", "m.txt", d, error));
  // Of about a million digits 99 are shown, then three dots; the cut also takes the closing quote.
  EXPECT_EQ(error, "m.txt:1: xms must be a number of KB or none, not '" + std::string(99, '9') + "...");
}

// A passthrough position stands for a real drive of the host, so the description only records its
// path and the simulated bus gets no device there.
TEST(MachineDescription, PassthroughPositionsNeedADeviceAndStayEmptyOnTheBus) {
  ide::MachineDescription d;
  std::string error;
  ASSERT_TRUE(ide::parseMachineDescription("secondary-slave passthrough device=/dev/sg1\n", "", "m", d, error))
      << error;
  EXPECT_EQ(d.positions[3].kind, ide::DeviceKind::passthrough);
  EXPECT_EQ(d.positions[3].devicePath, "/dev/sg1");
  ide::VirtualClock clock;
  // The bus is a temporary that lives until the end of this statement, long enough to ask it for
  // the device.
  EXPECT_EQ(ide::buildIdeBus(d, &clock)->device(ide::secondarySlave), nullptr);

  // The device path must name a single drive: empty, a lone dash and a list with a comma are
  // refused. Two positions may not share one drive, just as they may not share a flash file, and
  // the message names the position that had it first.
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"primary-master passthrough\n",
       "m:1: passthrough needs device=DRIVE (for example device=/dev/sg1, or device=E: on Windows)"},
      {"primary-master passthrough device=\n", "m:1: device needs a drive such as /dev/sg1, or E: on Windows"},
      {"primary-master passthrough device=-\n", "m:1: device needs a drive such as /dev/sg1, or E: on Windows"},
      {"primary-master passthrough device=/dev/sg1,/dev/sg2\n",
       "m:1: device needs a drive such as /dev/sg1, or E: on Windows"},
      {"primary-master passthrough flash=x\n", "m:1: unknown setting 'flash' for passthrough"},
      {"primary-master cdrw device=/dev/sg1\n", "m:1: unknown setting 'device' for cdrw"},
      {"primary-master passthrough device=/dev/sg1\nprimary-slave passthrough device=/dev/sg1\n",
       "m:2: device /dev/sg1 already used by primary-master"},
  };
  for (const Bad& b : bad) {
    // The description filled above is passed in again each time; the cases look only at the result
    // and the message.
    EXPECT_FALSE(ide::parseMachineDescription(b.text, "", "m", d, error));
    EXPECT_EQ(error, b.error);
  }
}

}  // namespace
