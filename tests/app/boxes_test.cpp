// The file error box on its own, and a load through File, Open.
#include "screens/boxes.h"
#include "apptest.h"
#include "image/loader.h"
#include "image/store.h"
#include "screens/mainscreen.h"
#include "screens/windows.h"
#include "tui/console.h"

namespace {

// Draws single message boxes directly, then loads an image through File, Open in a whole program
// run. The tests queue their keys before calling the code under test, because that call holds
// control until the box closes or the script runs out. Callbacks placed between the keys copy
// screen cells while a box or panel is up, and the checks follow once control is back.
struct FileErrorCase {
  int16_t result;
  const char* name;
  const char* message;
  const char* field;  // screen row 12 from column 29
};

class FileErrorBox : public ::testing::TestWithParam<FileErrorCase> {};

// The box is gone once showFileError returns, so the first callback copies its text and colours
// while it waits for a key.
TEST_P(FileErrorBox, NamesTheReasonAndTheFileAndWaitsForOk) {
  const FileErrorCase& c = GetParam();
  TestPlatform pc;
  pc.install();
  resetProgramState();
  // showFileError is given only the result code; the name it prints comes from the global
  // romFileName.
  std::snprintf(romFileName, sizeof romFileName, "%s", c.name);
  std::string message, field;
  uint8_t messageAttr = 0, bracketAttr = 0, nameAttr = 0;
  bool waited = false;
  pc.keys.call([&] {
    message = screenText(27, 11, int(std::strlen(c.message)));
    field = screenText(29, 12, int(std::strlen(c.field)));
    messageAttr = screenAttr(27, 11);
    bracketAttr = screenAttr(29, 12);
    nameAttr = screenAttr(30, 12);
  });
  // Esc and space must leave the box up. The first four characters of the message are enough to
  // tell that it is still there.
  pc.keys.press(0x1B00).press(0x2000).call([&] { waited = screenText(27, 11, 4) == std::string(c.message, 4); });
  pc.keys.press(0x0D00);
  selectFullScreen();
  showFileError(c.result);
  EXPECT_EQ(message, c.message);
  EXPECT_EQ(field, c.field);
  EXPECT_EQ(messageAttr, 0x3C);
  EXPECT_EQ(bracketAttr, 0x3B);
  EXPECT_EQ(nameAttr, 0x3F);
  EXPECT_TRUE(waited);
  // An empty script proves that the box went on reading up to the final Enter instead of closing
  // at Esc or space.
  EXPECT_TRUE(pc.keys.empty());
  EXPECT_NE(screenText(27, 11, 4), std::string(c.message, 4));  // the box is gone
}

// Short names are padded with blanks up to the closing bracket. The last name has 25 characters
// and is expected uncut, so its field is compared without a closing bracket.
INSTANTIATE_TEST_SUITE_P(App, FileErrorBox,
                         ::testing::Values(FileErrorCase{0, "A.BIN", "FILE OPEN ERROR !!", "[A.BIN                ]"},
                                           FileErrorCase{1, "A.BIN", "FILE SAVE ERROR !!", "[A.BIN                ]"},
                                           FileErrorCase{2, "ROM.OBJ", "INVALID ROM FILE !!",
                                                         "[ROM.OBJ              ]"},
                                           FileErrorCase{3, "ABCDEFGHIJKLMNOPQRSTU.BIN", "DIFFERENT MODEL !!",
                                                         "[ABCDEFGHIJKLMNOPQRSTU.BIN"}));

// A left click on the OK button is never read: the box keeps waiting for a key.
struct ClickCase {
  const char* name;
  // Takes no argument, so showFileError, which needs a result code, is wrapped in a lambda in the
  // table.
  void (*show)();
  int okX, okY;      // screen cell of the OK button
  int textX, textY;  // a line of the box
  const char* text;
};

class BoxIgnoresClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(BoxIgnoresClicks, OnOk) {
  const ClickCase& c = GetParam();
  TestPlatform pc;
  pc.install();
  resetProgramState();
  pc.keys.click(c.okX, c.okY);
  selectFullScreen();
  // If the click counted as OK, show() would return and nothing would be thrown. The exception
  // leaves the box on the screen for the checks below.
  EXPECT_THROW(c.show(), KeysExhausted);
  EXPECT_EQ(screenText(c.textX, c.textY, int(std::strlen(c.text))), c.text);
  EXPECT_EQ(screenChar(c.okX, c.okY), 'O') << screenDump();
}

INSTANTIATE_TEST_SUITE_P(
    App, BoxIgnoresClicks,
    ::testing::Values(ClickCase{"FileError", [] { showFileError(0); }, 39, 14, 27, 11, "FILE OPEN ERROR !!"},
                      ClickCase{"NoRomFile", showNoRomFile, 39, 14, 27, 11, "ROM FILE NOT OPENED !!"},
                      ClickCase{"Exit", confirmExit, 31, 13, 27, 11, "Exit MERIDOX Program ?"},
                      ClickCase{"About", showAbout, 39, 15, 23, 9, "     FLASH DOWNLOAD CD-RW DRIVE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, OpenLoadsTheFileAndRedrawsBothPanelsFromColumnOne) {
  addCdrw(ide::primaryMaster, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  std::string rows, total, file;
  afterStartup().press(80).press(0x4F00).type("IMG.BIN").press(0x0D00).press(0x0D00).call([&] {
    rows = screenText(3, 14, 8);
    total = screenText(4, 13, 34);
    file = screenText(3, 8, 30);
  });
  pc.keys.exhaustAfterMs = 2000;
  EXPECT_EQ(run(), stillWaiting);
  EXPECT_EQ(imageLength, 524288u);
  // Column 3 already holds the bracket here; after a load from the command line the same eight
  // cells read " (00000)", one column further right.
  EXPECT_EQ(rows, "(00000) ");
  EXPECT_EQ(total, "Total Bytes : 524288(80000h) Bytes");
  EXPECT_EQ(file, "       DOWNLOAD FILE : IMG.BIN");
  EXPECT_EQ(screenChar(75, 14), ' ') << "the scroll bar is not drawn again";
}

}  // namespace
