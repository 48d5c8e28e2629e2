/*
 * Turns palette values into the parameters that select colours on a terminal. chooseColourMode
 * picks the mode; colourKey reduces a palette value to a number whose meaning depends on that
 * mode, and appendColourParams writes it out. Monochrome has no colour parameters: there the keys
 * are greys, which monoRendition turns into bold and reverse for appendMonoParams.
 */
#include "posix/terminal/colour.h"

#include <cstring>
#include <string>

#include "platform/palette.h"

namespace {

int distance2(Rgb a, Rgb b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

const uint8_t cubeLevels[6] = {0, 95, 135, 175, 215, 255};
// VGA colour order (blue is 1) to ANSI order (red is 1).
const uint8_t vgaToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

uint8_t nearestXterm256(Rgb rgb) {
  int best = 16, bestDist = 1 << 30;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        int d = distance2(rgb, Rgb{cubeLevels[r], cubeLevels[g], cubeLevels[b]});
        // The cube starts at entry 16: r = 5, g = 0, b = 0 gives 16 + 180 = 196.
        if (d < bestDist) bestDist = d, best = 16 + 36 * r + 6 * g + b;
      }
  for (int i = 0; i < 24; ++i) {
    uint8_t v = static_cast<uint8_t>(8 + 10 * i);
    int d = distance2(rgb, Rgb{v, v, v});
    // Only a strictly nearer grey wins, so black stays at 16 and white at 231, both in the cube.
    if (d < bestDist) bestDist = d, best = 232 + i;
  }
  return static_cast<uint8_t>(best);
}

uint8_t nearestStandard16(Rgb rgb) {
  int best = 0, bestDist = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    int d = distance2(rgb, egaToRgb(powerOnPalette[i]));
    // A dark shade lies as far from black as from its own hue: keep the hue,
    // or the program's blue panels would turn black.
    if (d < bestDist || (d == bestDist && best == 0)) bestDist = d, best = i;
  }
  return static_cast<uint8_t>(best);
}

uint32_t colourKey(ColourMode mode, uint8_t paletteValue) {
  Rgb rgb = egaToRgb(paletteValue & 0x3F);
  switch (mode) {
    case ColourMode::Monochrome:
      return (299u * rgb.r + 587u * rgb.g + 114u * rgb.b) / 1000u;
    case ColourMode::TrueColour:
      return (uint32_t(rgb.r) << 16) | (uint32_t(rgb.g) << 8) | rgb.b;
    case ColourMode::Xterm256:
      return nearestXterm256(rgb);
    case ColourMode::Ansi16:
      break;
  }
  return nearestStandard16(rgb);
}

// The key must come from colourKey in the same mode, since nothing in it tells the modes apart.
void appendColourParams(std::string& out, ColourMode mode, uint32_t key, bool background) {
  switch (mode) {
    case ColourMode::Monochrome:
      return;
    case ColourMode::TrueColour:
      out += background ? "48;2;" : "38;2;";
      out += std::to_string((key >> 16) & 0xFF);
      out += ';';
      out += std::to_string((key >> 8) & 0xFF);
      out += ';';
      out += std::to_string(key & 0xFF);
      return;
    case ColourMode::Xterm256:
      out += background ? "48;5;" : "38;5;";
      out += std::to_string(key);
      return;
    case ColourMode::Ansi16: {
      // Bit 3 selects the bright range: foreground key 9 gives 90 + 4 = 94, background key 4 gives
      // 40 + 1 = 41.
      unsigned base = (key & 8) ? (background ? 100 : 90) : (background ? 40 : 30);
      out += std::to_string(base + vgaToAnsi[key & 7]);
      return;
    }
  }
}

ColourMode chooseColourMode(const char* colorterm, const char* noColor, int terminfoColours) {
  // A non-empty noColor or fewer than 8 colours outweighs whatever colorterm says.
  if ((noColor && *noColor) || terminfoColours < 8) return ColourMode::Monochrome;
  if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColourMode::TrueColour;
  if (terminfoColours >= 256) return ColourMode::Xterm256;
  return ColourMode::Ansi16;
}

uint8_t monoRendition(uint32_t foregroundGrey, uint32_t backgroundGrey) {
  // On a light background bold starts at a foreground of 40h, on a dark one only at C0h, so a grey
  // of AAh stays plain there.
  if (backgroundGrey >= 0x80) return static_cast<uint8_t>(monoReverse | (foregroundGrey >= 0x40 ? monoBold : 0));
  return foregroundGrey >= 0xC0 ? monoBold : 0;
}

uint8_t monoRenditionOfAttribute(uint8_t attribute) {
  // Bit 7 is masked off: 70h and F0h give the same rendition.
  return monoRendition(colourKey(ColourMode::Monochrome, powerOnPalette[attribute & 0x0F]),
                       colourKey(ColourMode::Monochrome, powerOnPalette[(attribute >> 4) & 0x07]));
}

void appendMonoParams(std::string& out, uint8_t rendition) {
  if (rendition & monoBold) out += ";1";
  if (rendition & monoReverse) out += ";7";
}
