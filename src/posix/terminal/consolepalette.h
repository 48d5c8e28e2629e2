// The Linux console (TERM=linux) shows the program's own colours: its 16
// palette entries take the program's palette while the screen is full (the
// console's escape ESC ] P n rrggbb) and the console's defaults come back
// with ESC ] R. Cells are then sent in the 16 standard colours, each of which
// is one console entry.
#pragma once
#include <cstdint>
#include <string>

#include "host/consolescreen.h"

extern const char consolePaletteReset[];

bool isLinuxConsole(const char* term);

class ConsolePalette {
 public:
  void enable(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // Appends the escapes for entries that differ from what the console shows,
  // then replaces the 16 register values with those the 16-colour renderer
  // sends as colours 0..15, so each attribute colour lands on its own entry.
  void apply(uint8_t* palette, std::string& out);
  // The console has its own palette again (after ESC ] R).
  void forget() { shown_.forget(); }

 private:
  bool enabled_ = false;
  ShownPalette shown_;
};
