// The command line: both argument forms, the search over the drives, and
// the unattended download.
#include <regex>

#include "app/cmdline.h"
#include "apptest.h"
#include "drive/atapi.h"
#include "image/loader.h"
#include "image/store.h"
#include "screens/mainscreen.h"

namespace {

const char closingLine[] = "\r\nDOWNLOAD OK !! RESET YOUR PC !!\r\n";

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(AppTest, SearchFormMakesTheSecondDriveCurrentAfterTheFirstReturnedDifferentModel) {
  addCdrw(sim::primaryMaster, otherProduct);
  addCdrw(sim::primarySlave, mainProduct);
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
  sim::CdrwDevice* first = addCdrw(sim::primaryMaster, mainProduct);
  addAtapi(sim::primarySlave, {"OTHERCO ", "DVD-ROM 16X     ", "2.10"});
  sim::CdrwDevice* other = addCdrw(sim::secondaryMaster, otherProduct);
  sim::CdrwDevice* second = addCdrw(sim::secondarySlave, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  pc.display.isInteractive = false;

  EXPECT_EQ(run({"img.bin", "/run"}), 1);
  EXPECT_EQ(readFile(first->config().flashPath), image);
  EXPECT_EQ(readFile(second->config().flashPath), image);
  EXPECT_EQ(other->downloads(), 0u);
  // One plain line per flashed drive, in table order, before the closing line.
  std::string model = "TALVERO CRW-4816A       1.00";  // as identified before the download
  EXPECT_EQ(pc.display.stdoutText, "[Primary   Master] " + model + " OK\n" +
                                       "[Secondary Slave ] " + model + " OK\n");
  EXPECT_TRUE(endsWith(pc.display.teletypeText, closingLine));
  EXPECT_FALSE(pc.display.fullScreen);
}

TEST_F(AppTest, UnattendedRunReportsARefusingDriveAndStillEndsWithTheClosingLine) {
  addCdrw(sim::primaryMaster, mainProduct, sim::CdrwFault::refuse);
  sim::CdrwDevice* second = addCdrw(sim::primarySlave, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  pc.display.isInteractive = false;

  EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 1);
  std::smatch m;
  std::regex failLine(R"(^\[Primary   Master\] TALVERO CRW-4816A       1\.00 FAIL or FLASH-ROM Not Support \[([0-9A-F]{2})\]\[([0-9A-F]{2})\]\n$)");
  ASSERT_TRUE(std::regex_match(pc.display.stdoutText, m, failLine)) << pc.display.stdoutText;
  EXPECT_EQ(m[1].str(), "51");
  char reason[3];
  std::snprintf(reason, sizeof reason, "%02X", bus->in8(0x1F2));
  EXPECT_EQ(m[2].str(), reason);
  // The refusal emptied the store: the second drive is skipped.
  EXPECT_EQ(second->downloads(), 0u);
  EXPECT_TRUE(endsWith(pc.display.teletypeText, closingLine));
}

TEST_F(AppTest, UnattendedRunOnATerminalWaitsForNoKeyAndRingsOnFailure) {
  addCdrw(sim::primaryMaster, mainProduct, sim::CdrwFault::refuse);
  writeImage("IMG.BIN", mainProduct);
  EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 1);  // a box waiting for Esc would have run out of keys
  EXPECT_GT(pc.display.beeps, 0);
  EXPECT_EQ(pc.display.stdoutText, "");  // the terminal shows the panel instead
  EXPECT_TRUE(endsWith(pc.display.teletypeText, closingLine));
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  const char* imageFor;  // product the image is made for
  bool flashes;          // the first drive gets the image
  int16_t result;        // commandLineResult
  uint8_t unattended;
};

class ArgumentForms : public AppTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentForms, LoadAndFlashAsTheFormSays) {
  const ArgumentCase& c = GetParam();
  sim::CdrwDevice* first = addCdrw(sim::primaryMaster, mainProduct);
  sim::CdrwDevice* second = addCdrw(sim::primarySlave, otherProduct);
  writeImage("IMG.BIN", c.imageFor);
  pc.display.isInteractive = false;

  EXPECT_EQ(run(c.args), 1);
  EXPECT_EQ(commandLineResult, c.result);
  EXPECT_EQ(unattendedRun, c.unattended);
  EXPECT_EQ(first->downloads(), c.flashes ? 1u : 0u);
  EXPECT_EQ(second->downloads(), 0u);
  // Without a flash the program wanted its menus.
  EXPECT_EQ(pc.display.stdoutText.find(noTerminalLine) != std::string::npos, !c.flashes);
}

const std::string longName = std::string(76, 'A') + ".BIN";  // 80 characters

INSTANTIATE_TEST_SUITE_P(
    App, ArgumentForms,
    ::testing::Values(
        ArgumentCase{"LowerCaseMinusN", {"-n", "IMG.BIN", "/Run"}, mainProduct, true, loadOk, 1},
        ArgumentCase{"MinusNWithoutRun", {"-N", "IMG.BIN"}, mainProduct, false, loadOk, 0},
        ArgumentCase{"MinusNOnlyTriesTheFirstDrive", {"-N", "IMG.BIN", "/RUN"}, otherProduct, false,
                     loadDifferentModel, 1},
        ArgumentCase{"MinusNWithoutName", {"-N"}, mainProduct, false, loadCannotOpen, 0},
        ArgumentCase{"MinusNXIsAFileName", {"-NX", "/RUN"}, mainProduct, false, loadCannotOpen, 1},
        ArgumentCase{"RunForAnotherModel", {"IMG.BIN", "/RUN"}, "CRW-9999        ", false,
                     loadDifferentModel, 1},
        ArgumentCase{"RunIsNotAPrefix", {"IMG.BIN", "/RUNX"}, mainProduct, false, loadOk, 0},
        ArgumentCase{"ExtraArgumentsIgnored", {"IMG.BIN", "/rUn", "more"}, mainProduct, true, loadOk, 1},
        ArgumentCase{"OverlongNameIsRefused", {longName, "/RUN"}, mainProduct, false, loadCannotOpen, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, OverlongNameNeverReachesRomFileNameEvenWhenTheFileExists) {
  addCdrw(sim::primaryMaster, mainProduct);
  writeImage(longName, mainProduct);
  pc.display.isInteractive = false;
  EXPECT_EQ(run({longName}), 1);
  EXPECT_EQ(commandLineResult, loadCannotOpen);
  EXPECT_EQ(imageLength, 0u);
  EXPECT_STREQ(romFileName, "*.*");
}

}  // namespace
