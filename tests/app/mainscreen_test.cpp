// The main screen as built at start-up, and the interactive way out.
#include "screens/mainscreen.h"
#include "apptest.h"
#include "drive/download.h"
#include "host/ide/romimage.h"
#include "image/loader.h"
#include "image/store.h"
#include "screens/downloadscreen.h"
#include "tui/console.h"

namespace {

// The number of cells read equals the length of the expected text, so trailing spaces in it are
// compared too, while whatever follows it on the row is not looked at. Columns and rows count from
// 1.
void expectText(int x, int y, const std::string& text) {
  EXPECT_EQ(screenText(x, y, int(text.size())), text) << "at " << x << "," << y << "\n" << screenDump();
}

TEST_F(AppTest, MainScreenLayoutAndExitBackToTheStartUpReport) {
  addCdrw(ide::primaryMaster, mainProduct);
  // Exactly as much extended memory as the allocation of 512 at the end asks for, so that request
  // can only be granted if the program has released its own block.
  pc.machine.xms.freeKB = 512;
  std::string reportBefore;
  int selectRow = 0;

  // Runs from inside run(), once the script reaches it, because the main screen exists only while
  // the program waits for input; after the exit the report has replaced it.
  afterStartup().call([&] {
    // Frame, shadow and title line of the main window.
    EXPECT_EQ(uint8_t(screenChar(1, 1)), 0xDA);
    EXPECT_EQ(uint8_t(screenChar(79, 24)), 0xD9);
    EXPECT_EQ(screenAttr(1, 1), 0x19);
    // The shadow lies one cell right of and below the frame, in column 80 and row 25. It starts at
    // the second row and column, so the corner cells (80,1) and (1,25) must stay free of it.
    for (auto [x, y] : {std::pair{80, 2}, {80, 25}, {2, 25}, {40, 25}})
      EXPECT_EQ(screenAttr(x, y), 0x08) << x << "," << y;
    EXPECT_NE(screenAttr(80, 1), 0x08);
    EXPECT_NE(screenAttr(1, 25), 0x08);
    std::string title = "FLASH DOWNLOAD TALVERO CD-RW DRIVE";
    // Centred in the 77 columns from 2 to 78: 34 characters leave 43, half of that is 21, so the
    // title starts at column 23. find() counts from 0, hence the + 1 below, and the tolerance of 1
    // accepts either rounding of the odd remainder.
    int titleX = 2 + (77 - int(title.size())) / 2;
    EXPECT_NE(screenRow(2).find(title), std::string::npos);
    EXPECT_NEAR(int(screenRow(2).find(title)) + 1, titleX, 1);
    EXPECT_EQ(screenAttr(2, 2), 0xF0);
    EXPECT_EQ(screenAttr(78, 2), 0xF0);

    // Menu bar: File highlighted, the others plain.
    expectText(4, 3, " File  FLASH  Option  Help ");
    // " File " fills columns 4 to 9, so column 10 is the first cell of the next title and column
    // 60 lies beyond the last one.
    EXPECT_EQ(screenAttr(4, 3), 0x09);
    EXPECT_EQ(screenAttr(10, 3), 0x90);
    EXPECT_EQ(screenAttr(60, 3), 0x90);

    // Panels with their titles in the top border.
    EXPECT_EQ(uint8_t(screenChar(2, 4)), 0xDA);
    EXPECT_NE(screenRow(4).find(" FLASH DOWNLOAD INFO. "), std::string::npos);
    expectText(3, 5, "          Model Name : TALVERO CRW-4816A       ");
    expectText(3, 6, " Present ROM Version : 1.00");
    expectText(3, 8, "       DOWNLOAD FILE : FILE NOT OPENED");
    EXPECT_EQ(screenAttr(3, 5), 0x19);
    // The label with its colon takes 23 cells from column 3, so the value starts at column 26 and
    // has its own colour.
    EXPECT_EQ(screenAttr(26, 5), 0x1F);
    EXPECT_EQ(screenAttr(26, 6), 0x1E);
    EXPECT_EQ(uint8_t(screenChar(2, 12)), 0xDA);
    EXPECT_NE(screenRow(12).find(" ROM DATA BUFFER "), std::string::npos);
    expectText(4, 13, "Total Bytes :     0(00000h) Bytes");
    EXPECT_EQ(screenAttr(4, 13), 0x1E);
    expectText(3, 14, "(00000)");
    // Row 20 is six rows below offset 0, and 6 * 16 = 0x60: each row of the dump stands for 16
    // bytes.
    expectText(3, 20, "(00060)");

    // Status row: the whole row in 0xB0, the text from column 3.
    for (int x = 2; x <= 78; ++x) EXPECT_EQ(screenAttr(x, 23), 0xB0) << x;
    EXPECT_EQ(screenAttr(79, 23), 0x19);
    // The separator falls in column 64: 3 + 20 characters of text + 41 spaces. The space after
    // \xB3 also ends the hex escape, since an E right behind it would be read as one more digit.
    expectText(3, 23, std::string("File Menu of MERIDOX") + std::string(41, ' ') + "\xB3 ESC=Exit   ");

    EXPECT_EQ(videoPaletteRegister(6), 0x30);
    // With blinking off, the top attribute bit selects a bright background, which 0xF0, 0x90 and
    // 0xB0 above rely on; with it on, those cells would flash.
    EXPECT_EQ(videoBlink(), 0);
    EXPECT_EQ(videoCursorShape(), 0);
    EXPECT_TRUE(pc.display.fullScreen);
  });
  // The exit keys must be queued behind the checks and before run(), which plays the whole script.
  scriptExit();

  EXPECT_EQ(run(), 1);
  // The start-up report is back, the cursor below it.
  for (int y = 1; y <= 25; ++y)
    if (screenRow(y).rfind("SELECT DRIVE ", 0) == 0) selectRow = y;
  // The row depends on how many lines the report has, so it is searched for. Everything below is
  // measured from it, hence the ASSERT.
  ASSERT_GT(selectRow, 0) << screenDump();
  int bannerRow = 0;
  for (int y = 1; y < selectRow; ++y)
    if (screenRow(y).rfind("MERIDOX O1.00", 0) == 0) bannerRow = y;
  EXPECT_GT(bannerRow, 0) << screenDump();
  EXPECT_EQ(conWhereX(), 1);
  EXPECT_EQ(conWhereY(), selectRow + 1);
  for (int y = 1; y <= 25; ++y) EXPECT_NE(screenAttr(80, y), 0x08);
  // The usual text mode palette is not the identity: colour 6 maps to 20 and colours 8 to 15 map
  // to 56 to 63. A restore that wrote i into register i would fail here.
  const uint8_t standard[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(videoPaletteRegister(uint8_t(i)), standard[i]) << i;
  EXPECT_EQ(videoBlink(), 1);
  EXPECT_EQ(videoCursorShape(), 2);
  EXPECT_FALSE(pc.mouse.shown);
  EXPECT_FALSE(pc.display.fullScreen);
  EXPECT_TRUE(xmsDetect());
  int16_t granted = 0;
  xmsAllocate(512, granted);
  EXPECT_EQ(granted, 1) << "the image store was not given back";
}

// The panel's file line, and the packet bytes a download takes from the
// loaded image as it starts (drawing the panel leaves them alone).
struct PanelCase {
  // Becomes part of the generated test name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  const char* file;
  uint8_t typeByte, sizeCode;  // hex-record images only
  const char* fileLine;
  // Expected once a download has run. In the hex cases byte 3 equals the type byte, and byte 9
  // goes with the size code: 8 gives 0xE0, 4 gives 0xF0.
  uint8_t packetByte3, packetByte9;
};

class InfoPanelFile : public AppTest, public ::testing::WithParamInterface<PanelCase> {
 protected:
  void addDriveAndImage(const PanelCase& c) {
    addCdrw(ide::primaryMaster, mainProduct);
    // The file name picks the format: .OBJ is written as hex records built from the type byte and
    // size code, anything else as a plain binary image that ignores both.
    if (std::string(c.file).find(".OBJ") != std::string::npos) {
      std::vector<uint8_t> device =
          ide::makeDeviceImage({talveroVendor, mainProduct, "3.10"}, c.typeByte, c.sizeCode, 5);
      dir.write(c.file, ide::toIntelHex(device, ide::deviceFirstAddress, ide::deviceImageBytes, 16));
    } else {
      writeImage(c.file, mainProduct);
    }
  }
};

TEST_P(InfoPanelFile, ShowsTheLengthAndLeavesThePacketAlone) {
  const PanelCase& c = GetParam();
  addDriveAndImage(c);
  afterStartup().call([&] {
    expectText(3, 8, std::string("       DOWNLOAD FILE : ") + c.fileLine);
    // Still the start values, although the image is loaded and its length shown. The case with
    // type 0x22 and size code 4 tells most, as its download changes both bytes.
    EXPECT_EQ(downloadPacket[3], 0x01);
    EXPECT_EQ(downloadPacket[9], 0xE0);
  });
  // No exit keys are queued, so the program is expected to be waiting for input when the script
  // ends.
  EXPECT_EQ(run({c.file}), stillWaiting);
}

TEST_P(InfoPanelFile, TheDownloadFillsThePacket) {
  const PanelCase& c = GetParam();
  addDriveAndImage(c);
  pc.display.isInteractive = false;
  run({c.file, "/RUN"});
  EXPECT_NE(pc.display.stdoutText.find("[Primary   Master] TALVERO CRW-4816A"), std::string::npos)
      << pc.display.stdoutText;
  EXPECT_EQ(downloadPacket[3], c.packetByte3);
  EXPECT_EQ(downloadPacket[9], c.packetByte9);
}

INSTANTIATE_TEST_SUITE_P(
    App, InfoPanelFile,
    ::testing::Values(PanelCase{"HexSizeCode8", "ROM.OBJ", 0x21, 8, "ROM.OBJ     [0E000 Bytes] ", 0x21, 0xE0},
                      PanelCase{"HexOtherSizeCode", "ROM.OBJ", 0x22, 4, "ROM.OBJ     [0F000 Bytes] ", 0x22, 0xF0},
                      // A binary image keeps the start values of the type byte and size code.
                      PanelCase{"Binary", "IMG.BIN", 0, 0, "IMG.BIN     [80000 Bytes] ", 0x01, 0xE0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InfoPanel, WithoutAnImageLeavesTheVersionEmptyAndThePacketAlone) {
  TestPlatform pc;
  pc.install();
  resetProgramState();
  // Set after resetProgramState(), which would otherwise undo it. The length of 0 alone says that
  // no image is loaded; the revision, type byte and size code below are leftovers the panel must
  // not show or use.
  imageLength = 0;
  std::memcpy(romId.revision, "9.99", 4);
  imageTypeByte = 0x22;
  imageSizeCode = 4;
  // 0x77 is neither a start value nor what type 0x22 and size code 4 would produce, so any write
  // to the packet shows.
  downloadPacket[3] = 0x77;
  downloadPacket[9] = 0x77;
  conClear();
  drawInfoPanel();
  EXPECT_EQ(screenText(1, 3, 28), "     New ROM Version :      ");
  EXPECT_EQ(screenText(1, 4, 40), "       DOWNLOAD FILE : FILE NOT OPENED  ");
  EXPECT_EQ(downloadPacket[3], 0x77);
  EXPECT_EQ(downloadPacket[9], 0x77);
}

// The bar has four titles, 0 to 3, so -1 and 4 are the nearest indexes outside it. For closeMenu
// the test is simply that it returns.
TEST(MainScreen, CloseMenuIgnoresIndexesWithoutAPullDown) {
  for (int16_t i : {-1, 4, 100}) {
    EXPECT_EQ(pullDownOf(i), nullptr);
    closeMenu(i);
  }
  EXPECT_EQ(pullDownOf(0), &fileMenu);
  EXPECT_EQ(pullDownOf(3), &helpMenu);
}

}  // namespace
