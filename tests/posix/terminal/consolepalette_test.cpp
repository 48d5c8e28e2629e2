/*
 * Tests the reprogramming of the Linux console's 16 colours through ESC ] P sequences. A
 * ConsolePalette does nothing until enabled; after that, apply sends the entries that differ from
 * what it sent before and rewrites the caller's palette, and forget makes the next apply send
 * everything again.
 */
#include "posix/terminal/consolepalette.h"

#include <gtest/gtest.h>

#include <cstring>

#include "posix/terminal/colour.h"

namespace {

const uint8_t programColours[16] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x07,
                                    0x38, 0x0F, 0x2A, 0x23, 0x3C, 0x15, 0x0E, 0x3F};

TEST(ConsolePalette, OnlyTheLinuxConsole) {
  EXPECT_TRUE(isLinuxConsole("linux"));
  // The cast gives the braced list a single element type; a bare nullptr would break its
  // deduction.
  for (const char* term : {"xterm", "vt220", "linux-16color", "", static_cast<const char*>(nullptr)})
    EXPECT_FALSE(isLinuxConsole(term)) << (term ? term : "(unset)");
  ConsolePalette off;
  uint8_t palette[16];
  std::memcpy(palette, programColours, sizeof palette);
  std::string out;
  off.apply(palette, out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(std::memcmp(palette, programColours, sizeof palette), 0);
}

TEST(ConsolePalette, SetsEachEntryInAnsiOrderThenOnlyChanges) {
  ConsolePalette p;
  p.enable(true);
  uint8_t palette[16];
  std::memcpy(palette, programColours, sizeof palette);
  std::string out;
  p.apply(palette, out);
  // VGA 1 (0x08: blue at one third) is the console's entry 4; VGA 4 (0x20:
  // red at one third) its entry 1; VGA 14 (0x0E) entry 11.
  EXPECT_EQ(out.substr(0, 20), "\x1b]P0000000\x1b]P4000055");
  EXPECT_NE(out.find("\x1b]P1550000"), std::string::npos);
  EXPECT_NE(out.find("\x1b]PBAAAA55"), std::string::npos);
  // An entry takes 10 bytes: ESC ] P, one hex digit for the entry and six for the colour.
  EXPECT_EQ(out.size(), 16u * 10);
  // Each attribute colour is sent as its own entry.
  for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(colourKey(ColourMode::Ansi16, palette[i]), i) << int(i);

  // The previous apply overwrote the array, so the program's colours must be copied in again.
  std::memcpy(palette, programColours, sizeof palette);
  out.clear();
  p.apply(palette, out);
  EXPECT_EQ(out, "");
  std::memcpy(palette, programColours, sizeof palette);
  // Entry 15 is F in both VGA and ANSI order.
  palette[15] = 0x00;
  p.apply(palette, out);
  EXPECT_EQ(out, "\x1b]PF000000");
  p.forget();
  std::memcpy(palette, programColours, sizeof palette);
  out.clear();
  p.apply(palette, out);
  EXPECT_EQ(out.size(), 16u * 10);
}

}  // namespace
