/*
 * Checks framed windows and push buttons cell by cell on a patterned screen. Opening a window
 * saves the cells it will cover, draws frame, title and shadow, and makes the interior the current
 * text window; closing writes the saved cells back. Because opening changes the current text
 * window, the tests select the full screen again before they open another one. Buttons are drawn
 * in the coordinates of the current window, but take their shadow's background from the cell
 * already on the screen.
 */
#include "tui/window.h"

#include "tuitest.h"

namespace {

// The zeroed struct means no save area is held and none is to be reused, so openWindow will
// allocate one. Style bit 0x20 puts the title into the border and bit 0x01 chooses double lines.
Window makeWindow(int16_t l, int16_t t, int16_t r, int16_t b, uint8_t style, const char* title) {
  Window w{};
  w.left = l;
  w.top = t;
  w.right = r;
  w.bottom = b;
  w.style = style;
  w.titleAttr = 0xF3;
  w.frameAttr = 0x3B;
  w.textAttr = 0x3F;
  std::strcpy(w.title, title);
  return w;
}

struct Interior {
  int left, top, right, bottom;
  bool operator==(const Interior&) const = default;
};

// Asks the console rather than the Window struct, so the tests see the area that text output would
// really use.
Interior currentWindow() {
  TextInfo info;
  conTextInfo(info);
  return {info.left, info.top, info.right, info.bottom};
}

Button makeButton(int16_t x, int16_t y, int16_t state, const char* label) {
  Button b{};
  b.x = x;
  b.y = y;
  b.attr = 0xF0;
  b.state = state;
  std::strcpy(b.label, label);
  return b;
}

}  // namespace

using WindowTest = TuiTest;

TEST_F(WindowTest, CloseRestoresEveryCellIncludingTheShadow) {
  for (uint8_t style : {0x00, 0x20, 0x21}) {
    SCOPED_TRACE(style);
    fillPattern();
    auto before = snapshot();
    selectFullScreen();
    Window w = makeWindow(10, 5, 40, 15, style, "Title");
    openWindow(w);
    ASSERT_NE(w.saveArea, 0u);
    EXPECT_NE(firstDifference(before, snapshot()), "");
    closeWindow(w);
    EXPECT_EQ(w.saveArea, 0u);
    EXPECT_EQ(firstDifference(before, snapshot()), "");
  }
}

TEST_F(WindowTest, OverlappingWindowsClosedInReverseOrderRestoreTheScreen) {
  fillPattern();
  auto before = snapshot();
  selectFullScreen();
  Window a = makeWindow(5, 3, 50, 18, 0x00, "First");
  openWindow(a);
  auto withA = snapshot();
  selectFullScreen();
  Window b = makeWindow(30, 10, 78, 23, 0x21, "Second");
  openWindow(b);
  // The second window saved part of the first along with the background, so it has to close first.
  // In the other order its saved cells would bring back pieces of a window that is gone.
  closeWindow(b);
  EXPECT_EQ(firstDifference(withA, snapshot()), "");
  closeWindow(a);
  EXPECT_EQ(firstDifference(before, snapshot()), "");
}

TEST_F(WindowTest, ShadowRecoloursTheCellsRightAndBelowOnly) {
  fillPattern();
  auto before = snapshot();
  selectFullScreen();
  Window w = makeWindow(10, 5, 30, 12, 0x20, "");
  openWindow(w);
  // The snapshot holds character and attribute in turn, row by row from 0, while screen cells
  // count from 1.
  auto charAt = [&](int x, int y) { return char(before[((y - 1) * 80 + x - 1) * 2]); };
  auto attrAt = [&](int x, int y) { return before[((y - 1) * 80 + x - 1) * 2 + 1]; };
  // The shadow lies one column right and one row below, so it covers column 31 from row 6 and row
  // 13 from column 11. It changes attributes only and leaves the characters readable.
  for (int y = 6; y <= 13; ++y) {
    EXPECT_EQ(screenAttr(31, y), 0x08) << y;
    EXPECT_EQ(screenChar(31, y), charAt(31, y)) << y;
  }
  for (int x = 11; x <= 31; ++x) {
    EXPECT_EQ(screenAttr(x, 13), 0x08) << x;
    EXPECT_EQ(screenChar(x, 13), charAt(x, 13)) << x;
  }
  // The corners the shadow leaves out.
  EXPECT_EQ(screenAttr(31, 5), attrAt(31, 5));
  EXPECT_EQ(screenAttr(10, 13), attrAt(10, 13));
  EXPECT_EQ(screenAttr(32, 8), attrAt(32, 8));
  EXPECT_EQ(screenAttr(20, 14), attrAt(20, 14));
  closeWindow(w);
}

TEST_F(WindowTest, DoubleFrameWithTitleInTheBorder) {
  fillPattern();
  selectFullScreen();
  Window w = makeWindow(10, 5, 30, 12, 0x21, "ABC");
  openWindow(w);
  EXPECT_EQ(uint8_t(screenChar(10, 5)), 0xC9);
  EXPECT_EQ(uint8_t(screenChar(30, 5)), 0xBB);
  EXPECT_EQ(uint8_t(screenChar(10, 12)), 0xC8);
  EXPECT_EQ(uint8_t(screenChar(30, 12)), 0xBC);
  EXPECT_EQ(uint8_t(screenChar(11, 5)), 0xCD);
  EXPECT_EQ(uint8_t(screenChar(11, 12)), 0xCD);
  EXPECT_EQ(uint8_t(screenChar(10, 8)), 0xBA);
  EXPECT_EQ(uint8_t(screenChar(30, 8)), 0xBA);
  EXPECT_EQ(screenAttr(10, 8), 0x3B);
  // Interior width 19, title 3: column 11 + 8.
  EXPECT_EQ(screenText(19, 5, 3), "ABC");
  for (int x = 19; x <= 21; ++x) EXPECT_EQ(screenAttr(x, 5), 0xF3);
  EXPECT_EQ(uint8_t(screenChar(18, 5)), 0xCD);
  EXPECT_EQ(screenAttr(18, 5), 0x3B);

  // With the title in the border the interior starts directly under the frame, on row 6.
  EXPECT_EQ(currentWindow(), (Interior{11, 6, 29, 11}));
  EXPECT_EQ(conAttr(), 0x3F);
  EXPECT_EQ(videoCursorShape(), 0);
  // The interior is left for the owner to clear.
  EXPECT_NE(screenChar(15, 8), ' ');
  closeWindow(w);
}

TEST_F(WindowTest, TitleLineStyleCentresTheTitleOnAFilledRow) {
  fillPattern();
  selectFullScreen();
  const char* title = "0123456789012345678901234567890123";  // 34 characters
  Window w = makeWindow(1, 1, 79, 24, 0x00, title);
  openWindow(w);
  EXPECT_EQ(uint8_t(screenChar(1, 1)), 0xDA);
  EXPECT_EQ(uint8_t(screenChar(79, 24)), 0xD9);
  EXPECT_EQ(uint8_t(screenChar(1, 2)), 0xB3);
  // The interior is 77 cells wide, so (77-34)/2 = 21 blanks stand before the title and the odd one
  // falls on the right, leaving 22.
  EXPECT_EQ(screenText(23, 2, 34), title);
  EXPECT_EQ(screenText(2, 2, 21), std::string(21, ' '));
  EXPECT_EQ(screenText(57, 2, 22), std::string(22, ' '));
  for (int x = 2; x <= 78; ++x) EXPECT_EQ(screenAttr(x, 2), 0xF3) << x;
  // The title takes the first row inside the frame, so the text area starts on row 3 instead of 2.
  EXPECT_EQ(currentWindow(), (Interior{2, 3, 78, 23}));
  closeWindow(w);
}

TEST_F(WindowTest, SelectWindowGivesTheSameInteriorAsOpening) {
  for (uint8_t style : {0x00, 0x20, 0x21}) {
    SCOPED_TRACE(style);
    selectFullScreen();
    // Style 0x00 loses a row to its title line, so the interior starts on row 6 here and on row 5
    // for the other two. selectWindow has to work this out from the style again.
    Window w = makeWindow(20, 4, 60, 20, style, "T");
    openWindow(w);
    Interior opened = currentWindow();
    selectFullScreen();
    selectWindow(w);
    EXPECT_EQ(currentWindow(), opened);
    closeWindow(w);
  }
}

TEST_F(WindowTest, ReopeningInPlaceKeepsItsSaveArea) {
  fillPattern();
  selectFullScreen();
  Window w = makeWindow(10, 5, 40, 15, 0x20, "Panel");
  openWindow(w);
  FarPtr area = w.saveArea;
  w.reuseSaveArea = 1;
  w.titleAttr = 0x91;
  selectFullScreen();
  openWindow(w);
  EXPECT_EQ(w.saveArea, area);
  // Title and colour are drawn anew: five characters centred in 29 cells start at 11 + 12 = 23, so
  // column 24 belongs to the title.
  EXPECT_EQ(screenAttr(24, 5), 0x91);
  closeWindow(w);
}

TEST_F(WindowTest, WindowWithoutSaveAreaIsDrawnAndClosesToNothing) {
  fillPattern();
  selectFullScreen();
  Window w = makeWindow(10, 5, 40, 15, 0x20, "X");
  w.reuseSaveArea = 1;  // nothing held: drawn, nothing saved
  openWindow(w);
  // A window asked to reuse a save area does not allocate one, and closing then has nothing to put
  // back.
  EXPECT_EQ(w.saveArea, 0u);
  auto drawn = snapshot();
  closeWindow(w);
  EXPECT_EQ(firstDifference(drawn, snapshot()), "");
}

TEST_F(WindowTest, FrameStyleBitsChooseLinesAndBlanking) {
  // Bit 1 or bit 2 gives double lines, and bit 4 or bit 8 blanks the inside. The bits combine: 5
  // does both.
  const struct {
    int16_t style;
    uint8_t corner;
    bool blanks;
  } cases[] = {{0, 0xDA, false}, {1, 0xC9, false}, {2, 0xC9, false}, {4, 0xDA, true}, {8, 0xDA, true}, {5, 0xC9, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    fillPattern();
    char inside = screenChar(6, 4);
    conSelectWindow(2, 2, 40, 20);
    conSetAttr(0x1E);
    // The frame is placed relative to the window at (2,2) and takes the current text attribute,
    // 0x1E.
    drawFrame(3, 2, 8, 5, c.style);  // screen (4,3)-(9,6)
    EXPECT_EQ(uint8_t(screenChar(4, 3)), c.corner);
    EXPECT_EQ(screenAttr(4, 3), 0x1E);
    EXPECT_EQ(screenChar(6, 4), c.blanks ? ' ' : inside);
  }
}

TEST_F(WindowTest, FocusedButtonCellByCell) {
  fillPattern();
  selectFullScreen();
  // Column 20 is the cell right of the button. The shadow keeps its background and sets the
  // foreground to 0, so 0x3F gives 0x30 both here and along the row below.
  setCellAttribute(20, 5, 0x3F);
  // The '&' is not drawn. The six letters and blanks get a marker and a space on each side, which
  // makes ten columns, 10 to 19.
  Button ok = makeButton(10, 5, 2, "  &OK  ");
  drawButton(ok);

  EXPECT_EQ(uint8_t(screenChar(10, 5)), 0x10);
  EXPECT_EQ(screenText(11, 5, 3), "   ");
  EXPECT_EQ(screenChar(14, 5), 'O');
  EXPECT_EQ(screenAttr(14, 5), 0xFC);
  EXPECT_EQ(screenChar(15, 5), 'K');
  EXPECT_EQ(screenAttr(15, 5), 0xF0);
  EXPECT_EQ(screenText(16, 5, 3), "   ");
  EXPECT_EQ(uint8_t(screenChar(19, 5)), 0x11);
  for (int x = 10; x <= 19; ++x) {
    if (x != 14) {
      EXPECT_EQ(screenAttr(x, 5), 0xF0) << x;
    }
  }
  EXPECT_EQ(uint8_t(screenChar(20, 5)), 0xDC);
  EXPECT_EQ(screenAttr(20, 5), 0x30);
  for (int x = 11; x <= 20; ++x) {
    EXPECT_EQ(uint8_t(screenChar(x, 6)), 0xDF) << x;
    EXPECT_EQ(screenAttr(x, 6), 0x30) << x;
  }
  EXPECT_NE(uint8_t(screenChar(10, 6)), 0xDF);
  EXPECT_NE(uint8_t(screenChar(21, 6)), 0xDF);
  EXPECT_EQ(videoCursorShape(), 1);
  // The focused button leaves the cursor on its hot letter.
  EXPECT_EQ(conWhereX(), 14);
  EXPECT_EQ(conWhereY(), 5);

  // Back to plain: markers and cursor go, the shadow keeps its colours.
  ok.state = 0;
  drawButton(ok);
  EXPECT_EQ(screenChar(10, 5), ' ');
  EXPECT_EQ(screenChar(19, 5), ' ');
  EXPECT_EQ(videoCursorShape(), 0);
  // The second drawing reads the 0x30 left by the first one, and keeping its background gives 0x30
  // again.
  EXPECT_EQ(screenAttr(20, 5), 0x30);
  EXPECT_EQ(screenAttr(15, 6), 0x30);

  // State 1 shows the markers as state 2 does, but leaves the cursor hidden.
  ok.state = 1;
  drawButton(ok);
  EXPECT_EQ(uint8_t(screenChar(10, 5)), 0x10);
  EXPECT_EQ(uint8_t(screenChar(19, 5)), 0x11);
  EXPECT_EQ(videoCursorShape(), 0);
}

TEST_F(WindowTest, ButtonInsideAWindowTakesItsShadowFromTheScreenCell) {
  fillPattern();
  conSelectWindow(11, 4, 60, 20);
  conSetAttr(0x3F);
  conClear();
  // The cell right of the button is (15,3) in window coordinates but (25,6) on the screen. Used
  // unconverted, it would give the shadow 0x70 instead of 0x30.
  setCellAttribute(15, 3, 0x7F);  // where an unconverted lookup would read
  Button cancel = makeButton(5, 3, 2, "&Cancel");
  drawButton(cancel);
  // Face on screen columns 15..24 of row 6, shadow at 25.
  EXPECT_EQ(screenText(15, 6, 11), "\x10 Cancel \x11\xDC");
  EXPECT_EQ(screenAttr(17, 6), 0xFC);
  EXPECT_EQ(screenAttr(18, 6), 0xF0);
  EXPECT_EQ(screenAttr(25, 6), 0x30);
  EXPECT_EQ(screenText(16, 7, 10), std::string(10, '\xDF'));
  // The cursor is counted from the window's corner: button column 5 plus marker and space gives 7.
  EXPECT_EQ(conWhereX(), 7);
  EXPECT_EQ(conWhereY(), 3);
}
