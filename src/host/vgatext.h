// The PC's text screen as another system shows it: code page 437 glyphs as
// Unicode, and palette register values as colours. The terminal and the
// Windows console back ends both draw screen memory with these.
#pragma once
#include <cstddef>
#include <cstdint>

// Unicode code point of the glyph a VGA shows for byte b (0 shows as a blank).
uint32_t cp437ToUnicode(uint8_t b);
// UTF-8 bytes of that glyph, 1 to 3 of them, not NUL-terminated; returns the count.
int cp437ToUtf8(uint8_t b, char out[4]);
// The byte whose glyph is code point cp, or -1 when code page 437 has none.
int unicodeToCp437(uint32_t cp);

struct Rgb {
  uint8_t r, g, b;
};
// A palette register value (6-bit EGA/VGA): bits 0-2 blue, green, red at
// two-thirds; bits 3-5 at one-third.
Rgb egaToRgb(uint8_t value);
