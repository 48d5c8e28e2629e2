// Exact bytes the screen renderer sends to the terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "posix/terminal/renderer.h"
#include "support/screenframe.h"

namespace {

// Compares the exact bytes ScreenRenderer emits as the screen changes. Tests alter the cells,
// palette, blink flag or cursor held by the fixture, then call render, which returns only the
// output of that call. The renderer remembers what the terminal shows, so most tests render once
// first to get the full redraw out of the way, and the expected bytes depend on the order of the
// calls.
class RendererTest : public ::testing::Test, public FrameFixture {
 protected:
  void SetUp() override { renderer.configure(ColourMode::TrueColour, 80, 25, CursorControls{}); }
  std::string render() {
    std::string out;
    renderer.render(frame(), out);
    return out;
  }

  ScreenRenderer renderer;
};

const char greyOnBlack[] = "\x1b[38;2;170;170;170;48;2;0;0;0m";

TEST_F(RendererTest, FullRedrawOfABlankScreen) {
  std::string expected = std::string("\x1b[0m\x1b[H\x1b[2J") + greyOnBlack;
  for (int row = 0; row < 25; ++row) {
    // Rows are addressed explicitly, not reached by wrapping at column 80.
    if (row > 0) expected += "\x1b[" + std::to_string(row + 1) + "H";
    expected += std::string(80, ' ');
  }
  expected += "\x1b[?25l";
  EXPECT_EQ(render(), expected);
  EXPECT_EQ(render(), "") << "an unchanged screen writes nothing";
}

TEST_F(RendererTest, OneCellChangeMovesOnceAndWritesOneGlyph) {
  render();
  put(9, 4, 'X', 0x07);
  // Cell (9, 4) is row 5, column 10 for the terminal. No colours are sent because grey on black is
  // still in force.
  EXPECT_EQ(render(), "\x1b[5;10HX");
}

TEST_F(RendererTest, OneColourChangeSendsOnlyTheColoursThatChange) {
  render();
  put(9, 4, ' ', 0x1F);
  EXPECT_EQ(render(), "\x1b[5;10H\x1b[38;2;255;255;255;48;2;0;0;170m ");
  // The cursor already stands here after the previous cell, so no move is expected.
  put(10, 4, ' ', 0x17);  // same background, new foreground
  EXPECT_EQ(render(), "\x1b[38;2;170;170;170m ");
}

TEST_F(RendererTest, ShortGapIsRewrittenLongGapIsSkipped) {
  render();
  put(9, 4, 'X', 0x07);
  put(11, 4, 'Y', 0x07);
  put(30, 4, 'Z', 0x07);
  // After Y the cursor is at column 12, and Z is at 30, hence 18 columns forward. The single blank
  // between X and Y is simply written.
  EXPECT_EQ(render(), "\x1b[5;10HX Y\x1b[18CZ");
}

TEST_F(RendererTest, BoxDrawingAndLowGlyphsAreUtf8) {
  render();
  put(0, 0, 0xC9, 0x07);
  put(1, 0, 0x10, 0x07);
  put(2, 0, 0x19, 0x07);
  put(3, 0, 0x00, 0x07);
  // Byte 0x00 comes out as a space.
  EXPECT_EQ(render(), "\x1b[H\xe2\x95\x94\xe2\x96\xba\xe2\x86\x93 ");
}

TEST_F(RendererTest, ColoursGoThroughThePaletteRegisters) {
  render();
  palette[1] = 0x3F;  // no cell uses colour 1
  EXPECT_EQ(render(), "");
  put(0, 0, 'A', 0x10);
  EXPECT_EQ(render(), "\x1b[H\x1b[38;2;0;0;0;48;2;255;255;255mA");
  palette[1] = 0x01;
  // The foreground is still black from the last draw, so only the background is sent.
  EXPECT_EQ(render(), "\x1b[H\x1b[48;2;0;0;170mA") << "a register change redraws the cells that use it";
}

TEST_F(RendererTest, BlinkModeSelectsBlinkingOrBrightBackgrounds) {
  // The top bit of 0x87 is either part of background 8 or, in blink mode, the blink flag over
  // background 0.
  put(0, 0, 'B', 0x87);
  std::string out = render();
  EXPECT_NE(out.find("\x1b[38;2;170;170;170;48;2;85;85;85mB"), std::string::npos) << "bright background";
  blink = true;
  EXPECT_EQ(render(), "\x1b[H\x1b[5mB") << "the last cell drawn left black as the background";
}

TEST_F(RendererTest, CursorShapesAndPosition) {
  render();
  cursorShape = 2;
  cursorX = 4;
  cursorY = 2;
  // Shape 2 maps to a steady underline and shape 1 to a steady block. The cursor is shown last,
  // once it is in place.
  EXPECT_EQ(render(), "\x1b[3;5H\x1b[4 q\x1b[?25h");
  EXPECT_EQ(render(), "");
  cursorShape = 1;
  EXPECT_EQ(render(), "\x1b[2 q");
  cursorX = 5;
  // A space is one byte, ESC [ C three.
  EXPECT_EQ(render(), " ") << "one column right: rewriting the cell is shorter than a move";
  cursorShape = 0;
  EXPECT_EQ(render(), "\x1b[?25l");
}

TEST_F(RendererTest, XtermAnd16ColourModes) {
  renderer.configure(ColourMode::Xterm256, 80, 25, CursorControls{});
  put(0, 0, 'a', 0x1E);
  std::string out = render();
  EXPECT_EQ(out.substr(0, std::strlen("\x1b[0m\x1b[H\x1b[2J\x1b[38;5;227;48;5;19ma")),
            "\x1b[0m\x1b[H\x1b[2J\x1b[38;5;227;48;5;19ma");
  // Configuring again forces a full redraw, so the unchanged cell is sent once more.
  renderer.configure(ColourMode::Ansi16, 80, 25, CursorControls{});
  out = render();
  EXPECT_EQ(out.substr(0, std::strlen("\x1b[0m\x1b[H\x1b[2J\x1b[93;44ma")), "\x1b[0m\x1b[H\x1b[2J\x1b[93;44ma");
}

TEST_F(RendererTest, SmallTerminalShowsWhatFitsAndTheSizeItNeeds) {
  renderer.configure(ColourMode::TrueColour, 40, 10, CursorControls{});
  // The letters run diagonally, so the first letter identifies the row: row 8 starts with I, row
  // 24 with Y.
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) put(x, y, 'A' + (x + y) % 26, 0x07);
  std::string out = render();
  // The note takes the terminal's last row and is cut at its 40 columns, leaving nine rows for the
  // screen.
  EXPECT_NE(out.find("\x1b[10HMERIDOX needs a terminal of 80x25; this "), std::string::npos);
  EXPECT_EQ(out.find("\x1b[11H"), std::string::npos) << "nothing below the terminal";
  EXPECT_NE(out.find("\x1b[9HIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUV"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[10HJ"), std::string::npos) << "screen row 10 would cover the note";

  renderer.configure(ColourMode::TrueColour, 100, 30, CursorControls{});
  out = render();
  EXPECT_EQ(out.find("MERIDOX needs"), std::string::npos) << "a resize redraws without the note";
  EXPECT_NE(out.find("\x1b[25HYZABC"), std::string::npos);
}

}  // namespace
