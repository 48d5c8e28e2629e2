// The OPEN FILE dialog driven through File, Open.
#include <algorithm>
#include <cstdio>

#include "dialogtest.h"
#include "image/loader.h"

namespace {

// The dialog's interior starts at screen column 21, row 7.
constexpr int fieldX = 33, fieldY = 8;
// A list row is 20 columns wide, 22 to 41: one blank, then 19 for the name. The scroll bar stands
// at column 42.
constexpr int listX = 22, listY = 10;
// Column of each button's left edge, where the focused one shows the 0x10 marker.
constexpr int okX = 25, cancelX = 45, buttonY = 18;

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::string field() { return trimmed(screenText(fieldX, fieldY, 21)); }
std::string countLine() { return screenText(listX, 16, 17); }
std::string listName(int row) { return trimmed(screenText(listX + 1, listY + row, 19)); }
int highlightedRow() {
  for (int row = 0; row < 6; ++row)
    if (screenAttr(listX, listY + row) == 0xBF) return row;
  return -1;
}
int thumb() {
  for (int cell = 0; cell < 4; ++cell)
    if (uint8_t(screenChar(listX + 20, listY + 1 + cell)) == 0xDB) return cell;
  return -1;
}
bool okFocused() { return uint8_t(screenChar(okX, buttonY)) == 0x10 && uint8_t(screenChar(cancelX, buttonY)) != 0x10; }
bool cancelFocused() {
  return uint8_t(screenChar(cancelX, buttonY)) == 0x10 && uint8_t(screenChar(okX, buttonY)) != 0x10;
}
bool listRowBlank(int row) {
  for (int x = listX; x < listX + 20; ++x)
    if (screenChar(x, listY + row) != ' ' || screenAttr(x, listY + row) != 0x0F) return false;
  return true;
}

class FileDialogTest : public DialogTest {
 protected:
  void openDialog() { keys().type("fo"); }
  // One byte is enough because these files are listed but never have to load. Single-digit numbers
  // keep the sorted order equal to the numeric one, so count should not exceed 10.
  void addFiles(int count) {
    for (int i = 0; i < count; ++i) dir.write("F" + std::to_string(i) + ".BIN", "x");
  }
};

TEST_F(FileDialogTest, NoMatchShowsZeroAndDownConfirmsThePattern) {
  machine();
  afterStartup();
  openDialog();
  keys().call([] {
    EXPECT_EQ(countLine(), "Total   0 File(s)");
    EXPECT_EQ(field(), "*.BIN");
    EXPECT_EQ(screenAttr(fieldX, fieldY), 0x70);  // preselected pattern
    for (int row = 0; row < 6; ++row) EXPECT_TRUE(listRowBlank(row)) << row;
    EXPECT_EQ(screenText(22, 8, 11), "File Name:[");
    EXPECT_EQ(screenChar(54, 8), ']');
    // The window: single frame 0x3B, title line 0xF3 with the title centred, text 0x3F.
    EXPECT_EQ(uint8_t(screenChar(20, 5)), 0xDA);
    EXPECT_EQ(screenAttr(20, 5), 0x3B);
    EXPECT_EQ(uint8_t(screenChar(60, 20)), 0xD9);
    // The interior is 39 columns wide, 21 to 59. A title of 9 leaves 30, half of it on each side:
    // 21 + 15 = 36.
    EXPECT_EQ(screenText(36, 6, 9), "OPEN FILE");
    for (int x = 21; x <= 59; ++x) EXPECT_EQ(screenAttr(x, 6), 0xF3) << x;
    EXPECT_EQ(screenAttr(22, 8), 0x3F);
    // Column 61 lies just outside the frame, whose right edge is at 60: this is the window's
    // shadow.
    EXPECT_EQ(screenAttr(61, 6), 0x08);
    // The scroll bar in 0x3F right of the list.
    EXPECT_EQ(uint8_t(screenChar(listX + 20, listY)), 0x18);
    EXPECT_EQ(uint8_t(screenChar(listX + 20, listY + 5)), 0x19);
    EXPECT_EQ(screenAttr(listX + 20, listY + 2), 0x3F);
    // With no files the thumb rests in the top cell.
    EXPECT_EQ(thumb(), 0);
  });
  keys().press(keyDown);
  keys().call([] {
    EXPECT_EQ(field(), "*.BIN");
    // The field has dropped the preselection colour 0x70, since Down confirmed the pattern and
    // there was no list to enter.
    EXPECT_EQ(screenAttr(fieldX, fieldY), 0x0F);
    EXPECT_TRUE(okFocused());
  });
  keys().press(keyEnter);  // OK: the menu loop cannot open "*.BIN"
  keys().call([] {
    EXPECT_TRUE(dumpContains("FILE OPEN ERROR !!")) << screenDump();
    EXPECT_STREQ(romFileName, "*.BIN");
  });
  keys().press(keyEnter);
  exitProgram();
  EXPECT_EQ(run(), 1);
}

// One row of the table: press key repeat times, then compare the screen. highlight is a row of the
// six-row window, so the selected file is the first one shown plus highlight. The thumbCell values
// agree with index * 4 / count rounded down; for ten files, index 4 gives 1, 6 gives 2 and 9 gives
// 3.
struct ListStep {
  KeyCode key;
  int repeat;
  const char* firstShown;
  int highlight;
  const char* inField;
  int thumbCell;
};

TEST_F(FileDialogTest, TenNamesScrollWithHighlightFieldAndThumb) {
  machine();
  addFiles(10);
  afterStartup();
  openDialog();
  keys().call([] {
    EXPECT_EQ(countLine(), "Total  10 File(s)");
    EXPECT_EQ(listName(0), "F0.BIN");
    EXPECT_EQ(listName(5), "F5.BIN");
  });
  keys().press(keyDown);  // "*.BIN" is no file: into the list
  const ListStep steps[] = {
      {0, 0, "F0.BIN", 0, "F0.BIN", 0},       {keyEnd, 1, "F4.BIN", 5, "F9.BIN", 3},
      {keyHome, 1, "F0.BIN", 0, "F0.BIN", 0}, {keyPgDn, 1, "F4.BIN", 0, "F4.BIN", 1},  // first stops at count - 6
      {keyPgUp, 1, "F0.BIN", 0, "F0.BIN", 0}, {keyDown, 5, "F0.BIN", 5, "F5.BIN", 2},
      {keyDown, 1, "F1.BIN", 5, "F6.BIN", 2},  // scrolls one name
      {keyUp, 6, "F0.BIN", 0, "F0.BIN", 0},   {keyUp, 1, "F0.BIN", 0, "F0.BIN", 0},
      {keyEnd, 1, "F4.BIN", 5, "F9.BIN", 3},  {keyDown, 3, "F4.BIN", 5, "F9.BIN", 3},
  };
  for (const ListStep& s : steps) {
    for (int i = 0; i < s.repeat; ++i) keys().press(s.key);
    keys().call([s] {
      SCOPED_TRACE(testing::Message() << "key " << s.key);
      EXPECT_EQ(listName(0), s.firstShown);
      EXPECT_EQ(highlightedRow(), s.highlight);
      EXPECT_EQ(field(), s.inField);
      EXPECT_EQ(screenAttr(fieldX, fieldY), 0x70);
      EXPECT_EQ(thumb(), s.thumbCell);
    });
  }
  keys().press(keyEnter);
  keys().call([] {
    EXPECT_EQ(field(), "F9.BIN");
    EXPECT_TRUE(okFocused());
  });
  keys().press(keyLeft);  // wraps from OK to Cancel
  keys().call([] { EXPECT_TRUE(cancelFocused()); });
  keys().press(keyRight);
  keys().call([] { EXPECT_TRUE(okFocused()); });
  keys().press(keyEsc);  // Cancel
  keys().call([] {
    EXPECT_EQ(imageLength, 0u);
    EXPECT_FALSE(dumpContains("OPEN FILE"));
  });
  exitProgram();
  EXPECT_EQ(run(), 1);
}

TEST_F(FileDialogTest, ThreeNamesEndHighlightsTheThird) {
  machine();
  addFiles(3);
  afterStartup();
  openDialog();
  keys().call([] {
    EXPECT_EQ(countLine(), "Total   3 File(s)");
    for (int row = 3; row < 6; ++row) EXPECT_TRUE(listRowBlank(row)) << row;
  });
  // Tab enters the list just as Down does.
  keys().press(keyTab).press(keyEnd);
  keys().call([] {
    // End goes to the last file, index 3 - 1 = 2, not to the bottom row of the window.
    EXPECT_EQ(highlightedRow(), 2);
    EXPECT_EQ(listName(0), "F0.BIN");
    EXPECT_EQ(field(), "F2.BIN");
    // 2 * 4 / 3 rounded down is 2, so in a short list the last file does not bring the thumb to
    // the lowest cell.
    EXPECT_EQ(thumb(), 2);
    for (int row = 3; row < 6; ++row) EXPECT_TRUE(listRowBlank(row)) << row;
  });
  // All names fit in the window, so neither key may scroll or highlight an empty row.
  keys().press(keyPgDn).press(keyDown);
  keys().call([] {
    EXPECT_EQ(highlightedRow(), 2);
    EXPECT_EQ(listName(0), "F0.BIN");
  });
  keys().press(keyEsc);
  exitProgram();
  EXPECT_EQ(run(), 1);
}

// Checking a typed name loads it at once; a dialog that then ends without
// OK (Cancel, or Esc in the list) puts back what the store held, so FLASH
// DOWNLOAD sends the file the panel names, or nothing.
TEST_F(FileDialogTest, ACancelledDialogLeavesNoImageTheUserDidNotConfirm) {
  struct Case {
    const char* name;
    bool loadedBefore;
    const char* keys;  // after "r120.bin"
  };
  int n = 0;
  for (const Case& c : {Case{"cancel, nothing loaded", false,
                             "\n"
                             "c"},
                        Case{"cancel, ROM.BIN loaded", true,
                             "\n"
                             "c"},
                        Case{"Esc, ROM.BIN loaded", true, "\n\x1b"}, Case{"typed then Tab, Esc", true, "\t\x1b"}}) {
    SCOPED_TRACE(c.name);
    const std::string here = "case" + std::to_string(n++) + "/";
    m = std::make_unique<SimTestMachine>(oneDrive, dir.mkdir(here));
    std::vector<uint8_t> rom = writeBinaryRom(here + "ROM.BIN", mainDrive, 1);
    writeBinaryRom(here + "R120.BIN", mainDrive, 2);
    afterStartup();
    openDialog();
    keys().type("r120.bin");
    keys().type(c.keys);
    keys().call([&] {
      EXPECT_FALSE(dumpContains("OPEN FILE"));
      if (c.loadedBefore) {
        EXPECT_STREQ(romFileName, "ROM.BIN");
        EXPECT_EQ(imageLength, imageStoreBytes);
        EXPECT_TRUE(readStore() == rom);
        EXPECT_NE(screenRow(8).find("ROM.BIN"), std::string::npos) << screenDump();
      } else {
        EXPECT_EQ(imageLength, 0u);
        EXPECT_NE(screenRow(8).find("FILE NOT OPENED"), std::string::npos) << screenDump();
      }
    });
    keys().type("lf");
    if (!c.loadedBefore) {
      keys().call([] { EXPECT_TRUE(dumpContains("ROM FILE NOT OPENED !!")) << screenDump(); });
      keys().press(keyEnter);
    } else {
      keys().pause(10000).press(keyEsc);
    }
    exitProgram();
    if (c.loadedBefore) EXPECT_EQ(run({"ROM.BIN"}), 1);
    else EXPECT_EQ(run(), 1);
    const std::vector<uint8_t>& flashed = m->cdrw(ide::primaryMaster)->flash();
    if (c.loadedBefore) EXPECT_TRUE(flashed == rom) << "the drive got another image than ROM.BIN's";
    else EXPECT_TRUE(flashed.empty() || flashed != ide::makeBinaryRom(mainDrive, 2));
  }
}

// A refused file typed, or another name chosen from the list, and then
// Cancel: the name stays that of the image the store holds, which is what
// the panel and the flash history show.
TEST_F(FileDialogTest, CancelAfterAnotherNameKeepsTheLoadedFilesName) {
  machine();
  writeBinaryRom("ROM.BIN", mainDrive);
  dir.write("BAD.OBJ", ":0100000001FE\n");  // no end-of-file record
  dir.write("A.BIN", "x");                  // first in the list
  afterStartup();
  openDialog();
  keys().type("rom.bin\n").press(keyEnter);  // OK
  openDialog();
  keys().type("bad.obj\n").press(keyEsc);
  keys().call([] {
    EXPECT_EQ(imageLength, imageStoreBytes);
    EXPECT_STREQ(romFileName, "ROM.BIN");
  });
  openDialog();
  keys().press(keyDown).press(keyEnter);  // the list's first name, A.BIN ...
  keys().press(keyLeft).press(keyEnter);  // ... then Cancel
  keys().call([] { EXPECT_STREQ(romFileName, "ROM.BIN"); });
  exitProgram();
  EXPECT_EQ(run(), 1);
}

TEST_F(FileDialogTest, LeadingBlanksAndCaseInATypedName) {
  machine();
  std::vector<uint8_t> rom = writeBinaryRom("ROM.BIN", mainDrive);
  afterStartup();
  openDialog();
  // Leading blanks are skipped and the name ends at the next blank, so the x is dropped.
  keys().type("  rom.bin  x\n");
  keys().call([] { EXPECT_EQ(field(), "ROM.BIN"); });
  keys().press(keyEnter);  // OK: the menu loop loads it and redraws both panels
  keys().call([&rom] {
    EXPECT_EQ(imageLength, imageStoreBytes);
    // The size is in hexadecimal: 0x80000 is 524,288 bytes, the full store.
    EXPECT_NE(screenRow(8).find("ROM.BIN     [80000 Bytes]"), std::string::npos) << screenDump();
    char hex[3];
    snprintf(hex, sizeof hex, "%02X", rom[0]);
    // The first byte of the file is the first cell of the dump, so this shows that the buffer
    // panel was redrawn as well.
    EXPECT_EQ(screenText(11, 14, 2), hex);
  });
  exitProgram();
  EXPECT_EQ(run(), 1);
}

TEST_F(FileDialogTest, TypedPatternRelistsAndKeepsThePattern) {
  machine();
  dir.write("Z.BIN", "x");
  dir.write("B.OBJ", "x");
  // Written after B.OBJ but expected before it: the list is sorted by name.
  dir.write("A.OBJ", "x");
  afterStartup();
  openDialog();
  keys().call([] {
    EXPECT_EQ(countLine(), "Total   1 File(s)");
    EXPECT_EQ(listName(0), "Z.BIN");
  });
  keys().type("*.obj\n");
  keys().call([] {
    EXPECT_EQ(countLine(), "Total   2 File(s)");
    EXPECT_EQ(listName(0), "A.OBJ");
    EXPECT_EQ(listName(1), "B.OBJ");
    EXPECT_TRUE(listRowBlank(2));
    EXPECT_EQ(field(), "*.OBJ");
    // All five characters of "*.OBJ" are preselected again, so the next pattern replaces this one
    // instead of being appended.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(screenAttr(fieldX + i, fieldY), 0x70);
  });
  keys().type("*.txt\n");  // no match: the count says 0, the list keeps what it showed
  keys().call([] {
    EXPECT_EQ(countLine(), "Total   0 File(s)");
    EXPECT_EQ(listName(0), "A.OBJ");
  });
  keys().press(keyEsc);
  keys().call([] { EXPECT_FALSE(dumpContains("OPEN FILE")); });
  exitProgram();
  EXPECT_EQ(run(), 1);
}

// The list holds plain names; the name taken from it keeps the pattern's
// folder, so a same-named file of the current folder is never the one loaded.
TEST_F(FileDialogTest, ANameFromAFoldersListIsThatFoldersFile) {
  int n = 0;
  for (const char* pattern : {"sub\\*.bin", "SUB/*.BIN"}) {
    SCOPED_TRACE(pattern);
    const std::string here = "case" + std::to_string(n++) + "/";
    m = std::make_unique<SimTestMachine>(oneDrive, dir.mkdir(here));
    std::vector<uint8_t> inFolder = writeBinaryRom(here + "SUB/S1.BIN", mainDrive, 1);
    writeBinaryRom(here + "S1.BIN", mainDrive, 2);  // another revision, here
    afterStartup();
    openDialog();
    keys().type(pattern).press(keyDown);
    std::string folder = std::string(pattern).substr(0, 4);
    for (char& ch : folder) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    keys().call([&] {
      EXPECT_EQ(countLine(), "Total   1 File(s)");
      EXPECT_EQ(listName(0), "S1.BIN");
      EXPECT_EQ(field(), folder + "S1.BIN");
    });
    keys().press(keyEnter);
    keys().call([&] { EXPECT_EQ(field(), std::string(romFileName)); });
    keys().press(keyEnter);
    keys().call([&] {
      EXPECT_EQ(std::string(romFileName), folder + "S1.BIN");
      EXPECT_TRUE(readStore() == inFolder);
      EXPECT_NE(screenRow(8).find(romFileName), std::string::npos) << screenDump();
    });
    exitProgram();
    EXPECT_EQ(run(), 1);
  }
}

// A long folder: the field's 21 cells and the panel show the name's end, and
// the confirmed name is still the whole path.
TEST_F(FileDialogTest, ALongPathShowsItsEnd) {
  machine();
  std::vector<uint8_t> rom = writeBinaryRom("LONG_FOLDER/OF_ROMS/S1_WITH_A_LONG_NAME.BIN", mainDrive, 1);
  afterStartup();
  openDialog();
  keys().type("long_folder\\of_roms\\*").press(keyDown).press(keyEnter);
  keys().call([] {
    EXPECT_EQ(field(), "...TH_A_LONG_NAME.BIN");
    EXPECT_STREQ(romFileName, "LONG_FOLDER\\OF_ROMS\\S1_WITH_A_LONG_NAME.BIN");
    // The frame's bracket after the field is untouched.
    EXPECT_EQ(screenText(fieldX + 21, fieldY, 1), "]");
  });
  keys().press(keyEnter);
  keys().call([&] {
    EXPECT_TRUE(readStore() == rom);
    EXPECT_NE(screenRow(8).find("...\\OF_ROMS\\S1_WITH_A_LONG_NAME.BIN [80000 Bytes]"), std::string::npos)
        << screenDump();
    EXPECT_EQ(screenRow(9).find("BIN"), std::string::npos) << screenDump();  // no wrap
  });
  exitProgram();
  EXPECT_EQ(run(), 1);
}

// The dialog upper-cases what is typed; the folder's lower-case name is still found.
TEST_F(FileDialogTest, TypedNameInALowerCaseFolderLoads) {
  machine();
  writeBinaryRom("lowdir/y.bin", mainDrive);
  afterStartup();
  openDialog();
  keys().type("lowdir\\y.bin\n");
  keys().call([] {
    EXPECT_EQ(field(), "LOWDIR\\Y.BIN");
    EXPECT_TRUE(okFocused());
    // Loaded on confirming the name, so the lookup has already matched both the folder and the
    // file regardless of case.
    EXPECT_EQ(imageLength, imageStoreBytes);
  });
  keys().press(keyEnter);
  keys().call([] { EXPECT_NE(screenRow(8).find("LOWDIR\\Y.BIN"), std::string::npos) << screenDump(); });
  exitProgram();
  EXPECT_EQ(run(), 1);
}

TEST_F(FileDialogTest, MousePressTakesTheNameAndStaysInTheField) {
  machine();
  afterStartup();
  openDialog();
  // A press counts only after the wait has seen the buttons up.
  keys().type("  abc").pause(50).click(5, 5);
  keys().call([] {
    // The press ends the typing as a confirmation would: blanks stripped, upper case, name stored.
    // But neither the list nor the buttons get the focus.
    EXPECT_EQ(field(), "ABC");
    EXPECT_STREQ(romFileName, "ABC");
    EXPECT_EQ(countLine(), "Total   0 File(s)");
  });
  keys().press(keyEsc);
  exitProgram();
  EXPECT_EQ(run(), 1);
}

TEST_F(FileDialogTest, ConfirmationLettersChooseWithoutEnter) {
  machine();
  writeBinaryRom("ROM.BIN", mainDrive);
  afterStartup();
  openDialog();
  // Confirming the name has already loaded the file. The panel still says FILE NOT OPENED because
  // only OK redraws it.
  keys().type("rom.bin\n").type("c");  // Cancel
  keys().call([] { EXPECT_NE(screenRow(8).find("FILE NOT OPENED"), std::string::npos); });
  openDialog();
  keys().type("rom.bin\n").type("o");  // OK
  keys().call([] { EXPECT_NE(screenRow(8).find("ROM.BIN"), std::string::npos) << screenDump(); });
  exitProgram();
  EXPECT_EQ(run(), 1);
}

TEST_F(FileDialogTest, DifferentModelKeepsPanelsButEmptiesTheStore) {
  machine();
  // The different seeds give the two files different contents, so a byte on screen can be traced
  // to its file.
  std::vector<uint8_t> good = writeBinaryRom("GOOD.BIN", mainDrive, 1);
  writeBinaryRom("OTHER.BIN", otherDrive, 2);
  afterStartup();
  openDialog();
  // The first Down enters the list at GOOD.BIN, the second moves to OTHER.BIN, and Enter takes it.
  keys().press(keyDown).press(keyDown).press(keyEnter);
  keys().call([] { EXPECT_EQ(field(), "OTHER.BIN"); });
  keys().press(keyEnter);
  keys().call([] {
    EXPECT_TRUE(dumpContains("DIFFERENT MODEL !!")) << screenDump();
    EXPECT_EQ(imageLength, 0u);
    // readStore borrows transferPage and puts its contents back, so looking at the store here does
    // not disturb the program.
    std::vector<uint8_t> store = readStore();
    // The refused file costs the user the good image too: every byte of the store is 0, not just
    // the length.
    EXPECT_EQ(std::count(store.begin(), store.end(), 0), static_cast<long>(store.size()));
  });
  keys().press(keyEnter);
  keys().call([&good] {
    // Still the image loaded from the command line.
    EXPECT_NE(screenRow(8).find("GOOD.BIN"), std::string::npos) << screenDump();
    char hex[3];
    snprintf(hex, sizeof hex, "%02X", good[0]);
    EXPECT_EQ(screenText(12, 14, 2), hex);
  });
  keys().type("lf");  // FLASH DOWNLOAD now refuses
  keys().call([] { EXPECT_TRUE(dumpContains("ROM FILE NOT OPENED !!")) << screenDump(); });
  keys().press(keyEnter);
  exitProgram();
  EXPECT_EQ(run({"GOOD.BIN"}), 1);
}

}  // namespace
