// Screen memory as console cells, and the palette registers as the console's
// colour table. A console cell's attribute has the PC's layout (blue, green,
// red, intensity; foreground low), so an attribute goes over unchanged: a
// console cannot blink, and bit 7 is a bright background whether or not
// blinking is on. Colour index i shows colour table entry i, which holds
// palette register i.
#pragma once
#include <windows.h>

#include <cstdint>

// count cells of (character, attribute) byte pairs, code page 437.
void screenCells(const uint8_t* memory, int count, CHAR_INFO* cells);
// The colour a palette register value (6-bit EGA/VGA) stands for.
COLORREF consoleColourOf(uint8_t paletteValue);
