#include "posix/terminal/consolepalette.h"

#include <cstdio>
#include <cstring>

#include "posix/terminal/colour.h"

const char consolePaletteReset[] = "\x1b]R";

bool isLinuxConsole(const char* term) { return term && std::strcmp(term, "linux") == 0; }

void ConsolePalette::apply(uint8_t* palette, std::string& out) {
  if (!enabled_) return;
  uint16_t differing = shown_.take(palette);
  for (int i = 0; i < 16; ++i) {
    if (!(differing & 1u << i)) continue;
    // The console numbers its entries in ANSI order: red and blue swap.
    int entry = ((i & 1) << 2) | (i & 2) | ((i & 4) >> 2) | (i & 8);
    Rgb rgb = egaToRgb(palette[i] & 0x3F);
    char escape[16];
    std::snprintf(escape, sizeof escape, "\x1b]P%X%02X%02X%02X", entry, rgb.r, rgb.g, rgb.b);
    out += escape;
  }
  // The first register value the renderer sends as colour i stands for it.
  static const auto standIns = [] {
    struct Table {
      uint8_t value[16] = {};
    } table;
    for (uint8_t i = 0; i < 16; ++i)
      for (uint8_t v = 64; v-- > 0;)
        if (colourKey(ColourMode::Ansi16, v) == i) table.value[i] = v;
    return table;
  }();
  std::memcpy(palette, standIns.value, sizeof standIns.value);
}
