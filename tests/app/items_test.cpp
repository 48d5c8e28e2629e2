// The menu items and their boxes: exit, DOS command, FLASH DOWNLOAD, About.
#include "apptest.h"
#include "drive/atapi.h"
#include "image/store.h"
#include "screens/about.h"
#include "screens/mainscreen.h"
#include "tui/console.h"

namespace {

// Drives the whole program through its menus with scripted keys and checks the boxes, the screen
// they leave behind and the effect on the drive or the DOS command line. A script first waits out
// start-up, then mixes keys with callbacks that copy the screen at that moment; run() plays it and
// returns the exit status, or stillWaiting if the program outlived its keys. Key codes carry the
// character in the high byte, so 0x0D00 is Enter, while the arrows have a zero there and their
// scan code in the low byte.
constexpr uint16_t left = 75, right = 77, down = 80, enter = 0x0D00, esc = 0x1B00, tab = 0x0900;

// Copies all 80 x 25 cells at two bytes each, character and attribute, 4000 bytes in all.
// Comparing two copies therefore also finds a cell whose colour alone was not restored.
std::vector<uint8_t> screenCells() {
  uint8_t* v = hostVideoMemory();
  return std::vector<uint8_t>(v, v + 80 * 25 * 2);
}

struct ExitBoxCase {
  const char* name;
  std::vector<uint16_t> keys;  // typed into the exit box
  bool exits;
};

class ExitBox : public AppTest, public ::testing::WithParamInterface<ExitBoxCase> {};

// The first Esc opens the box from the bar, then the keys of the case go to the box. The screen
// copied before that Esc is the one a cancelled exit must bring back.
TEST_P(ExitBox, KeysEndTheProgramOrReturnToTheBar) {
  const ExitBoxCase& c = GetParam();
  addCdrw(ide::primaryMaster, mainProduct);
  std::vector<uint8_t> before;
  bool boxShown = false;
  afterStartup().call([&] { before = screenCells(); }).press(esc).call([&] {
    boxShown = screenText(27, 11, 22) == "Exit MERIDOX Program ?";
  });
  for (uint16_t k : c.keys) pc.keys.press(k);
  bool restored = false;
  // In the cases that exit, the program has ended before this callback is reached, so restored is
  // checked only for the others.
  pc.keys.call([&] { restored = screenCells() == before; });
  pc.keys.exhaustAfterMs = 2000;

  EXPECT_EQ(run(), c.exits ? 1 : stillWaiting);
  EXPECT_TRUE(boxShown);
  if (!c.exits) {
    EXPECT_TRUE(restored) << screenDump();
    EXPECT_EQ(menuBar.state, 1);
  }
}

// The focus starts on OK, and with two buttons Left from OK wraps to Cancel and two Tabs come back
// to OK. The letters O and C act in either case and whatever the focus: 0x4F00 is O and ends the
// program even from Cancel.
INSTANTIATE_TEST_SUITE_P(App, ExitBox,
                         ::testing::Values(ExitBoxCase{"EnterAtOnceExits", {enter}, true},
                                           ExitBoxCase{"RightThenEnterReturns", {right, enter}, false},
                                           ExitBoxCase{"TabTwiceBackToOk", {tab, tab, enter}, true},
                                           ExitBoxCase{"LeftWrapsToCancel", {left, enter}, false},
                                           ExitBoxCase{"SmallCReturns", {0x6300}, false},
                                           ExitBoxCase{"CapitalCReturns", {0x4300}, false},
                                           ExitBoxCase{"SmallOExits", {0x6F00}, true},
                                           ExitBoxCase{"OExitsEvenFromCancel", {right, 0x4F00}, true},
                                           ExitBoxCase{"EscOnlyRedraws", {esc, esc, enter}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Right moves the focus to Cancel, and the cursor column stands for the focus. The closing C
// leaves the box without ending the program.
TEST_F(AppTest, ExitBoxEscRedrawsTheButtonsWithTheCursorOnTheFocus) {
  addCdrw(ide::primaryMaster, mainProduct);
  int cursorAfterRight = 0, cursorAfterEsc = 0;
  afterStartup().press(esc).press(right).call([&] { cursorAfterRight = conWhereX(); });
  pc.keys.press(esc).call([&] { cursorAfterEsc = conWhereX(); }).press(0x4300);
  pc.keys.exhaustAfterMs = 2000;
  EXPECT_EQ(run(), stillWaiting);
  // Both columns start at 0, so without this check two callbacks that never ran would compare as
  // equal.
  EXPECT_NE(cursorAfterRight, 0);
  EXPECT_EQ(cursorAfterEsc, cursorAfterRight);  // the focus stayed on Cancel
}

// Down opens the File pull-down, x (0x7800) picks its exit item, and Enter takes the OK that has
// the focus.
TEST_F(AppTest, ExitItemOpensTheExitBox) {
  addCdrw(ide::primaryMaster, mainProduct);
  afterStartup().press(down).press(0x7800).press(enter);
  EXPECT_EQ(run(), 1);
}

TEST_F(AppTest, DosCommandBoxIgnoresEscAndRunsTheLineThenRestoresTheScreen) {
  addCdrw(ide::primaryMaster, mainProduct);
  std::vector<uint8_t> before;
  bool boxShown = false, stillOpen = false, prompted = false;
  afterStartup().call([&] { before = screenCells(); }).press(down).press(0x6400).call([&] {
    boxShown = screenText(19, 12, 11) == "Dos Command" && screenChar(19, 13) == '>';
  });
  // Esc must not close this box; the Enter after it runs the line, although nothing was typed.
  pc.keys.press(esc).call([&] { stillOpen = screenText(19, 12, 11) == "Dos Command"; });
  pc.keys.press(enter).call(
      [&] { prompted = pc.display.stdoutText == "\nPress AnyKey to Return DRIVEBENCH" && !pc.display.fullScreen; });
  bool restored = false;
  // The program waits for any key after the command, outside full screen; the space answers it,
  // and only then can the old screen be back.
  pc.keys.press(0x2000).call([&] { restored = screenCells() == before; });
  pc.keys.exhaustAfterMs = 2000;

  EXPECT_EQ(run(), stillWaiting);
  EXPECT_TRUE(boxShown);
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(pc.display.commands.size(), 1u);
  // The input field is 40 characters wide and is passed on with its blanks, so an untouched field
  // gives 40 spaces.
  EXPECT_EQ(pc.display.commands[0], std::string(40, ' '));
  EXPECT_TRUE(prompted);
  EXPECT_TRUE(restored) << screenDump();
  EXPECT_TRUE(pc.display.fullScreen);
  // The palette is not part of the copied cells, so its state after the return to full screen is
  // checked separately.
  EXPECT_EQ(videoPaletteRegister(6), 0x30);
  EXPECT_EQ(menuBar.state, 1);
}

TEST_F(AppTest, DosCommandRunsWhatWasTyped) {
  addCdrw(ide::primaryMaster, mainProduct);
  afterStartup().press(down).press(0x6400).type("echo hi").press(enter).press(0x2000);
  pc.keys.exhaustAfterMs = 2000;
  EXPECT_EQ(run(), stillWaiting);
  ASSERT_EQ(pc.display.commands.size(), 1u);
  // "echo hi" has 7 characters, and 33 blanks fill the field to 40.
  EXPECT_EQ(pc.display.commands[0], "echo hi" + std::string(33, ' '));
}

// Row 6, column 8 is Dos CMD in the File pull-down; the same cell does nothing under FLASH.
TEST_F(AppTest, ClickOnDosCmdItemRunsTheCommandBox) {
  addCdrw(ide::primaryMaster, mainProduct);
  // click takes the column first, then the row. Enter then runs the untouched line and the space
  // answers the prompt after it.
  afterStartup().press(down).click(8, 6).press(enter).press(0x2000);
  pc.keys.exhaustAfterMs = 2000;
  EXPECT_EQ(run(), stillWaiting);
  EXPECT_EQ(pc.display.commands.size(), 1u);
}

TEST_F(AppTest, FlashDownloadWithoutImageShowsNoRomFileAndNeverTouchesTheDrive) {
  addCdrw(ide::primaryMaster, mainProduct);
  bool shown = false;
  // Recording starts only after start-up, which accesses the drives itself. From here on the trace
  // must stay empty, so the missing image has to be noticed before any access to the bus.
  afterStartup().press(0x4C00).call([&] { bus->setRecording(true); }).press(0x6600).call([&] {
    shown = screenText(27, 11, 22) == "ROM FILE NOT OPENED !!";
  });
  // Esc and other keys do not close it; O does.
  bool stillShown = false;
  pc.keys.press(esc).press(0x2000).call([&] { stillShown = screenText(27, 11, 22) == "ROM FILE NOT OPENED !!"; });
  pc.keys.press(0x6F00);
  bool closed = false;
  // closed starts as false, so the test also fails if the script never gets this far.
  pc.keys.call([&] { closed = screenText(27, 11, 22) != "ROM FILE NOT OPENED !!"; });
  pc.keys.exhaustAfterMs = 2000;
  EXPECT_EQ(run(), stillWaiting);
  EXPECT_TRUE(shown) << screenDump();
  EXPECT_TRUE(stillShown);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(bus->trace().empty());
}

TEST_F(AppTest, AboutBoxShowsItsLinesAndClosesOnEnter) {
  addCdrw(ide::primaryMaster, mainProduct);
  std::vector<std::string> lines;
  afterStartup().press(0x6800).press(0x6100).call([&] {
    // Rows 8 to 16 are copied, so lines[n] is row n + 8; the OK button in lines[7] is on row 15.
    for (int y = 8; y <= 16; ++y) lines.push_back(screenText(23, y, 35));
  });
  pc.keys.press(esc).press(enter);
  bool closed = false;
  pc.keys.call([&] { closed = screenText(23, 9, 35).find("FLASH DOWNLOAD") == std::string::npos; });
  pc.keys.exhaustAfterMs = 2000;
  EXPECT_EQ(run(), stillWaiting);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1].substr(0, 31), "     FLASH DOWNLOAD CD-RW DRIVE");
  EXPECT_EQ(lines[2].substr(0, 22), "         For DOS O1.00");
  EXPECT_EQ(lines[3].substr(0, 20), "             1999.8.");
  EXPECT_NE(lines[4].find(creditLine), std::string::npos);
  EXPECT_NE(lines[5].find(makerLine), std::string::npos);
  EXPECT_NE(lines[7].find("OK"), std::string::npos);
  EXPECT_TRUE(closed);
}

class InteractiveDownload : public AppTest, public ::testing::WithParamInterface<bool> {};

// The image is loaded from the command line without /RUN, so the menus still open and the download
// is started by keys: L for the FLASH title, F for its item. The parameter chooses a drive that
// refuses the download.
TEST_P(InteractiveDownload, ShowsTheOutcomeInThePanelAndTheResultBoxUntilEsc) {
  bool refuse = GetParam();
  ide::CdrwDevice* drive =
      addCdrw(ide::primaryMaster, mainProduct, refuse ? ide::CdrwFault::refuse : ide::CdrwFault::none);
  writeImage("IMG.BIN", mainProduct);
  std::string boxLine, outcome;
  uint8_t outcomeAttr = 0;
  afterStartup().press(0x4C00).press(0x4600);
  // The result box is read after a long pause in virtual time, because the drive waits during a
  // download would swallow keys sent earlier.
  afterDownload().call([&] { boxLine = screenText(27, 13, 23); });
  pc.keys.press(enter).press(0x2000).press(esc).call([&] {
    outcome = screenText(3, 9, 60);
    // The panel text starts at column 3 and "DOWNLOAD .. " with its indent takes 23 cells, so
    // column 26 is the first letter of OK or FAIL.
    outcomeAttr = screenAttr(26, 9);
  });
  pc.keys.exhaustAfterMs = 2000;

  EXPECT_EQ(run({"IMG.BIN"}), stillWaiting);
  if (refuse) {
    EXPECT_EQ(boxLine, "      DOWNLOAD FAIL !! ");
    std::string failLine = "           DOWNLOAD .. FAIL or FLASH-ROM Not Support [51][";
    // Only the start of the line is compared; what follows the second bracket is left open.
    EXPECT_EQ(outcome.substr(0, failLine.size()), failLine);
    EXPECT_EQ(outcomeAttr, 0x1C);
    EXPECT_GT(pc.display.beeps, 0);
  } else {
    EXPECT_EQ(boxLine, "    DOWNLOAD COMPLETE !");
    EXPECT_EQ(outcome.substr(0, 27), "           DOWNLOAD .. OK  ");
    EXPECT_EQ(outcomeAttr, 0x1F);
    EXPECT_EQ(drive->downloads(), 1u);
    // The drive's flash file must match the image byte for byte, so the result does not rest on
    // the OK message alone.
    EXPECT_EQ(readFile(drive->config().flashPath), image);
  }
  // The panel's frame is back to its normal look.
  EXPECT_EQ(uint8_t(screenChar(2, 4)), 0xDA);
  EXPECT_EQ(menuBar.state, 1);
}

INSTANTIATE_TEST_SUITE_P(App, InteractiveDownload, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Refused" : "Accepted"; });

}  // namespace

namespace {

// title and item are the keys that open a pull-down and choose in it. selected is the index of the
// title in the bar, from 0 for File, and status is the text expected at the start of row 23.
struct DialogItemCase {
  const char* name;
  uint16_t title, item;
  int16_t selected;
  const char* status;
};

class DialogItems : public AppTest, public ::testing::WithParamInterface<DialogItemCase> {};

// The first copy is taken with the pull-down open and the second after the item key, so they
// differ only if that key had a visible effect. After Esc the bar must be active again with the
// same title and its status text.
TEST_P(DialogItems, OpenTheirDialogAndComeBackToTheBarWithTheSameTitle) {
  const DialogItemCase& c = GetParam();
  addCdrw(ide::primaryMaster, mainProduct);
  std::vector<uint8_t> bar, dialog;
  // Change Drive asks the drives while it lists them and again after Esc;
  // their waits poll the keyboard, so each step waits for them.
  afterStartup().press(c.title).call([&] { bar = screenCells(); }).press(c.item).pause(5000).call([&] {
    dialog = screenCells();
  });
  bool back = false;
  pc.keys.press(0x1B00).pause(5000).call([&] {
    back = menuBar.state == 1 && menuBar.selected == c.selected &&
           screenText(3, 23, int(std::strlen(c.status))) == c.status;
  });
  pc.keys.exhaustAfterMs = 2000;
  EXPECT_EQ(run(), stillWaiting);
  EXPECT_NE(dialog, bar) << "no dialog was drawn";
  EXPECT_TRUE(back) << screenDump();
}

// A letter's meaning depends on the open menu: 0x4F00 (O) is the Option title on the bar but the
// Open item under File, and d under FLASH opens the buffer dump instead of the DOS command box.
INSTANTIATE_TEST_SUITE_P(
    App, DialogItems,
    ::testing::Values(DialogItemCase{"DumpDataBuffer", 0x4C00, 0x6400, 1, "FLASH DOWNLOAD Menu of MERIDOX"},
                      DialogItemCase{"ChangeDrive", 0x4F00, 0x6300, 2, "Option Menu of MERIDOX"},
                      DialogItemCase{"OpenCancelledWithEsc", 0x4600, 0x4F00, 0, "File Menu of MERIDOX"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
