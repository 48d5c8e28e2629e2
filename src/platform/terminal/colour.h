// Palette register values (6-bit EGA/VGA) to terminal colours.
#pragma once
#include <cstdint>
#include <string>

enum class ColourMode { Ansi16, Xterm256, TrueColour };

struct Rgb {
  uint8_t r, g, b;
};

// bits 0-2 blue, green, red at two-thirds; bits 3-5 at one-third.
Rgb egaToRgb(uint8_t value);
// Nearest entry of the xterm 6x6x6 cube or grey ramp (16..255).
uint8_t nearestXterm256(Rgb rgb);
// Nearest of the 16 standard colours, as a VGA colour index 0..15.
uint8_t nearestStandard16(Rgb rgb);

// A colour as this mode sends it: 0xRRGGBB for true colour, an xterm index
// for 256 colours, a VGA index for 16. Equal keys look the same on screen.
uint32_t colourKey(ColourMode mode, uint8_t paletteValue);
// Appends the SGR parameters (no CSI, no final m) for a foreground or background key.
void appendColourParams(std::string& out, ColourMode mode, uint32_t key, bool background);

// COLORTERM and terminfo's colour count decide; 24-bit beats 256 beats 16.
ColourMode chooseColourMode(const char* colorterm, int terminfoColours);
