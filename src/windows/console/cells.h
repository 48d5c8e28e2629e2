// Console cells, and the palette registers as the console's colour table. A
// console cell's attribute has the PC's layout (blue, green, red, intensity;
// foreground low), so a cell's colours go over as the colour indices they are
// (ConsoleGrid with the indices as colours, and no blink: a console cannot
// blink, so bit 7 is a bright background). Colour index i shows colour table
// entry i, which holds palette register i.
#pragma once
#include <windows.h>

#include <cstdint>

#include "host/consolescreen.h"

// A cell whose colours are colour indices, with its code page 437 glyph.
CHAR_INFO consoleCell(const ShownCell& cell);
// The colour a palette register value (6-bit EGA/VGA) stands for.
COLORREF consoleColourOf(uint8_t paletteValue);
