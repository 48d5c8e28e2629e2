// Palette register values to terminal colours.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/colour.h"

namespace {

// A register value holds two bits per channel: bits 0 to 2 give blue, green and red 170 each, bits
// 3 to 5 give the same channels 85 each, and the two add up. 0x14 sets bit 2 (red 170) and bit 4
// (green 85), which makes brown; 0x3F sets both bits of each channel and reaches 255.
TEST(PaletteColours, EgaValuesToRgb) {
  struct {
    uint8_t value;
    Rgb rgb;
  } cases[] = {
      {0x00, {0, 0, 0}},       {0x01, {0, 0, 170}},     {0x07, {170, 170, 170}}, {0x14, {170, 85, 0}},
      {0x38, {85, 85, 85}},    {0x3F, {255, 255, 255}}, {0x08, {0, 0, 85}},      {0x2A, {85, 170, 85}},
      {0x0E, {170, 170, 85}},
  };
  for (const auto& c : cases) {
    Rgb rgb = egaToRgb(c.value);
    EXPECT_EQ(rgb.r, c.rgb.r) << int(c.value);
    EXPECT_EQ(rgb.g, c.rgb.g) << int(c.value);
    EXPECT_EQ(rgb.b, c.rgb.b) << int(c.value);
  }
}

// A key is the colour in the form its mode sends, so its meaning depends on the mode: packed
// RRGGBB, an index into the 256 colours, or an attribute colour from 0 to 15. For 0x14 the
// 256-colour index is 16 + 36*3 + 6*1 + 0 = 130, from the colour cube, while the grey 0x07 lands
// on the grey ramp at 248, closer than a cube entry.
TEST(PaletteColours, KeysPerMode) {
  struct {
    uint8_t value;
    uint32_t trueColour, xterm, ansi;
  } cases[] = {
      {0x00, 0x000000, 16, 0},   {0x01, 0x0000AA, 19, 1},  {0x07, 0xAAAAAA, 248, 7},
      {0x14, 0xAA5500, 130, 6},  {0x38, 0x555555, 240, 8}, {0x3F, 0xFFFFFF, 231, 15},
      {0x3C, 0xFF5555, 203, 12}, {0x3E, 0xFFFF55, 227, 14},
      // The program's dark shades keep their hue in 16 colours instead of going black.
      {0x08, 0x000055, 17, 1},   {0x10, 0x005500, 22, 2},  {0x18, 0x005555, 23, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colourKey(ColourMode::TrueColour, c.value), c.trueColour) << int(c.value);
    EXPECT_EQ(colourKey(ColourMode::Xterm256, c.value), c.xterm) << int(c.value);
    EXPECT_EQ(colourKey(ColourMode::Ansi16, c.value), c.ansi) << int(c.value);
  }
}

// Entry 6 is 0x14, not 0x06, and the bright half starts at 0x38. Each value must come back as its
// own index, or a screen in the standard palette would change colours in 16-colour mode.
TEST(PaletteColours, StandardPaletteMapsOntoItselfIn16Colours) {
  const uint8_t standard[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(colourKey(ColourMode::Ansi16, standard[i]), uint32_t(i));
}

// The 16-colour keys count in VGA order, where bit 0 is blue and bit 2 is red; ANSI has these two
// the other way round. Key 12 is bright plus red, so it becomes ANSI 1 in the bright background
// range: 100 + 1 = 101.
TEST(PaletteColours, SgrParameters) {
  struct {
    ColourMode mode;
    uint32_t key;
    bool background;
    const char* expected;
  } cases[] = {
      {ColourMode::TrueColour, 0xAA5500, false, "38;2;170;85;0"},
      {ColourMode::TrueColour, 0x0000AA, true, "48;2;0;0;170"},
      {ColourMode::Xterm256, 19, true, "48;5;19"},
      {ColourMode::Ansi16, 1, false, "34"},    // VGA blue is ANSI 4
      {ColourMode::Ansi16, 6, true, "43"},     // brown on the yellow slot
      {ColourMode::Ansi16, 12, true, "101"},   // light red
      {ColourMode::Ansi16, 15, false, "97"},
  };
  for (const auto& c : cases) {
    std::string out;
    // Only the parameters are appended; the escape prefix and the closing m are left to the
    // caller.
    appendColourParams(out, c.mode, c.key, c.background);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(PaletteColours, ModeFromColortermAndTerminfo) {
  EXPECT_EQ(chooseColourMode("truecolor", 8), ColourMode::TrueColour);
  EXPECT_EQ(chooseColourMode("24bit", 256), ColourMode::TrueColour);
  EXPECT_EQ(chooseColourMode(nullptr, 256), ColourMode::Xterm256);
  EXPECT_EQ(chooseColourMode("yes", 88), ColourMode::Ansi16);
  EXPECT_EQ(chooseColourMode(nullptr, 8), ColourMode::Ansi16);
}

}  // namespace
