#include "tui/menu.h"

#include "tui/window.h"
#include "tuitest.h"

namespace {

// In the title string '@' starts an entry, '&' marks the next letter as the hot key and a newline
// ends the entry. Each title is drawn with a space on both sides, so File fills columns 3 to 8 and
// its F stands in column 4.
MenuBar programBar(int16_t state, int16_t selected) {
  MenuBar bar{};
  bar.left = 1;
  bar.row = 2;
  bar.right = 78;
  bar.normalAttr = 0x90;
  bar.selectedAttr = 0x09;
  bar.state = state;
  bar.selected = selected;
  std::strcpy(bar.titles, "@&File\n@F&LASH\n@&Option\n@&Help\n");
  return bar;
}

// The frame uses rows 2 and bottom, so bottom = 6 leaves exactly rows 3 to 5 for the three items
// and bottom = 7 leaves one spare row.
PullDownMenu fileMenu(int16_t bottom) {
  PullDownMenu m{};
  m.left = 2;
  m.top = 2;
  m.right = 12;
  m.bottom = bottom;
  m.normalAttr = 0x90;
  m.selectedAttr = 0x09;
  m.frameAttr = 0x90;
  std::strcpy(m.items, "@&Open   \n@&Dos CMD\n@E&xit   \n");
  return m;
}

}  // namespace

using MenuTest = TuiTest;

TEST_F(MenuTest, BarLaysOutTitlesAndHotKeys) {
  MenuBar bar = programBar(0, 0);
  EXPECT_EQ(drawMenuBar(bar), 4);
  EXPECT_EQ(screenText(3, 2, 27), " File  FLASH  Option  Help ");
  EXPECT_EQ(bar.hotKeys[0], 0x4600);
  EXPECT_EQ(bar.hotKeys[1], 0x4C00);
  EXPECT_EQ(bar.hotKeys[2], 0x4F00);
  EXPECT_EQ(bar.hotKeys[3], 0x4800);
  // The entry after the last title is 0.
  EXPECT_EQ(bar.hotKeys[4], 0);
  EXPECT_EQ(videoCursorShape(), 0);
}

TEST_F(MenuTest, BarStatesColourTheSelectedTitleAndTheHotLetters) {
  const int hotColumns[] = {4, 11, 17, 25};
  // State 0 shows neither highlight nor bright hot letters, state 1 shows both, and state 2 shows
  // the highlight alone.
  const struct {
    int16_t state, selected;
    bool highlight, brightHot;
  } cases[] = {{0, 0, false, false}, {1, 0, true, true}, {2, 0, true, false}, {1, 2, true, true}, {0, 2, false, false}};
  const int firstCol[] = {3, 9, 16, 24, 30};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " selected " << c.selected);
    MenuBar bar = programBar(c.state, c.selected);
    drawMenuBar(bar);
    for (int t = 0; t < 4; ++t) {
      uint8_t titleAttr = (c.highlight && t == c.selected) ? 0x09 : 0x90;
      for (int x = firstCol[t]; x < firstCol[t + 1]; ++x) {
        // A bright hot letter keeps its background and gets foreground 15: 0x90 becomes 0x9F, and
        // 0x09 on the selected title becomes 0x0F.
        uint8_t expected = (x == hotColumns[t] && c.brightHot) ? uint8_t(titleAttr | 0x0F) : titleAttr;
        EXPECT_EQ(screenAttr(x, 2), expected) << "column " << x;
      }
    }
  }
}

TEST_F(MenuTest, OnlyTheFirstBarOfARunBlanksItsRow) {
  fillPattern();
  auto before = snapshot();
  MenuBar bar = programBar(1, 0);
  drawMenuBar(bar);
  EXPECT_EQ(screenText(1, 2, 2), "  ");
  EXPECT_EQ(screenText(30, 2, 49), std::string(49, ' '));
  EXPECT_EQ(screenAttr(78, 2), 0x90);
  EXPECT_EQ(screenChar(79, 2), char(before[(80 + 78) * 2]));

  fillPattern();
  drawMenuBar(bar);
  // The second bar of the run paints its titles only, so the pattern to their left and right
  // survives.
  EXPECT_EQ(screenChar(1, 2), char(before[80 * 2]));
  EXPECT_EQ(screenChar(40, 2), char(before[(80 + 39) * 2]));
  EXPECT_EQ(screenAttr(40, 2), before[(80 + 39) * 2 + 1]);

  resetMenuState();
  drawMenuBar(bar);
  EXPECT_EQ(screenChar(40, 2), ' ');
}

TEST_F(MenuTest, BarStopsAfterTwentyTitles) {
  MenuBar bar = programBar(0, 0);
  std::string titles;
  for (int i = 0; i < 21; ++i) titles += "@&A\n";
  std::strcpy(bar.titles, titles.c_str());
  EXPECT_EQ(drawMenuBar(bar), 20);
  EXPECT_EQ(bar.hotKeys[19], 0x4100);
  // Each title takes three columns from column 3 on, so the twentieth starts at 3 + 19*3 = 60. A
  // twenty-first would put its letter in column 64.
  EXPECT_EQ(screenChar(61, 2), 'A');  // twentieth title: columns 60..62
  EXPECT_EQ(screenChar(64, 2), ' ');
  EXPECT_EQ(bar.titles[0], '@');
}

TEST_F(MenuTest, PullDownFirstOpening) {
  fillPattern();
  PullDownMenu m = fileMenu(6);
  // A first opening ignores this value and starts on item 0; only a redraw keeps the selection.
  m.selected = 2;
  EXPECT_EQ(openPullDown(m), 3);
  EXPECT_EQ(m.selected, 0);
  ASSERT_NE(m.saveArea, 0u);
  EXPECT_EQ(m.hotKeys[0], 0x4F00);
  EXPECT_EQ(m.hotKeys[1], 0x4400);
  EXPECT_EQ(m.hotKeys[2], 0x5800);

  EXPECT_EQ(screenText(2, 2, 11), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(screenText(2, 3, 11), "\xB3 Open    \xB3");
  EXPECT_EQ(screenText(2, 4, 11), "\xB3 Dos CMD \xB3");
  EXPECT_EQ(screenText(2, 5, 11), "\xB3 Exit    \xB3");
  EXPECT_EQ(screenText(2, 6, 11), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  for (int x = 3; x <= 11; ++x) {
    EXPECT_EQ(screenAttr(x, 3), x == 4 ? 0x0F : 0x09) << x;
    EXPECT_EQ(screenAttr(x, 4), x == 4 ? 0x9F : 0x90) << x;
    EXPECT_EQ(screenAttr(x, 5), x == 5 ? 0x9F : 0x90) << x;
  }
  EXPECT_EQ(screenAttr(2, 4), 0x90);
  // The shadow is shifted one cell right and down. Pattern attributes are odd, so an 0x08 can only
  // come from the shadow.
  for (int y = 3; y <= 7; ++y) EXPECT_EQ(screenAttr(13, y), 0x08) << y;
  for (int x = 3; x <= 13; ++x) EXPECT_EQ(screenAttr(x, 7), 0x08) << x;
  EXPECT_NE(screenAttr(13, 2), 0x08);
  EXPECT_NE(screenAttr(2, 7), 0x08);
  closePullDown(m);
}

TEST_F(MenuTest, PullDownRedrawMovesTheHighlightWithoutBlankingOrSaving) {
  fillPattern();
  auto before = snapshot();
  PullDownMenu m = fileMenu(7);  // one interior row below the items
  openPullDown(m);
  EXPECT_EQ(screenText(3, 6, 9), std::string(9, ' '));
  FarPtr area = m.saveArea;

  // A marker on the spare row: it would vanish if the redraw blanked the interior again.
  putText(5, 6, "Z", 0x90);
  m.redraw = 1;
  m.selected = 2;
  EXPECT_EQ(openPullDown(m), 3);
  // A new save on redraw would have captured the menu itself instead of the screen beneath it.
  EXPECT_EQ(m.saveArea, area);
  EXPECT_EQ(m.selected, 2);
  EXPECT_EQ(screenChar(5, 6), 'Z');
  EXPECT_EQ(screenAttr(3, 3), 0x90);
  EXPECT_EQ(screenAttr(4, 3), 0x9F);
  EXPECT_EQ(screenAttr(3, 5), 0x09);
  EXPECT_EQ(screenAttr(5, 5), 0x0F);

  // Closing after a redraw still brings back what was there before the first opening.
  closePullDown(m);
  EXPECT_EQ(m.saveArea, 0u);
  EXPECT_EQ(firstDifference(before, snapshot()), "");
}

TEST_F(MenuTest, PullDownInsideATextWindowUsesScreenPositions) {
  fillPattern();
  auto before = snapshot();
  // The window starts at (2,3), so menu coordinates move by one column and two rows: corner (2,1)
  // lands on screen cell (3,3).
  conSelectWindow(2, 3, 78, 23);
  PullDownMenu m = fileMenu(6);
  m.top = 1;
  m.bottom = 5;
  openPullDown(m);
  EXPECT_EQ(uint8_t(screenChar(3, 3)), 0xDA);
  EXPECT_EQ(uint8_t(screenChar(13, 7)), 0xD9);
  EXPECT_EQ(screenText(4, 4, 5), " Open");
  EXPECT_EQ(screenAttr(14, 4), 0x08);
  EXPECT_EQ(screenAttr(14, 8), 0x08);
  EXPECT_EQ(screenAttr(4, 8), 0x08);
  closePullDown(m);
  EXPECT_EQ(firstDifference(before, snapshot()), "");
}
