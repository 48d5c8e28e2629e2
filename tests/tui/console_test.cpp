#include "platform/video.h"
#include "tuitest.h"

using ConsoleTest = TuiTest;

TEST_F(ConsoleTest, ReadKeyEncodesKeysInTypingOrderAndNeverWaits) {
  EXPECT_EQ(readKey(), keyNone);
  pc.keys.type("aA").press(keyUp).press(keyEnter).press(33);
  EXPECT_EQ(readKey(), 0x6100);
  EXPECT_EQ(readKey(), 0x4100);
  EXPECT_EQ(readKey(), 72);  // extended: the scan code itself, not 0x4800
  EXPECT_EQ(readKey(), keyEnter);
  EXPECT_EQ(readKey(), 33);  // Alt+F
  EXPECT_EQ(readKey(), keyNone);
  // Seven reads were made, but the two that found the queue empty took no key.
  EXPECT_EQ(pc.keys.keysTaken, 5);
}

TEST_F(ConsoleTest, FoldCaseTurnsOnlySmallLettersIntoCapitals) {
  // Only the high byte, the character, decides: 0x6101 becomes 0x4101 with its low byte kept,
  // while 0x60FF and 0x7B00 lie just outside 'a' to 'z'.
  const struct {
    KeyCode in, out;
  } cases[] = {{0x6100, 0x4100}, {0x7A00, 0x5A00}, {0x6000, 0x6000}, {0x7B00, 0x7B00},
               {0x4100, 0x4100}, {keyUp, keyUp},   {0x60FF, 0x60FF}, {0x6101, 0x4101}};
  for (const auto& c : cases) EXPECT_EQ(foldCase(c.in), c.out) << std::hex << c.in;
}

TEST_F(ConsoleTest, CellAttributeTouchesOnlyTheAttributeByte) {
  fillPattern();
  conGotoXY(7, 9);
  char before = screenChar(80, 25);
  setCellAttribute(80, 25, 0x4E);
  EXPECT_EQ(screenAttr(80, 25), 0x4E);
  EXPECT_EQ(getCellAttribute(80, 25), 0x4E);
  EXPECT_EQ(screenChar(80, 25), before);
  EXPECT_EQ(conWhereX(), 7);
  EXPECT_EQ(conWhereY(), 9);

  // The current text window does not shift the addressing.
  conSelectWindow(10, 5, 40, 20);
  setCellAttribute(1, 1, 0x21);
  EXPECT_EQ(screenAttr(1, 1), 0x21);
  EXPECT_EQ(getCellAttribute(1, 1), 0x21);
}

TEST_F(ConsoleTest, CellsOffTheScreenAreIgnored) {
  fillPattern();
  auto before = snapshot();
  setCellAttribute(81, 1, 0x08);  // would be (1,2) in memory
  setCellAttribute(1, 26, 0x08);  // past the end of screen memory
  // Column 0 would work out to the cell before the start of screen memory.
  setCellAttribute(0, 1, 0x08);
  EXPECT_EQ(firstDifference(before, snapshot()), "");
  // Every pattern attribute has bit 0 set, so 0 cannot be the colour of some other cell read by
  // mistake.
  EXPECT_EQ(getCellAttribute(81, 1), 0);
}

TEST_F(ConsoleTest, CursorShapesBlinkAndPalette) {
  // The BIOS cursor type bytes themselves: start line (bit 5 = off) and end line.
  const struct {
    int16_t shape;
    uint8_t start;
  } shapes[] = {{1, 0x00}, {2, 0x0F}, {0, 0x29}};
  for (const auto& c : shapes) {
    setCursorShape(c.shape);
    EXPECT_EQ(videoCursorShape(), c.shape);
    EXPECT_EQ(videoCursorStartLine(), c.start) << c.shape;
    EXPECT_EQ(videoCursorEndLine(), 16) << c.shape;
  }

  setBlinkMode(0);
  EXPECT_EQ(videoBlink(), 0);
  // A nonzero mode other than 1 also turns blinking on and reads back as 1.
  setBlinkMode(5);
  EXPECT_EQ(videoBlink(), 1);

  loadPalette(programPalette);
  EXPECT_EQ(videoPaletteRegister(6), 0x30);
  EXPECT_EQ(videoPaletteRegister(14), 0x0E);
}

TEST_F(ConsoleTest, MousePositionReportsOnlyChanges) {
  int16_t x = -1, y = -1;
  EXPECT_EQ(mousePosition(x, y), 0);  // the pointer starts at pixel (0,0)
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  pc.mouse.moveToCell(3, 2);
  EXPECT_EQ(mousePosition(x, y), 1);
  // Pixels count from 0, eight to a cell: (3-1)*8 is 16 and (2-1)*8 is 8.
  EXPECT_EQ(x, 16);
  EXPECT_EQ(y, 8);
  EXPECT_EQ(mousePosition(x, y), 0);
  pc.mouse.moveToCell(1, 1);
  EXPECT_EQ(mousePosition(x, y), 1);

  // The last position belongs to the run: a reset forgets it.
  pc.mouse.moveToCell(5, 5);
  EXPECT_EQ(mousePosition(x, y), 1);
  resetConsoleState();
  // The pointer still stands at pixel (32,32), yet it counts as a change again because the
  // remembered position is gone.
  EXPECT_EQ(mousePosition(x, y), 1);
}

TEST_F(ConsoleTest, MouseDriverCalls) {
  EXPECT_EQ(resetMouse(), 0xFFFF);
  showMouse(1);
  EXPECT_TRUE(pc.mouse.shown);
  showMouse(0);
  EXPECT_FALSE(pc.mouse.shown);
  pc.mouse.hold(6);
  EXPECT_EQ(mouseButtons(), 6);
}

TEST(ConsoleNoMouse, WithoutADriverNoButtonIsEverSeen) {
  // Builds its own platform, because withMouse must be cleared before install(), which the
  // fixture's SetUp calls on its own.
  TestPlatform pc;
  pc.withMouse = false;
  pc.install();
  resetConsoleState();
  pc.mouse.hold(1);
  pc.mouse.moveToCell(10, 10);
  EXPECT_EQ(resetMouse(), 0);
  EXPECT_EQ(mouseButtons(), 0);
  int16_t x, y;
  EXPECT_EQ(mousePosition(x, y), 0);
}
