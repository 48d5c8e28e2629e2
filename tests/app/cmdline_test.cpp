// The command line: both argument forms, the search over the drives, and
// the unattended download.
#include <regex>

#include "app/cmdline.h"
#include "apptest.h"
#include "drive/atapi.h"
#include "image/loader.h"
#include "image/store.h"
#include "screens/exits.h"
#include "screens/mainscreen.h"

namespace {

const char closingLine[] = "\r\nDOWNLOAD OK !! RESET YOUR PC !!\r\n";

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(AppTest, SearchFormMakesTheSecondDriveCurrentAfterTheFirstReturnedDifferentModel) {
  addCdrw(ide::primaryMaster, otherProduct);
  addCdrw(ide::primarySlave, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  afterStartup().call([&] {
    EXPECT_EQ(currentDriveIndex, 1);
    EXPECT_EQ(currentDeviceBit, slaveBit);
    EXPECT_EQ(imageLength, 524288u);
    // Loaded from the command line: the seven rows start at interior column 2.
    EXPECT_EQ(screenText(3, 14, 8), " (00000)");
    auto expectAt = [](int x, int y, const std::string& text) {
      EXPECT_EQ(screenText(x, y, int(text.size())), text) << "row " << y;
    };
    expectAt(4, 13, "Total Bytes : 524288(80000h) Bytes");
    expectAt(3, 5, "          Model Name : TALVERO CRW-4816A       ");
    expectAt(3, 7, "     New ROM Version : 2.00");
    expectAt(3, 8, "       DOWNLOAD FILE : IMG.BIN     [80000 Bytes] ");
  });
  EXPECT_EQ(run({"IMG.BIN"}), stillWaiting);
  EXPECT_EQ(commandLineResult, loadOk);
  EXPECT_EQ(unattendedRun, 0);
}

TEST_F(AppTest, UnattendedRunFlashesEveryMatchingDriveInOrderAndSkipsOthers) {
  ide::CdrwDevice* first = addCdrw(ide::primaryMaster, mainProduct);
  addAtapi(ide::primarySlave, {"OTHERCO ", "DVD-ROM 16X     ", "2.10"});
  ide::CdrwDevice* other = addCdrw(ide::secondaryMaster, otherProduct);
  ide::CdrwDevice* second = addCdrw(ide::secondarySlave, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  pc.display.isInteractive = false;

  EXPECT_EQ(run({"img.bin", "/run"}), 1);
  EXPECT_EQ(readFile(first->config().flashPath), image);
  EXPECT_EQ(readFile(second->config().flashPath), image);
  EXPECT_EQ(other->downloads(), 0u);
  // One plain line per flashed drive, in table order, before the closing line.
  std::string model = "TALVERO CRW-4816A       1.00";  // as identified before the download
  EXPECT_EQ(pc.display.stdoutText, "[Primary   Master] " + model + " OK\n" + "[Secondary Slave ] " + model + " OK\n");
  EXPECT_TRUE(endsWith(pc.display.teletypeText, closingLine));
  EXPECT_FALSE(pc.display.fullScreen);
}

TEST_F(AppTest, UnattendedRunTakesADosPathWhoseFolderDiffersInCase) {
  ide::CdrwDevice* drive = addCdrw(ide::primaryMaster, mainProduct);
  writeImage("SUB/IN.BIN", mainProduct);
  pc.display.isInteractive = false;

  EXPECT_EQ(run({"sub\\in.bin", "/RUN"}), 1);
  EXPECT_EQ(readFile(drive->config().flashPath), image);
}

TEST_F(AppTest, UnattendedRunOnATerminalWaitsForNoKeyAndRingsOnFailure) {
  addCdrw(ide::primaryMaster, mainProduct, ide::CdrwFault::refuse);
  writeImage("IMG.BIN", mainProduct);
  EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 2);  // a box waiting for Esc would have run out of keys
  EXPECT_GT(pc.display.beeps, 0);
  EXPECT_EQ(pc.display.stdoutText, "");  // the terminal shows the panel, then the lines below the report
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  const char* imageFor;  // product the image is made for
  bool flashes;          // the first drive gets the image
  int16_t result;        // commandLineResult
  uint8_t unattended;
  int status;  // of a /RUN run; the others wait at the menus
  // The line that ends the run; nullptr: the program wanted its menus.
  const char* closing;
  // The loader's words for a failed load, before the closing or the terminal line.
  const char* why;
};

class ArgumentForms : public AppTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentForms, LoadAndFlashAsTheFormSays) {
  const ArgumentCase& c = GetParam();
  ide::CdrwDevice* first = addCdrw(ide::primaryMaster, mainProduct);
  ide::CdrwDevice* second = addCdrw(ide::primarySlave, otherProduct);
  writeImage("IMG.BIN", c.imageFor);
  // Forms without /RUN want their menus: on a terminal.
  pc.display.isInteractive = !c.closing;

  EXPECT_EQ(run(c.args), c.closing ? c.status : stillWaiting);
  EXPECT_EQ(commandLineResult, c.result);
  EXPECT_EQ(unattendedRun, c.unattended);
  EXPECT_EQ(first->downloads(), c.flashes ? 1u : 0u);
  EXPECT_EQ(second->downloads(), 0u);
  std::string why = c.why ? std::string(c.why) : "";
  if (c.closing) {
    EXPECT_EQ(pc.display.stdoutText.find("needs a terminal"), std::string::npos);
    EXPECT_TRUE(endsWith(pc.display.teletypeText, "\r\n" + std::string(c.closing) + "\r\n")) << pc.display.teletypeText;
    if (c.why) {
      EXPECT_NE(pc.display.teletypeText.find("\n\r" + why + "\r\n\r\n"), std::string::npos);
    }
  }
  if (!c.flashes) {
    EXPECT_EQ(pc.display.enterCount, c.closing ? 0 : 1) << "a /RUN without an image draws no screen";
  }
}

const std::string longName = std::string(76, 'A') + ".BIN";  // 80 characters

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    App, ArgumentForms,
    ::testing::Values(
        ArgumentCase{"LowerCaseMinusN", {"-n", "IMG.BIN", "/Run"}, mainProduct, true, loadOk, 1, 1,
                     "DOWNLOAD OK !! RESET YOUR PC !!", nullptr},
        ArgumentCase{"MinusNWithoutRun", {"-N", "IMG.BIN"}, mainProduct, false, loadOk, 0, 1, nullptr, nullptr},
        ArgumentCase{"MinusNOnlyTriesTheFirstDrive", {"-N", "IMG.BIN", "/RUN"}, otherProduct, false,
                     loadDifferentModel, 1, 3, "NOTHING FLASHED !! ROM FILE NOT LOADED",
                     "DIFFERENT MODEL !! [IMG.BIN]"},
        ArgumentCase{"MinusNWithoutName", {"-N"}, mainProduct, false, loadCannotOpen, 0, 1, nullptr, nullptr},
        ArgumentCase{"MinusNXIsAFileName", {"-NX", "/RUN"}, mainProduct, false, loadCannotOpen, 1, 3,
                     "NOTHING FLASHED !! ROM FILE NOT LOADED", "FILE OPEN ERROR !! [-NX]"},
        ArgumentCase{"RunForAnotherModel", {"IMG.BIN", "/RUN"}, "CRW-9999        ", false, loadDifferentModel,
                     1, 3, "NOTHING FLASHED !! NO DRIVE OF THIS MODEL", "DIFFERENT MODEL !! [IMG.BIN]"},
        ArgumentCase{"RunIsNotAPrefix", {"IMG.BIN", "/RUNX"}, mainProduct, false, loadOk, 0, 1, nullptr, nullptr},
        ArgumentCase{"ExtraArgumentsIgnored", {"IMG.BIN", "/rUn", "more"}, mainProduct, true, loadOk, 1, 1,
                     "DOWNLOAD OK !! RESET YOUR PC !!", nullptr},
        ArgumentCase{"OverlongNameIsRefused", {longName, "/RUN"}, mainProduct, false, loadCannotOpen, 1, 3,
                     "NOTHING FLASHED !! ROM FILE NOT LOADED",
                     "FILE NAME TOO LONG !! MORE THAN 79 CHARACTERS [AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA...]"},
        ArgumentCase{"MissingFileWithoutRun", {"NOPE.BIN"}, mainProduct, false, loadCannotOpen, 0, 1, nullptr,
                     "FILE OPEN ERROR !! [NOPE.BIN]"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Without a terminal (or on one that cannot address the cursor) a run that
// wants its menus does nothing: no banner, no drive touched, one line and
// status 3; an argument after the file that looks like an option is named.
TEST_F(AppTest, RunsThatCannotShowTheirMenusDoNothingAndSayWhy) {
  const std::string needs = "MERIDOX's menus need a terminal that can move the cursor; FILE /RUN needs none.\n";
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, needs},
      {{"IMG.BIN"}, needs},
      {{"-N", "IMG.BIN"}, needs},
      {{"IMG.BIN", "more"}, needs},
      {{"--bogus"}, needs},
      {{"/RUN"}, needs},
      {{"IMG.BIN", "/RNU"}, "/RNU is not /RUN. " + needs},
      {{"IMG.BIN", "/RUNX"}, "/RUNX is not /RUN. " + needs},
      {{"-n", "IMG.BIN", "--run"}, "--run is not /RUN. " + needs},
      {{"IMG.BIN", "/X", "/RUN"}, "/X is not /RUN. " + needs},
  };
  ide::CdrwDevice* drive = addCdrw(ide::primaryMaster, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  for (const auto& c : cases) {
    std::string name = c.args.empty() ? "no arguments" : c.args.back();
    pc.display.isInteractive = false;
    pc.display.stdoutText.clear();
    pc.display.teletypeText.clear();
    EXPECT_EQ(run(c.args), 3) << name;
    EXPECT_EQ(pc.display.stdoutText, c.line) << name;
    EXPECT_EQ(pc.display.teletypeText, "") << name << ": nothing but the line";
    EXPECT_EQ(drive->downloads(), 0u);
    EXPECT_EQ(imageLength, 0u) << name;
  }
}

TEST_F(AppTest, OverlongNameNeverReachesRomFileNameEvenWhenTheFileExists) {
  addCdrw(ide::primaryMaster, mainProduct);
  writeImage(longName, mainProduct);
  EXPECT_EQ(run({longName}), stillWaiting);
  EXPECT_EQ(commandLineResult, loadCannotOpen);
  EXPECT_EQ(imageLength, 0u);
  EXPECT_STREQ(romFileName, "*.*");
}

}  // namespace
