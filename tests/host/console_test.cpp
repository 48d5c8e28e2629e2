#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/video.h"
#include "support/testplatform.h"

namespace {
class Console : public ::testing::Test {
 protected:
  void SetUp() override { pc.install(); }
  TestPlatform pc;
};

void fillScreen(char c, uint8_t attr) {
  uint8_t* v = hostVideoMemory();
  for (int i = 0; i < screenWidth * screenHeight; ++i) {
    v[i * 2] = uint8_t(c);
    v[i * 2 + 1] = attr;
  }
}
}  // namespace

TEST_F(Console, PowerOnState) {
  conSetAttr(0x1F);
  conSelectWindow(5, 5, 10, 10);
  videoSetPaletteRegister(3, 0x18);
  videoSetBlink(0);
  videoSetCursorType(0x29, 16);
  conPutString("x");
  pc.install();

  EXPECT_EQ(screenRow(1), std::string(80, ' '));
  EXPECT_EQ(screenAttr(80, 25), 0x07);
  TextInfo info;
  conTextInfo(info);
  EXPECT_EQ(info.left, 1);
  EXPECT_EQ(info.top, 1);
  EXPECT_EQ(info.right, 80);
  EXPECT_EQ(info.bottom, 25);
  EXPECT_EQ(info.attribute, 0x07);
  EXPECT_EQ(info.curX, 1);
  EXPECT_EQ(info.curY, 1);
  const uint8_t standard[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(videoPaletteRegister(i), standard[i]) << int(i);
  EXPECT_EQ(videoBlink(), 1);
  EXPECT_EQ(videoCursorShape(), 2);
  EXPECT_FALSE(displayInFullScreen());
}

TEST_F(Console, CursorShapesFromStartLine) {
  videoSetCursorType(0x29, 16);
  EXPECT_EQ(videoCursorShape(), 0);
  videoSetCursorType(0x00, 16);
  EXPECT_EQ(videoCursorShape(), 1);
  videoSetCursorType(0x0F, 16);
  EXPECT_EQ(videoCursorShape(), 2);
}

TEST_F(Console, WrapsAtWindowEdgeAndScrollsOnlyTheWindow) {
  fillScreen('#', 0x4E);
  conSelectWindow(10, 5, 14, 7);
  conSetAttr(0x1F);
  conPutString("ABCDEFGHIJKLMNO");  // fills the window; the last cell scrolls it
  conPutString("PQ");

  EXPECT_EQ(screenText(10, 5, 5), "FGHIJ");
  EXPECT_EQ(screenText(10, 6, 5), "KLMNO");
  EXPECT_EQ(screenText(10, 7, 5), "PQ   ");
  EXPECT_EQ(screenAttr(14, 7), 0x1F);  // blank row in the current attribute
  EXPECT_EQ(conWhereX(), 3);
  EXPECT_EQ(conWhereY(), 3);
  int hx, hy;
  videoCursorPosition(hx, hy);
  EXPECT_EQ(hx, 12);
  EXPECT_EQ(hy, 7);
  // Nothing outside the window moved.
  EXPECT_EQ(screenText(9, 4, 7), "#######");
  EXPECT_EQ(screenText(9, 8, 7), "#######");
  for (int y = 5; y <= 7; ++y) {
    EXPECT_EQ(screenChar(9, y), '#');
    EXPECT_EQ(screenChar(15, y), '#');
    EXPECT_EQ(screenAttr(15, y), 0x4E);
  }
}

TEST_F(Console, ControlCharacters) {
  conSelectWindow(1, 1, 20, 3);
  conGotoXY(3, 1);
  conPutString("ab\nc");
  EXPECT_EQ(screenText(3, 1, 2), "ab");
  EXPECT_EQ(screenChar(5, 2), 'c');  // line feed keeps the column
  conPutChar('\r');
  EXPECT_EQ(conWhereX(), 1);
  conPutChar(8);  // at the left edge: stays
  EXPECT_EQ(conWhereX(), 1);
  conPutString("xy\b");
  EXPECT_EQ(conWhereX(), 2);
  EXPECT_EQ(screenChar(2, 2), 'y');  // backspace does not erase
  conPutChar('\t');
  conPutChar(0);
  EXPECT_EQ(uint8_t(screenChar(2, 2)), 9);
  EXPECT_EQ(uint8_t(screenChar(3, 2)), 0);

  std::string before = screenDump();
  int beeps = pc.display.beeps;
  conPutChar(7);
  EXPECT_EQ(pc.display.beeps, beeps + 1);
  EXPECT_EQ(screenDump(), before);
  EXPECT_EQ(conWhereX(), 4);

  // Line feed on the bottom row scrolls.
  conGotoXY(1, 3);
  conPutString("z\n");
  EXPECT_EQ(screenChar(1, 2), 'z');
  EXPECT_EQ(conWhereY(), 3);
}

TEST_F(Console, InvalidWindowsAndPositionsAreIgnored) {
  conSelectWindow(10, 5, 19, 9);
  conGotoXY(2, 2);
  const int bad[][4] = {{70, 1, 81, 5}, {0, 1, 10, 5}, {1, 0, 10, 5}, {1, 20, 10, 26}, {10, 5, 9, 6}, {10, 5, 12, 4}};
  for (const auto& r : bad) {
    conSelectWindow(r[0], r[1], r[2], r[3]);
    TextInfo info;
    conTextInfo(info);
    EXPECT_EQ(info.left, 10) << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
    EXPECT_EQ(info.bottom, 9);
    EXPECT_EQ(info.curX, 2);
    EXPECT_EQ(info.curY, 2);
  }
  const int outside[][2] = {{0, 1}, {1, 0}, {11, 1}, {1, 6}, {-3, 2}};
  for (const auto& p : outside) {
    conGotoXY(p[0], p[1]);
    EXPECT_EQ(conWhereX(), 2);
    EXPECT_EQ(conWhereY(), 2);
  }
  conGotoXY(10, 5);
  conPutChar('E');
  // The window's last cell: writing it wraps below the bottom and scrolls.
  EXPECT_EQ(screenChar(19, 8), 'E');
  EXPECT_EQ(screenChar(19, 9), ' ');
  // A selected window puts the cursor at its top-left cell.
  conSelectWindow(1, 25, 80, 25);
  EXPECT_EQ(conWhereX(), 1);
  EXPECT_EQ(conWhereY(), 1);
}

TEST_F(Console, PrintfConversions) {
  struct Case {
    const char* expected;
    std::function<void()> print;
  };
  const Case cases[] = {
      {"   42", [] { conPrintf("%5ld", 42L); }},
      {"0ABCD", [] { conPrintf("%05lX", 0xABCDUL); }},
      {"FW.BIN     |", [] { conPrintf("%-11s|", "FW.BIN"); }},
      {"0A", [] { conPrintf("%02X", 10); }},
      {"7", [] { conPrintf("%1d", 7); }},
      {" -5", [] { conPrintf("%3d", -5); }},
      {"524288", [] { conPrintf("%6lu", 524288UL); }},
      {"[Q]", [] { conPrintf("[%c]", 'Q'); }},
      {"CRW-4816A", [] { conPrintf("%s", "CRW-4816A"); }},
      {"65535", [] { conPrintf("%u", 65535u); }},
  };
  for (const Case& c : cases) {
    conClear();
    c.print();
    EXPECT_EQ(screenText(1, 1, int(std::strlen(c.expected))), c.expected);
    EXPECT_EQ(conWhereX(), int(std::strlen(c.expected)) + 1) << c.expected;
  }
}

TEST_F(Console, LongPrintfIsWrittenWhole) {
  std::string text(1000, 'a');
  text[999] = 'Z';
  conPrintf("%s!", text.c_str());
  EXPECT_EQ(pc.display.teletypeText, text + "!");
  // 1001 characters from (1,1): the last two land on row 13.
  EXPECT_EQ(screenText(40, 13, 2), "Z!");
}

TEST_F(Console, TeletypeOnlyInConsolePhase) {
  conSetAttr(0x0E);
  conPutString("Hi\n\r");
  displayEnterFullScreen();
  EXPECT_TRUE(pc.display.fullScreen);
  conPutString("hidden");
  displayLeaveFullScreen();
  EXPECT_FALSE(pc.display.fullScreen);
  conPutString("back");
  EXPECT_EQ(pc.display.teletypeText, "Hi\n\rback");
  ASSERT_EQ(pc.display.teletypeAttrs.size(), 8u);
  EXPECT_EQ(pc.display.teletypeAttrs[0], 0x0E);
  EXPECT_EQ(screenText(1, 2, 10), "hiddenback");
}

TEST_F(Console, ClearFillsOnlyTheWindow) {
  fillScreen('#', 0x07);
  conSelectWindow(3, 3, 5, 4);
  conSetAttr(0x19);
  conGotoXY(2, 2);
  conClear();
  EXPECT_EQ(screenText(2, 3, 5), "#   #");
  EXPECT_EQ(screenText(2, 4, 5), "#   #");
  EXPECT_EQ(screenText(3, 5, 3), "###");
  EXPECT_EQ(screenAttr(5, 4), 0x19);
  EXPECT_EQ(screenAttr(6, 4), 0x07);
  EXPECT_EQ(conWhereX(), 1);
  EXPECT_EQ(conWhereY(), 1);
}

TEST_F(Console, SaveAndRestoreRectangle) {
  conGotoXY(3, 3);
  conSetAttr(0x21);
  conPutString("abcd");
  conGotoXY(3, 4);
  conSetAttr(0x43);
  conPutString("efgh");
  FarPtr savedFar = farAlloc(4 * 2 * 2);
  ASSERT_NE(savedFar, 0u);
  const uint8_t* saved = farBytes(savedFar);
  conSaveRect(3, 3, 6, 4, savedFar);
  EXPECT_EQ(saved[0], 'a');
  EXPECT_EQ(saved[1], 0x21);
  EXPECT_EQ(saved[8], 'e');  // second row follows the first
  EXPECT_EQ(saved[15], 0x43);

  conSelectWindow(1, 1, 80, 25);
  conSetAttr(0x70);
  conClear();
  conRestoreRect(3, 3, 6, 4, savedFar);
  EXPECT_EQ(screenText(2, 3, 6), " abcd ");
  EXPECT_EQ(screenText(2, 4, 6), " efgh ");
  EXPECT_EQ(screenAttr(6, 4), 0x43);
  EXPECT_EQ(screenAttr(7, 4), 0x70);

  // Restoring to the bottom-right corner of the screen stays within it.
  conRestoreRect(77, 24, 80, 25, savedFar);
  EXPECT_EQ(screenText(77, 25, 4), "efgh");
}
