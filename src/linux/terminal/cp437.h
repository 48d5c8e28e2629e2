// Code page 437 glyphs as Unicode, for showing screen memory on a UTF-8 terminal.
#pragma once
#include <cstddef>
#include <cstdint>

// Unicode code point of the glyph a VGA shows for byte b (0 shows as a blank).
uint32_t cp437ToUnicode(uint8_t b);
// UTF-8 bytes of that glyph, 1 to 3 of them, not NUL-terminated; returns the count.
int cp437ToUtf8(uint8_t b, char out[4]);
// The byte whose glyph is code point cp, or -1 when code page 437 has none.
int unicodeToCp437(uint32_t cp);
