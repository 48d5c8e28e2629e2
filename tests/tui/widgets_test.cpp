/*
 * Drives the toolkit's line editor, file list, scroll bar and directory listing on an installed
 * test machine. The editor tests queue keys, pauses or mouse actions on the machine, call the
 * editor, then compare the returned key, the line's fields and the cells in video memory. One line
 * structure can go through several calls, so cursor and text carry over from one call to the next.
 * The drawing tests fill the screen with a pattern first, so a stray write shows up. The listing
 * tests work in a temporary directory and have names written into far memory slots.
 */
#include "tui/widgets.h"

#include <algorithm>
#include <set>

#include "tuitest.h"

namespace {

// The file dialog's name field: columns 13..33 (W = 20).
InputLine nameLine(const char* text, uint16_t selectLength = 0, int16_t cursor = 0) {
  InputLine l{};
  l.left = 13;
  l.row = 5;
  l.right = 33;
  l.attr = 0x0F;
  l.selectAttr = 0x70;
  l.mode = 0;
  // The copy below leaves out the terminator, so the cells after the text hold blanks. Later
  // checks tell these blanks from the zero bytes that the editor stores when it clears a line.
  std::memset(l.text, ' ', sizeof l.text);
  std::memcpy(l.text, text, std::strlen(text));
  l.selectLength = selectLength;
  l.cursor = cursor;
  return l;
}

const char* alphabet = "ABCDEFGHIJKLMNOPQRSTU";  // fills cells 0..20

std::string lineText(const InputLine& l, int from, int count) { return std::string(l.text + from, count); }

}  // namespace

using EditLineTest = TuiTest;

TEST_F(EditLineTest, PreselectionIsReplacedByTheFirstCharacter) {
  fillPattern();
  char beyond = screenChar(34, 5);
  InputLine l = nameLine("*.BIN", 5);
  pc.keys
      .call([&] {
        // This runs while the editor waits for its first key, the only moment at which the
        // preselection can be seen on the screen.
        EXPECT_EQ(screenText(13, 5, 6), "*.BIN ");
        for (int x = 13; x <= 17; ++x) EXPECT_EQ(screenAttr(x, 5), 0x70) << x;
        for (int x = 18; x <= 33; ++x) EXPECT_EQ(screenAttr(x, 5), 0x0F) << x;
        EXPECT_EQ(screenChar(34, 5), beyond);
        // The structure came in with cursor 0, but a preselection of 5 puts the cursor behind it:
        // 13 + 5 = 18.
        EXPECT_EQ(conWhereX(), 18);
        EXPECT_EQ(videoCursorShape(), 1);
      })
      .type("A")
      .call([&] { EXPECT_EQ(conWhereX(), 14); })
      .press(keyEnter);
  EXPECT_EQ(editLine(l), keyEnter);
  EXPECT_EQ(l.text[0], 'A');
  // The replaced text is cleared to zero bytes over the whole line, cells 1 to 20, and these show
  // as blanks. Cell 21 lies outside the line and keeps the blank it was given.
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(l.text[i], 0) << i;
  EXPECT_EQ(l.text[21], ' ');
  EXPECT_EQ(l.cursor, 1);
  EXPECT_EQ(l.selectLength, 0);
  EXPECT_EQ(screenText(13, 5, 21), "A" + std::string(20, ' '));
  for (int x = 13; x <= 33; ++x) EXPECT_EQ(screenAttr(x, 5), 0x0F) << x;
}

TEST_F(EditLineTest, RightDropsThePreselectionAndKeepsTheText) {
  InputLine l = nameLine("*.BIN", 5);
  pc.keys.press(keyRight).press(keyEnter);
  EXPECT_EQ(editLine(l), keyEnter);
  EXPECT_EQ(lineText(l, 0, 6), "*.BIN ");
  // Dropping the preselection leaves the cursor at 5, behind the text, and the same key then moves
  // it on to 6.
  EXPECT_EQ(l.cursor, 6);
  for (int x = 13; x <= 33; ++x) EXPECT_EQ(screenAttr(x, 5), 0x0F) << x;

  // Only the call right after setting selectLength shows it.
  pc.keys.press(keyEnter);
  editLine(l);
  EXPECT_EQ(screenAttr(13, 5), 0x0F);
}

TEST_F(EditLineTest, TypingOverwritesAtTheCursor) {
  InputLine l = nameLine(alphabet, 0, 1);
  pc.keys.type("xy").press(keyEnter);
  EXPECT_EQ(editLine(l), keyEnter);
  EXPECT_EQ(lineText(l, 0, 6), "AxyDEF");
  EXPECT_EQ(l.cursor, 3);
  EXPECT_EQ(screenText(14, 5, 2), "xy");
}

TEST_F(EditLineTest, TypingPastTheLastCellLeavesTheLine) {
  fillPattern();
  char beyond = screenChar(34, 5);
  InputLine l = nameLine(alphabet, 0, 20);
  // A marker in the first byte past the line, which shows whether the editor stores anything
  // there.
  l.text[21] = '#';
  pc.keys.type("Z");
  // No Enter is queued: storing Z in cell 20 moves the cursor to 21, outside the line, and that
  // ends the call. A typed character comes back in the high byte, here 0x5A for Z.
  EXPECT_EQ(editLine(l), 0x5A00);
  EXPECT_EQ(l.text[20], 'Z');
  EXPECT_EQ(screenChar(33, 5), 'Z');
  EXPECT_EQ(l.cursor, 21);

  // Outside the line a printable key is handed back at once, not stored.
  pc.keys.type("Q");
  EXPECT_EQ(editLine(l), 0x5100);
  EXPECT_EQ(l.text[21], '#');
  EXPECT_EQ(l.cursor, 21);
  EXPECT_EQ(screenChar(34, 5), beyond) << "nothing drawn past the line";

  // From 21, Left leads back into the line at cell 20, so the call goes on and takes the Enter as
  // well.
  pc.keys.press(keyLeft).press(keyEnter);
  EXPECT_EQ(editLine(l), keyEnter);
  EXPECT_EQ(l.cursor, 20);

  // And Left from the first cell leaves it on the other side.
  l.cursor = 0;
  pc.keys.press(keyLeft);
  EXPECT_EQ(editLine(l), keyLeft);
  EXPECT_EQ(l.cursor, -1);
}

TEST_F(EditLineTest, BackspaceAndDelete) {
  // Backspace on cell 5 removes E from cell 4 and shifts everything behind it left, including the
  // marker in byte 21, so the marker then stands in cells 20 and 21. Delete on cell 2 removes C,
  // shifts only cells 3 to 20 and fills cell 20 with a blank. Backspace at cell 0 and Delete on
  // the last cell or left of the line change nothing.
  const struct {
    const char* name;
    KeyCode key;
    int16_t cursor;
    const char* after;  // bytes 0..21
    int16_t cursorAfter;
  } cases[] = {
      {"backspace on cell 0", keyBackspace, 0, "ABCDEFGHIJKLMNOPQRSTU#", 0},
      {"backspace on cell 5", keyBackspace, 5, "ABCDFGHIJKLMNOPQRSTU##", 4},
      {"backspace past the end", keyBackspace, 21, "ABCDEFGHIJKLMNOPQRST##", 20},
      {"delete on cell 2", keyDelete, 2, "ABDEFGHIJKLMNOPQRSTU #", 2},
      {"delete on the last cell", keyDelete, 20, "ABCDEFGHIJKLMNOPQRSTU#", 20},
      {"delete left of the line", keyDelete, -1, "ABCDEFGHIJKLMNOPQRSTU#", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputLine l = nameLine(alphabet, 0, c.cursor);
    l.text[21] = '#';
    pc.keys.press(c.key);
    // Both keys end the call even when they changed the text, so no Enter has to follow.
    EXPECT_EQ(editLine(l), c.key);
    EXPECT_EQ(lineText(l, 0, 22), c.after);
    EXPECT_EQ(l.cursor, c.cursorAfter);
    EXPECT_EQ(l.mode, 0);
  }
}

TEST_F(EditLineTest, BackspaceOnAPreselectionClearsTheLine) {
  InputLine l = nameLine("*.BIN", 5);
  pc.keys.press(keyBackspace);
  EXPECT_EQ(editLine(l), keyBackspace);
  for (int i = 0; i <= 20; ++i) EXPECT_EQ(l.text[i], 0) << i;
  EXPECT_EQ(l.cursor, 0);
  EXPECT_EQ(screenText(13, 5, 21), std::string(21, ' '));
}

TEST_F(EditLineTest, KeysItDoesNotHandleAreHandedBackUntouched) {
  const KeyCode keys[] = {keyEnter, keyEsc,  keyTab, keyUp,  keyDown, keyPgUp,
                          keyPgDn,  keyHome, keyEnd, keyF10, 33,      0x8100};
  for (KeyCode key : keys) {
    SCOPED_TRACE(key);
    InputLine l = nameLine(alphabet, 0, 3);
    pc.keys.press(key);
    EXPECT_EQ(editLine(l), key);
    EXPECT_EQ(lineText(l, 0, 21), alphabet);
    EXPECT_EQ(l.cursor, 3);
  }
}

TEST_F(EditLineTest, CursorOnlyModeMovesButNeverEdits) {
  InputLine l = nameLine(alphabet, 0, 3);
  l.mode = 4;
  pc.keys.type("z").press(keyBackspace);
  EXPECT_EQ(editLine(l), keyBackspace);
  EXPECT_EQ(pc.keys.keysTaken, 2) << "the printable key was swallowed, not returned";
  EXPECT_EQ(lineText(l, 0, 21), alphabet);

  // The cursor goes 3, 4, 5, 4. Delete then ends the call without touching the text, and the Enter
  // stays queued for the second call below.
  pc.keys.press(keyRight).press(keyRight).press(keyLeft).press(keyDelete).press(keyEnter);
  EXPECT_EQ(editLine(l), keyDelete);
  EXPECT_EQ(l.cursor, 4);
  EXPECT_EQ(lineText(l, 0, 21), alphabet);
  EXPECT_EQ(editLine(l), keyEnter);
}

TEST_F(EditLineTest, AltHeldEndsTheCallWithZero) {
  InputLine l = nameLine("*.BIN", 5);
  pc.keys.altHeld(1);
  EXPECT_EQ(editLine(l), 0);
  EXPECT_EQ(lineText(l, 0, 6), "*.BIN ");
  // The cursor was set behind the preselection and selectLength was used up, although no key was
  // taken.
  EXPECT_EQ(l.cursor, 5);
  EXPECT_EQ(l.selectLength, 0);
}

TEST_F(EditLineTest, OnlyANewMousePressEndsTheCall) {
  InputLine l = nameLine(alphabet, 0, 3);
  pc.mouse.hold(1);
  pc.keys.pause(50).press(keyEnter);
  EXPECT_EQ(editLine(l), keyEnter) << "a button held from before is no press";

  pc.mouse.hold(1);
  // Neither the held button nor the movement ends the call. The new press does, and its button
  // number 2 is the return value.
  pc.keys.pause(10).moveMouse(1, 1).pause(10).click(5, 5, 2);
  EXPECT_EQ(editLine(l), 2);
  EXPECT_EQ(lineText(l, 0, 21), alphabet);
  EXPECT_EQ(l.cursor, 3);
}

using ListDrawTest = TuiTest;

TEST_F(ListDrawTest, FileListDrawsOnlyTheRowsItHas) {
  const char* texts[3] = {"A.BIN", "LONGNAME_ABCDEFGH.BIN", "C.BIN"};
  FarPtr names[3];
  for (int i = 0; i < 3; ++i) {
    names[i] = farAlloc(fileNameSlotSize);
    ASSERT_NE(names[i], 0u);
    std::strcpy(reinterpret_cast<char*>(farBytes(names[i])), texts[i]);
  }
  fillPattern();
  auto before = snapshot();
  FileList list{};
  list.left = 5;
  // Row 1 of the list is selected, which is screen row 4. With three names, rows 6 to 8 must keep
  // the pattern although the list reaches down to row 8.
  list.top = 3;
  list.right = 16;  // 12 cells of name
  list.bottom = 8;
  list.count = 3;
  list.selectedRow = 1;
  list.normalAttr = 0x0F;
  list.selectedAttr = 0xBF;
  list.names = names;
  drawFileList(list);

  EXPECT_EQ(screenText(5, 3, 13), " A.BIN       ");
  EXPECT_EQ(screenText(5, 4, 13), " LONGNAME_ABC");
  EXPECT_EQ(screenText(5, 5, 13), " C.BIN       ");
  for (int x = 5; x <= 17; ++x) {
    EXPECT_EQ(screenAttr(x, 3), 0x0F) << x;
    EXPECT_EQ(screenAttr(x, 4), 0xBF) << x;
    EXPECT_EQ(screenAttr(x, 5), 0x0F) << x;
  }
  // Nothing outside columns 5..17 of rows 3..5.
  for (int y = 3; y <= 5; ++y) {
    EXPECT_EQ(screenChar(4, y), char(before[((y - 1) * 80 + 3) * 2])) << y;
    EXPECT_EQ(screenChar(18, y), char(before[((y - 1) * 80 + 17) * 2])) << y;
    // Puts the 13 drawn cells back from the snapshot, so that the full comparison below reports
    // only writes outside them.
    std::memcpy(hostVideoMemory() + ((y - 1) * 80 + 4) * 2, &before[((y - 1) * 80 + 4) * 2], 13 * 2);
  }
  EXPECT_EQ(firstDifference(before, snapshot()), "");

  // Scrolled by one, within a text window.
  list.first = 1;
  list.count = 3;
  list.bottom = 4;
  // The selected row counts from the first visible name, so 0 means names[1] here. In the window
  // at (11,2), column 5 and row 3 become screen column 11 + 4 = 15 and row 2 + 2 = 4.
  list.selectedRow = 0;
  conSelectWindow(11, 2, 70, 20);
  drawFileList(list);
  EXPECT_EQ(screenText(15, 4, 13), " LONGNAME_ABC");
  EXPECT_EQ(screenAttr(15, 4), 0xBF);
  EXPECT_EQ(screenText(15, 5, 13), " C.BIN       ");
}

TEST_F(ListDrawTest, ScrollBarPlacesTheThumbOverTheTrack) {
  // The bar covers rows 3 to 8, with an end piece at each end and four track cells between. Thumb
  // 0 is the track cell below the top piece, thumb 3 the one above the bottom piece.
  const struct {
    int16_t thumb;
    const char* cells;
  } cases[] = {{0, "\x18\xDB\xB0\xB0\xB0\x19"}, {1, "\x18\xB0\xDB\xB0\xB0\x19"}, {3, "\x18\xB0\xB0\xB0\xDB\x19"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thumb);
    fillPattern();
    conSelectWindow(1, 1, 80, 25);
    ScrollBar bar{40, 3, 6, c.thumb, 0x3F};
    drawScrollBar(bar);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(screenChar(40, 3 + i), c.cells[i]) << i;
      EXPECT_EQ(screenAttr(40, 3 + i), 0x3F) << i;
    }
    EXPECT_NE(uint8_t(screenChar(40, 9)), 0x19);
    EXPECT_NE(uint8_t(screenChar(40, 2)), 0x18);
  }
}

class ListFilesTest : public TuiTest {
 protected:
  TempDir dir;
  // The slots in far memory, one spare to catch overruns, and their host view.
  FarPtr slotAddresses[fileNameSlotCount];
  char (*slots)[fileNameSlotSize] = nullptr;
  char* names[fileNameSlotCount];

  void SetUp() override {
    // Set before the base SetUp, which installs the machine.
    pc.machine.dosDirectory = dir.str();
    TuiTest::SetUp();
    FarPtr block = farAlloc((fileNameSlotCount + 1) * fileNameSlotSize);
    ASSERT_NE(block, 0u);
    slots = reinterpret_cast<char(*)[fileNameSlotSize]>(farBytes(block));
    // A slot that still starts with this filler was not written, which is how the tests detect an
    // overrun.
    std::memset(slots, '~', (fileNameSlotCount + 1) * fileNameSlotSize);
    for (int i = 0; i < fileNameSlotCount; ++i) {
      slotAddresses[i] = farAt(block, uint32_t(i) * fileNameSlotSize);
      names[i] = slots[i];
    }
  }
};

TEST_F(ListFilesTest, OrdinaryFilesSortedByteWise) {
  dir.write("B.BIN", "b");
  dir.write("A.BIN", "a");
  dir.write("a2.bin", "x");
  dir.write("NOTES.TXT", "t");
  dir.mkdir("C.BIN");
  // The pattern also matches a2.bin in small letters, while the directory C.BIN is left out.
  EXPECT_EQ(listFiles("*.BIN", slotAddresses), 3);
  EXPECT_STREQ(names[0], "A.BIN");
  EXPECT_STREQ(names[1], "B.BIN");
  EXPECT_STREQ(names[2], "a2.bin");  // capitals sort before small letters
  EXPECT_EQ(slots[3][0], '~');
}

TEST_F(ListFilesTest, NothingMatching) {
  dir.write("NOTES.TXT", "t");
  EXPECT_EQ(listFiles("*.BIN", slotAddresses), 0);
  EXPECT_EQ(listFiles("NOWHERE/*.BIN", slotAddresses), 0);
  EXPECT_EQ(slots[0][0], '~');
}

TEST_F(ListFilesTest, KeepsAtMost256Names) {
  // Written from F299 down to F000, so ascending names don't simply repeat the order of creation.
  for (int i = 299; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.BIN", i);
    dir.write(name, "");
  }
  EXPECT_EQ(listFiles("*.BIN", slotAddresses), 256);
  std::set<std::string> seen;
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(std::strlen(names[i]), 8u) << i;
    EXPECT_EQ(std::string(names[i]).substr(4), ".BIN");
    if (i > 0) {
      EXPECT_LT(std::strcmp(names[i - 1], names[i]), 0) << i;
    }
    seen.insert(names[i]);
  }
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(slots[fileNameSlotCount][0], '~');
}

TEST_F(ListFilesTest, LongNamesAreCutToFitTheirSlot) {
  // The name has 104 characters. The cut to 79 leaves room for the terminator but loses the
  // extension, so the pattern has to be matched against the full name.
  std::string longName = std::string(100, 'L') + ".BIN";
  dir.write(longName, "");
  dir.write("A.BIN", "");
  EXPECT_EQ(listFiles("*.BIN", slotAddresses), 2);
  EXPECT_STREQ(names[0], "A.BIN");
  EXPECT_EQ(std::string(names[1]), longName.substr(0, 79));
  EXPECT_EQ(slots[2][0], '~');
}
