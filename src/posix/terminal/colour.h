// Palette register values (6-bit EGA/VGA) to terminal colours.
#pragma once
#include <cstdint>
#include <string>

#include "host/vgatext.h"

// Monochrome: no colour codes, only bold and reverse video.
enum class ColourMode { Monochrome, Ansi16, Xterm256, TrueColour };

// Nearest entry of the xterm 6x6x6 cube or grey ramp (16..255).
uint8_t nearestXterm256(Rgb rgb);
// Nearest of the 16 standard colours, as a VGA colour index 0..15.
uint8_t nearestStandard16(Rgb rgb);

// A colour as this mode sends it: 0xRRGGBB for true colour, an xterm index
// for 256 colours, a VGA index for 16. Equal keys look the same on screen.
uint32_t colourKey(ColourMode mode, uint8_t paletteValue);
// Appends the SGR parameters (no CSI, no final m) for a foreground or background key.
void appendColourParams(std::string& out, ColourMode mode, uint32_t key, bool background);

// NO_COLOR (set and not empty) or fewer than 8 colours in terminfo:
// monochrome. Otherwise COLORTERM and terminfo's colour count decide; 24-bit
// beats 256 beats 16.
ColourMode chooseColourMode(const char* colorterm, const char* noColor, int terminfoColours);

// Monochrome renditions: bits of bold and reverse video.
constexpr uint8_t monoBold = 1, monoReverse = 2;
// The rendition of a cell from the grey levels of its foreground and
// background (colourKey in monochrome): a light background is reversed, and
// bright ink is bold, so that selections, fields, buttons and hot letters
// stay apart from what surrounds them.
uint8_t monoRendition(uint32_t foregroundGrey, uint32_t backgroundGrey);
// The same for a console attribute in the power-on palette.
uint8_t monoRenditionOfAttribute(uint8_t attribute);
// Appends ";1" and ";7" as the rendition has them (after a "0" that resets).
void appendMonoParams(std::string& out, uint8_t rendition);
