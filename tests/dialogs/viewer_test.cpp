// The data buffer viewer driven through FLASH, Dump DATA Buffer.
#include <cstdio>

#include "dialogtest.h"
#include "screens/viewer.h"

namespace {

// The buffer window's interior starts at screen column 3, row 13.
std::string rowOffset(int row) { return screenText(3, 14 + row, 7); }
// 32 columns hold the line in full: 18 of label, 6 of decimal number and 8 for "(xxxxxh)".
std::string addressLine() { return screenText(42, 13, 32); }
// Builds the line as it reads once a key has moved the cursor; 0x60 gives "    96(00060h)" after
// the label.
std::string address(uint32_t offset) {
  char text[40];
  snprintf(text, sizeof text, "Current Address : %6u(%05Xh)", offset, offset);
  return text;
}
// The arrows are on rows 14 and 20, leaving five cells, 15 to 19. Returns -1 when no block is
// drawn.
int thumb() {
  for (int cell = 0; cell < 5; ++cell)
    if (uint8_t(screenChar(75, 15 + cell)) == 0xDB) return cell;
  return -1;
}

class ViewerTest : public DialogTest {
 protected:
  void openViewer() { keys().type("ld"); }
  void repeat(KeyCode k, int times) {
    for (int i = 0; i < times; ++i) keys().press(k);
  }
};

TEST_F(ViewerTest, EndStopsAtTheLastRowsOfASixtyKilobyteImage) {
  machine();
  writeHexRom("ROM.OBJ", mainDrive);
  afterStartup();
  openViewer();
  keys().call([] {
    EXPECT_EQ(screenText(4, 13, 33), "Total Bytes : 61440(0F000h) Bytes");
    EXPECT_EQ(addressLine().substr(0, 30), "Current Address :     0(0000h)");
    EXPECT_EQ(rowOffset(0), "(00000)");
    EXPECT_EQ(screenAttr(11, 14), 0x1F);          // the cell field
    EXPECT_EQ(screenAttr(59, 14), 0x91);          // its character
    EXPECT_EQ(uint8_t(screenChar(2, 12)), 0xC9);  // double frame while active
    EXPECT_EQ(screenAttr(2, 12), 0x19);
    EXPECT_EQ(screenText(31, 12, 17), " ROM DATA BUFFER ");
    EXPECT_EQ(screenAttr(31, 12), 0x91);
    EXPECT_EQ(screenAttr(4, 13), 0x1E);   // "Total Bytes"
    EXPECT_EQ(screenAttr(42, 13), 0x1F);  // the address line
    EXPECT_EQ(screenAttr(3, 14), 0x19);   // the rows
    EXPECT_EQ(screenAttr(3, 23), 0xB0);   // the status line
    EXPECT_EQ(screenAttr(75, 14), 0x1F);  // the scroll bar
    EXPECT_EQ(uint8_t(screenChar(75, 14)), 0x18);
    EXPECT_EQ(uint8_t(screenChar(75, 20)), 0x19);
    EXPECT_EQ(thumb(), 0);
  });
  keys().press(keyEnd);
  keys().call([] {
    EXPECT_EQ(rowOffset(0), "(01000)");
    EXPECT_EQ(addressLine(), address(0x1000));
  });
  repeat(keyEnd, 20);
  keys().call([] {
    EXPECT_EQ(rowOffset(0), "(0EF90)");  // top row 3,833
    EXPECT_EQ(rowOffset(6), "(0EFF0)");
    EXPECT_EQ(addressLine(), address(0xEF90));
    EXPECT_EQ(thumb(), 4);
  });
  repeat(keyDown, 10);
  keys().call([] {
    EXPECT_EQ(rowOffset(0), "(0EF90)");
    EXPECT_EQ(addressLine(), address(0xEFF0));
  });
  keys().press(keyHome);
  keys().call([] { EXPECT_EQ(rowOffset(0), "(0DF90)"); });
  keys().press(keyEsc);
  exitProgram();
  EXPECT_EQ(run({"ROM.OBJ"}), 1);
}

TEST_F(ViewerTest, FullStoreStopsAtTopRow32761AndNeverWraps) {
  machine();
  writeBinaryRom("ROM.BIN", mainDrive);
  afterStartup();
  openViewer();
  // The cursor goes from row 0 to row 6 of the window, so nothing scrolls yet.
  repeat(keyDown, 6);
  keys().call([] {
    EXPECT_EQ(rowOffset(0), "(00000)");
    EXPECT_EQ(addressLine(), address(0x60));
  });
  keys().press(keyDown);  // the seventh row scrolls one row
  keys().call([] {
    EXPECT_EQ(rowOffset(0), "(00010)");
    EXPECT_EQ(addressLine(), address(0x70));
  });
  // The cursor is at 0x70: seven presses reach 0 and the eighth must not wrap to the end.
  repeat(keyUp, 8);  // up to offset 0, then Up does nothing
  keys().call([] {
    EXPECT_EQ(rowOffset(0), "(00000)");
    EXPECT_EQ(addressLine(), address(0));
  });
  // A page is five rows, 0x50 bytes, so two of the seven rows stay in view: 3 * 0x50 = 0xF0.
  repeat(keyPgDn, 3);
  keys().call([] { EXPECT_EQ(rowOffset(0), "(000F0)"); });
  // From 0xF0, 127 presses reach 0x7F0F0 and the next is cut to the limit. 0x80000 bytes are
  // 32,768 rows, and less 7 that is 32,761, offset 0x7FF90.
  repeat(keyEnd, 140);
  keys().call([] {
    EXPECT_EQ(rowOffset(0), "(7FF90)");
    EXPECT_EQ(rowOffset(6), "(7FFF0)");
    EXPECT_EQ(thumb(), 4);
  });
  keys().press(keyPgDn);
  repeat(keyDown, 8);
  keys().press(keyEnd);
  keys().call([] {
    EXPECT_EQ(rowOffset(0), "(7FF90)");
    // 524,272 is 0x7FFF0, the last row of the store. Neither a page nor a line key gets past it.
    EXPECT_EQ(addressLine(), address(524272));
  });
  keys().press(keyPgUp);
  keys().call([] {
    EXPECT_EQ(rowOffset(0), "(7FF40)");
    EXPECT_EQ(thumb(), 4);
  });
  keys().press(keyEsc);
  exitProgram();
  EXPECT_EQ(run({"ROM.BIN"}), 1);
}

TEST_F(ViewerTest, LeftAndRightWrapWithinTheRow) {
  machine();
  writeBinaryRom("ROM.BIN", mainDrive);
  afterStartup();
  openViewer();
  keys().press(keyLeft);  // first digit of the first cell: to the last cell of the row
  keys().call([] {
    EXPECT_EQ(addressLine(), address(15));
    // Cell 15 starts at 11 + 15 * 3 = 56, and its character is at 59 + 15 = 74. Both must carry
    // the mark together.
    EXPECT_EQ(screenAttr(11 + 45, 14), 0x1F);
    EXPECT_EQ(screenAttr(59 + 15, 14), 0x91);
    EXPECT_EQ(screenAttr(11, 14), 0x19);
    EXPECT_EQ(conWhereX(), 11 + 45 + 1 - 2);  // on its second digit (window column)
  });
  keys().press(keyRight);  // past the second digit: first cell of the same row
  keys().call([] {
    EXPECT_EQ(addressLine(), address(0));
    EXPECT_EQ(rowOffset(0), "(00000)");
  });
  // Each cell has two stops, one per digit, so it takes two presses to reach the next byte.
  keys().press(keyRight).press(keyRight);
  keys().call([] { EXPECT_EQ(addressLine(), address(1)); });
  // From the first digit of cell 1: second digit of cell 0, first digit of cell 0, then around to
  // cell 15.
  keys().press(keyLeft).press(keyLeft).press(keyLeft);
  keys().call([] { EXPECT_EQ(addressLine(), address(15)); });
  keys().press(keyEsc);
  exitProgram();
  EXPECT_EQ(run({"ROM.BIN"}), 1);
}

TEST_F(ViewerTest, ControlBytesShowAsDotsAndOthersAsThemselves) {
  machine();
  std::vector<uint8_t> rom = ide::makeBinaryRom(mainDrive, 3);
  const uint8_t firstBytes[] = {0x00, 0x1F, 0x20, 0x41, 0x7F, 0x80, 0xFF, 0x0A};
  std::copy(std::begin(firstBytes), std::end(firstBytes), rom.begin());
  dir.write("ROM.BIN", rom);
  afterStartup();
  openViewer();
  keys().call([] {
    const char shown[] = {'.', '.', ' ', 'A', '\x7F', '\x80', '\xFF', '.'};
    for (int j = 0; j < 8; ++j) EXPECT_EQ(screenChar(59 + j, 14), shown[j]) << j;
    EXPECT_EQ(screenAttr(59, 14), 0x91);
  });
  keys().press(keyRight).press(keyRight);
  keys().call([] {
    EXPECT_EQ(screenChar(59, 14), '.');
    EXPECT_EQ(screenAttr(59, 14), 0x19);
    EXPECT_EQ(screenChar(60, 14), '.');
    EXPECT_EQ(screenAttr(60, 14), 0x91);
  });
  keys().press(keyEsc);
  exitProgram();
  EXPECT_EQ(run({"ROM.BIN"}), 1);
}

// WithParamInterface adds only the parameter; the fixture already is a gtest Test through
// DialogTest.
class ViewerLeaving : public ViewerTest, public ::testing::WithParamInterface<KeyCode> {};

TEST_P(ViewerLeaving, RemovesTheAddressLineAndLeavesTheStoreAlone) {
  machine();
  std::vector<uint8_t> rom = writeBinaryRom("ROM.BIN", mainDrive);
  afterStartup();
  openViewer();
  // The hex digits must neither change the data nor move the cursor. Down gives 0x10 and PgDn adds
  // 0x50, hence the address 0x60 with the window at 0x50.
  keys().type("ff0a").press(keyDown).type("99").press(keyPgDn);
  keys().call([] {
    EXPECT_EQ(addressLine(), address(0x60));
    EXPECT_EQ(screenText(3, 23, 24), "Up/Down/PgUp/PgDn=Scroll");
    EXPECT_EQ(uint8_t(screenChar(62, 23)), 0xB3);
    EXPECT_EQ(screenText(63, 23, 14), " ESC=Main Menu");
  });
  keys().press(GetParam());
  keys().call([&rom] {
    EXPECT_EQ(screenText(42, 13, 32), std::string(32, ' '));
    EXPECT_EQ(uint8_t(screenChar(2, 12)), 0xDA);  // single frame again
    EXPECT_EQ(screenAttr(2, 12), 0x19);
    // readStore restores transferPage afterwards, which the comparison of the window copy below
    // relies on: 112 bytes are 7 rows of 16, from top offset 0x50.
    EXPECT_EQ(readStore(), rom);
    EXPECT_EQ(imageLength, imageStoreBytes);
    // The window copy holds the rows of the last redraw.
    EXPECT_TRUE(std::equal(farBytes(transferPage), farBytes(transferPage) + 112, rom.begin() + 0x50));
  });
  exitProgram();
  EXPECT_EQ(run({"ROM.BIN"}), 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, ViewerLeaving, ::testing::Values(keyEsc, keyEnter, keyF10));

TEST_F(ViewerTest, WithoutImageNoKeyMovesTheWindow) {
  machine();
  afterStartup();
  openViewer();
  // With length 0 there is nothing to scroll to, and the limit must not go below row 0.
  keys().press(keyEnd).press(keyPgDn);
  // The cursor still moves over the seven rows drawn and stops at the last, 0x60.
  repeat(keyDown, 9);
  keys().call([] {
    EXPECT_EQ(screenText(4, 13, 33), "Total Bytes :     0(00000h) Bytes");
    EXPECT_EQ(rowOffset(0), "(00000)");
    EXPECT_EQ(addressLine(), address(0x60));
    EXPECT_EQ(thumb(), 0);
  });
  keys().press(keyEsc);
  exitProgram();
  EXPECT_EQ(run(), 1);
}

TEST(ParseHexByte, TakesOneOrTwoDigitsAndZeroForOthers) {
  struct Case {
    const char* text;
    // A character that is no hex digit counts as 0 but keeps its place: "G1" is 0 * 16 + 1, "1Z"
    // is 1 * 16 + 0. A single digit is the low one.
    uint8_t value;
  } cases[] = {{"00", 0x00}, {"FF", 0xFF}, {"a5", 0xA5}, {"7", 0x07}, {"", 0x00}, {"G1", 0x01}, {"1Z", 0x10}};
  for (const Case& c : cases) EXPECT_EQ(parseHexByte(c.text), c.value) << c.text;
}

}  // namespace
