// The console back end's pure parts: key events to BIOS keystrokes, screen
// memory to console cells, palette registers to the colour table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "windows/console/cells.h"
#include "windows/console/keys.h"

namespace {

KEY_EVENT_RECORD key(WORD virtualKey, WORD scan, wchar_t character, DWORD state = 0, BOOL down = TRUE) {
  KEY_EVENT_RECORD k{};
  k.bKeyDown = down;
  k.wRepeatCount = 1;
  k.wVirtualKeyCode = virtualKey;
  k.wVirtualScanCode = scan;
  k.uChar.UnicodeChar = character;
  k.dwControlKeyState = state;
  return k;
}

TEST(WindowsKeys, EventsBecomeThePcKeystrokes) {
  struct Case {
    const char* name;
    KEY_EVENT_RECORD event;
    uint16_t keystroke;
  } cases[] = {
      // Extended keys: scan code, no character (the console sets ENHANCED_KEY for the grey ones).
      {"Up", key(VK_UP, 0x48, 0, ENHANCED_KEY), 0x4800},
      {"Down", key(VK_DOWN, 0x50, 0, ENHANCED_KEY), 0x5000},
      {"Left", key(VK_LEFT, 0x4B, 0), 0x4B00},
      {"Right", key(VK_RIGHT, 0x4D, 0), 0x4D00},
      {"Home", key(VK_HOME, 0x47, 0), 0x4700},
      {"End", key(VK_END, 0x4F, 0), 0x4F00},
      {"PgUp", key(VK_PRIOR, 0x49, 0), 0x4900},
      {"PgDn", key(VK_NEXT, 0x51, 0), 0x5100},
      {"Insert", key(VK_INSERT, 0x52, 0), 0x5200},
      {"Delete", key(VK_DELETE, 0x53, 0), 0x5300},
      {"F1", key(VK_F1, 0x3B, 0), 0x3B00},
      {"F5", key(VK_F5, 0x3F, 0), 0x3F00},
      {"F10", key(VK_F10, 0x44, 0), 0x4400},
      // A keypad arrow whose scan code the console reports otherwise is still Up.
      {"Up from another scan code", key(VK_UP, 0xE0, 0), 0x4800},
      // Keys with a fixed character.
      {"Enter", key(VK_RETURN, 0x1C, L'\r'), 0x1C0D},
      {"Esc", key(VK_ESCAPE, 0x01, 0x1B), 0x011B},
      {"Tab", key(VK_TAB, 0x0F, L'\t'), 0x0F09},
      {"Backspace", key(VK_BACK, 0x0E, 0x08), 0x0E08},
      // Characters: the console's scan code and the code page 437 byte.
      {"a", key('A', 0x1E, L'a'), 0x1E61},
      {"A with Shift", key('A', 0x1E, L'A', SHIFT_PRESSED), 0x1E41},
      {"Space", key(VK_SPACE, 0x39, L' '), 0x3920},
      {"e acute", key(0xDE, 0x28, L'\u00E9'), 0x2882},
      // Alt with a letter: the letter's scan code alone, whatever the console says.
      {"Alt+F", key('F', 0x21, L'f', LEFT_ALT_PRESSED), 0x2100},
      {"Alt+X right Alt", key('X', 0x2D, L'x', RIGHT_ALT_PRESSED), 0x2D00},
      // Ctrl+C is an ordinary key, as on the PC.
      {"Ctrl+C", key('C', 0x2E, 0x03, LEFT_CTRL_PRESSED), 0x2E03},
      // AltGr (Ctrl and Alt together) types a character: it stays one.
      {"AltGr+Q", key('Q', 0x10, L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), 0x1040},
  };
  for (const Case& c : cases) EXPECT_EQ(keystrokeOf(c.event), c.keystroke) << c.name;
}

TEST(WindowsKeys, ReleasesModifiersAloneAndForeignGlyphsGiveNothing) {
  EXPECT_EQ(keystrokeOf(key('A', 0x1E, L'a', 0, FALSE)), 0) << "a release";
  EXPECT_EQ(keystrokeOf(key(VK_UP, 0x48, 0, 0, FALSE)), 0) << "an arrow's release";
  EXPECT_EQ(keystrokeOf(key(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED)), 0);
  EXPECT_EQ(keystrokeOf(key(VK_MENU, 0x38, 0, LEFT_ALT_PRESSED)), 0);
  EXPECT_EQ(keystrokeOf(key(VK_CONTROL, 0x1D, 0, LEFT_CTRL_PRESSED)), 0);
  EXPECT_EQ(keystrokeOf(key(0x45, 0x12, L'\u20AC')), 0) << "the euro sign has no code page 437 byte";
}

TEST(WindowsKeys, ShiftStateHasTheBiosBits) {
  EXPECT_EQ(shiftStateOf(0), 0);
  EXPECT_EQ(shiftStateOf(LEFT_ALT_PRESSED), 0x08);
  EXPECT_EQ(shiftStateOf(RIGHT_ALT_PRESSED), 0x08);
  EXPECT_EQ(shiftStateOf(SHIFT_PRESSED | LEFT_CTRL_PRESSED), 0x07);
  EXPECT_EQ(shiftStateOf(NUMLOCK_ON | CAPSLOCK_ON | SCROLLLOCK_ON), 0x70);
}

TEST(WindowsCells, ScreenMemoryBecomesUnicodeCellsWithThePcAttributes) {
  uint8_t memory[80 * 25 * 2] = {};
  const uint8_t first[] = {
      0x00, 0x07,  // NUL shows as a blank
      'A',  0x1E,  //
      0xC9, 0x19,  // double top-left corner
      0xB0, 0x91,  // light shade
      0x01, 0x9F,  // smiley; bit 7 is a bright background, the console cannot blink
      0xFA, 0xF0,  // middle dot
      0xE1, 0x0F,  // sharp s
      0x7F, 0x70,  // house
  };
  std::memcpy(memory, first, sizeof first);
  // As the console draws them: colour indices for colours, and no blink.
  const uint8_t palette[16] = {};
  const uint32_t indices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  ConsoleGrid grid;
  grid.take(ScreenFrame{memory, palette, false, 0, 0, 0}, indices);
  const wchar_t glyphs[8] = {L' ', L'A', L'\u2554', L'\u2591', L'\u263A', L'\u00B7', L'\u00DF', L'\u2302'};
  for (int i = 0; i < 8; ++i) {
    CHAR_INFO cell = consoleCell(grid.cell(i, 0));
    EXPECT_EQ(cell.Char.UnicodeChar, glyphs[i]) << "cell " << i;
    EXPECT_EQ(cell.Attributes, first[2 * i + 1]) << "cell " << i;
  }
}

TEST(WindowsCells, PaletteRegistersBecomeColourTableEntries) {
  struct Case {
    uint8_t value;
    COLORREF colour;
  } cases[] = {
      {0x00, RGB(0, 0, 0)},          {0x01, RGB(0, 0, 0xAA)},       {0x14, RGB(0xAA, 0x55, 0)},
      {0x07, RGB(0xAA, 0xAA, 0xAA)}, {0x38, RGB(0x55, 0x55, 0x55)}, {0x3F, RGB(0xFF, 0xFF, 0xFF)},
      {0x08, RGB(0, 0, 0x55)},       {0x3C, RGB(0xFF, 0x55, 0x55)},
  };
  for (const Case& c : cases) EXPECT_EQ(consoleColourOf(c.value), c.colour) << "register value " << int(c.value);
}

}  // namespace
