#include "windows/cells.h"

#include "host/vgatext.h"

void screenCells(const uint8_t* memory, int count, CHAR_INFO* cells) {
  for (int i = 0; i < count; ++i) {
    cells[i].Char.UnicodeChar = static_cast<WCHAR>(cp437ToUnicode(memory[2 * i]));
    cells[i].Attributes = memory[2 * i + 1];
  }
}

COLORREF consoleColourOf(uint8_t paletteValue) {
  Rgb rgb = egaToRgb(paletteValue);
  return RGB(rgb.r, rgb.g, rgb.b);
}
