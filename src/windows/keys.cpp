#include "windows/keys.h"

#include "host/vgatext.h"

namespace {

struct ExtendedKey {
  WORD virtualKey;
  uint8_t scan;
};
// Keys that have no character: the BIOS scan codes of the PC keyboard, which
// also hold where the console reports another scan code (a laptop's keypad).
const ExtendedKey extendedKeys[] = {
    {VK_UP, 72},     {VK_DOWN, 80},  {VK_LEFT, 75},  {VK_RIGHT, 77}, {VK_HOME, 71},  {VK_END, 79},
    {VK_PRIOR, 73},  {VK_NEXT, 81},  {VK_INSERT, 82}, {VK_DELETE, 83}, {VK_F1, 59},   {VK_F2, 60},
    {VK_F3, 61},     {VK_F4, 62},    {VK_F5, 63},    {VK_F6, 64},    {VK_F7, 65},    {VK_F8, 66},
    {VK_F9, 67},     {VK_F10, 68},
};

// Keys with a fixed character whatever the layout says.
struct ControlKey {
  WORD virtualKey;
  uint8_t scan, character;
};
const ControlKey controlKeys[] = {
    {VK_RETURN, 0x1C, 0x0D}, {VK_ESCAPE, 0x01, 0x1B}, {VK_TAB, 0x0F, 0x09}, {VK_BACK, 0x0E, 0x08},
};

// US keyboard scan codes of the letter keys, A to Z.
const uint8_t letterScans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace

uint16_t keystrokeOf(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return 0;
  for (const ExtendedKey& k : extendedKeys)
    if (k.virtualKey == key.wVirtualKeyCode) return static_cast<uint16_t>(k.scan << 8);
  for (const ControlKey& k : controlKeys)
    if (k.virtualKey == key.wVirtualKeyCode) return static_cast<uint16_t>(k.scan << 8 | k.character);
  bool alt = key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
  bool ctrl = key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  // Alt with a letter is the letter's scan code alone. AltGr reports Ctrl and
  // Alt together and types a character: that stays a character.
  if (alt && !ctrl && key.wVirtualKeyCode >= 'A' && key.wVirtualKeyCode <= 'Z')
    return static_cast<uint16_t>(letterScans[key.wVirtualKeyCode - 'A'] << 8);
  wchar_t unicode = key.uChar.UnicodeChar;
  if (unicode == 0) return 0;  // Shift, Ctrl, Alt, Caps Lock and the like alone
  uint8_t scan = static_cast<uint8_t>(key.wVirtualScanCode);
  if (ctrl && !alt && key.wVirtualKeyCode >= 'A' && key.wVirtualKeyCode <= 'Z')
    return static_cast<uint16_t>(letterScans[key.wVirtualKeyCode - 'A'] << 8 | (key.wVirtualKeyCode - 'A' + 1));
  int character = unicode < 0x20 ? unicode : unicodeToCp437(unicode);
  if (character <= 0) return 0;  // no glyph of code page 437: nothing to type
  return static_cast<uint16_t>(scan << 8 | character);
}

uint8_t shiftStateOf(DWORD state) {
  uint8_t bits = 0;
  if (state & SHIFT_PRESSED) bits |= 0x03;  // the console does not tell left from right
  if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) bits |= 0x04;
  if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) bits |= 0x08;
  if (state & SCROLLLOCK_ON) bits |= 0x10;
  if (state & NUMLOCK_ON) bits |= 0x20;
  if (state & CAPSLOCK_ON) bits |= 0x40;
  return bits;
}
