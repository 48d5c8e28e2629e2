/*
 * Stateless conversions from shown cells and palette values to Win32 console types.
 */
#include "windows/console/cells.h"

#include "host/vgatext.h"

CHAR_INFO consoleCell(const ShownCell& cell) {
  CHAR_INFO info{};
  info.Char.UnicodeChar = static_cast<WCHAR>(cp437ToUnicode(cell.ch));
  // Shift binds before OR: fg 7 on bg 1 gives 0x17.
  info.Attributes = static_cast<WORD>(cell.fg | cell.bg << 4);
  return info;
}

COLORREF consoleColourOf(uint8_t paletteValue) {
  Rgb rgb = egaToRgb(paletteValue);
  return RGB(rgb.r, rgb.g, rgb.b);
}
