// Palette register values to terminal colours.
#include <gtest/gtest.h>

#include <string>

#include "posix/terminal/colour.h"
#include "tui/console.h"

namespace {

// Checks, table by table, how a six-bit EGA palette value becomes terminal output: first to RGB,
// then to a key that depends on the colour mode, and from the key to the SGR parameters sent.
// Further tests cover how the mode is chosen and how highlights survive in monochrome. The
// functions under test are called with plain values, so the tests share no state and can run in
// any order.
TEST(PaletteColours, EgaValuesToRgb) {
  struct {
    uint8_t value;
    // Bits 0 to 2 add 170 to blue, green and red, and bits 3 to 5 add 85 to the same channels. So
    // 0x14 has bit 2 (red 170) and bit 4 (green 85), giving 170, 85, 0.
    Rgb rgb;
  } cases[] = {
      {0x00, {0, 0, 0}},    {0x01, {0, 0, 170}},   {0x07, {170, 170, 170}},
      {0x14, {170, 85, 0}}, {0x38, {85, 85, 85}},  {0x3F, {255, 255, 255}},
      {0x08, {0, 0, 85}},   {0x2A, {85, 170, 85}}, {0x0E, {170, 170, 85}},
  };
  for (const auto& c : cases) {
    Rgb rgb = egaToRgb(c.value);
    // The cast makes a failure print a number, since a uint8_t would be streamed as a character.
    EXPECT_EQ(rgb.r, c.rgb.r) << int(c.value);
    EXPECT_EQ(rgb.g, c.rgb.g) << int(c.value);
    EXPECT_EQ(rgb.b, c.rgb.b) << int(c.value);
  }
}

TEST(PaletteColours, KeysPerMode) {
  struct {
    uint8_t value;
    // The key's meaning depends on the mode: packed 0xRRGGBB, an xterm index, or a VGA colour
    // number. For 0xAA5500 the nearest cube levels are 3, 1 and 0, so the index is 16 + 36*3 + 6*1
    // + 0 = 130. 0xAAAAAA lands on the grey ramp instead, because 168 is nearer to 170 than the
    // cube's 175.
    uint32_t trueColour, xterm, ansi;
  } cases[] = {
      {0x00, 0x000000, 16, 0},
      {0x01, 0x0000AA, 19, 1},
      {0x07, 0xAAAAAA, 248, 7},
      {0x14, 0xAA5500, 130, 6},
      {0x38, 0x555555, 240, 8},
      {0x3F, 0xFFFFFF, 231, 15},
      {0x3C, 0xFF5555, 203, 12},
      {0x3E, 0xFFFF55, 227, 14},
      // The program's dark shades keep their hue in 16 colours instead of going black.
      {0x08, 0x000055, 17, 1},
      {0x10, 0x005500, 22, 2},
      {0x18, 0x005555, 23, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colourKey(ColourMode::TrueColour, c.value), c.trueColour) << int(c.value);
    EXPECT_EQ(colourKey(ColourMode::Xterm256, c.value), c.xterm) << int(c.value);
    EXPECT_EQ(colourKey(ColourMode::Ansi16, c.value), c.ansi) << int(c.value);
  }
}

TEST(PaletteColours, StandardPaletteMapsOntoItselfIn16Colours) {
  // Brown sits at 0x14, not 0x06, and the bright half starts at 0x38, so the index and the
  // register value differ from entry 6 on, apart from 7.
  const uint8_t standard[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(colourKey(ColourMode::Ansi16, standard[i]), uint32_t(i));
}

TEST(PaletteColours, SgrParameters) {
  struct {
    ColourMode mode;
    // In Ansi16 the key is in VGA order, where blue is bit 0 and red bit 2; ANSI has them the
    // other way round. Key 12 is bright plus red, hence 100 + 1 = 101 as a background.
    uint32_t key;
    bool background;
    const char* expected;
  } cases[] = {
      {ColourMode::TrueColour, 0xAA5500, false, "38;2;170;85;0"},
      {ColourMode::TrueColour, 0x0000AA, true, "48;2;0;0;170"},
      {ColourMode::Xterm256, 19, true, "48;5;19"},
      {ColourMode::Ansi16, 1, false, "34"},   // VGA blue is ANSI 4
      {ColourMode::Ansi16, 6, true, "43"},    // brown on the yellow slot
      {ColourMode::Ansi16, 12, true, "101"},  // light red
      {ColourMode::Ansi16, 15, false, "97"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendColourParams(out, c.mode, c.key, c.background);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(PaletteColours, ModeFromNoColorColortermAndTerminfo) {
  const struct {
    const char* colorterm;
    const char* noColor;
    // The colour count decides only after the other two had their say: 256 gives Xterm256, 88 and
    // 8 fall to Ansi16, 2 and 0 to monochrome. A count of 0 also overrides a truecolor COLORTERM,
    // while a count of 8 does not.
    int colours;
    ColourMode mode;
  } cases[] = {
      {"truecolor", nullptr, 8, ColourMode::TrueColour},
      {"24bit", nullptr, 256, ColourMode::TrueColour},
      {nullptr, nullptr, 256, ColourMode::Xterm256},
      {"yes", nullptr, 88, ColourMode::Ansi16},
      {nullptr, nullptr, 8, ColourMode::Ansi16},
      {nullptr, "", 8, ColourMode::Ansi16},               // set but empty: no effect
      {"truecolor", "1", 256, ColourMode::Monochrome},    // NO_COLOR beats everything
      {"truecolor", nullptr, 0, ColourMode::Monochrome},  // vt100: no colours in terminfo
      {nullptr, nullptr, 2, ColourMode::Monochrome},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseColourMode(c.colorterm, c.noColor, c.colours), c.mode)
        << (c.colorterm ? c.colorterm : "-") << " " << (c.noColor ? c.noColor : "-") << " " << c.colours;
}

// Every highlight the screens draw, in the program's palette, differs from
// what surrounds it in monochrome: by reverse video or by bold.
TEST(PaletteColours, MonochromeKeepsEveryHighlightApart) {
  // Splits an attribute into foreground (low four bits) and background (all of the high four, so
  // no blink bit), and takes both through the palette. 0x9F is thus colour 15 on colour 9.
  auto rendition = [&](uint8_t attr) {
    return monoRendition(colourKey(ColourMode::Monochrome, programPalette[attr & 0x0F]),
                         colourKey(ColourMode::Monochrome, programPalette[attr >> 4]));
  };
  const struct {
    const char* what;
    uint8_t highlight, around;
  } cases[] = {
      {"selected menu title or item", 0x09, 0x90},
      {"hot letter in a menu", 0x9F, 0x90},
      {"hot letter of the selected item", 0x0F, 0x09},
      {"selected file in the list", 0xBF, 0x0F},
      {"selected text in a field", 0x70, 0x0F},
      {"button in a box", 0xF0, 0x3F},
      {"hot letter of a button", 0xFC, 0xF0},
      {"box title", 0xF3, 0x3B},
      {"status row", 0xB0, 0x19},
      {"title of the panel at work", 0x91, 0x19},
      {"value in a panel", 0x1F, 0x19},
  };
  for (const auto& c : cases) EXPECT_NE(rendition(c.highlight), rendition(c.around)) << c.what;
  EXPECT_EQ(rendition(0x19), 0) << "panel text is plain";
  EXPECT_EQ(rendition(0x90), monoReverse) << "the menu bar is reversed";
  std::string params;
  // The parameters come with a leading semicolon, so they can follow an earlier parameter
  // directly.
  appendMonoParams(params, monoBold | monoReverse);
  EXPECT_EQ(params, ";1;7");
  // The console phase (power-on palette): bright is bold, plain stays plain.
  EXPECT_EQ(monoRenditionOfAttribute(0x0F), monoBold);
  EXPECT_EQ(monoRenditionOfAttribute(0x07), 0);
  EXPECT_EQ(monoRenditionOfAttribute(0x70), monoReverse);
}

}  // namespace
