#include "windows/console/keys.h"

#include "host/consoleinput.h"
#include "host/vgatext.h"

namespace {

struct ExtendedKey {
  WORD virtualKey;
  uint8_t scan;
};
// Keys that have no character: the BIOS scan codes of the PC keyboard, which
// also hold where the console reports another scan code (a laptop's keypad).
const ExtendedKey extendedKeys[] = {
    {VK_UP, scanUp},     {VK_DOWN, scanDown},  {VK_LEFT, scanLeft}, {VK_RIGHT, scanRight},   {VK_HOME, scanHome},
    {VK_END, scanEnd},   {VK_PRIOR, scanPgUp}, {VK_NEXT, scanPgDn}, {VK_INSERT, scanInsert}, {VK_DELETE, scanDelete},
    {VK_F1, scanF1},     {VK_F2, scanF1 + 1},  {VK_F3, scanF1 + 2}, {VK_F4, scanF1 + 3},     {VK_F5, scanF1 + 4},
    {VK_F6, scanF1 + 5}, {VK_F7, scanF1 + 6},  {VK_F8, scanF1 + 7}, {VK_F9, scanF1 + 8},     {VK_F10, scanF10},
};

// Keys with a fixed character whatever the layout says.
struct ControlKey {
  WORD virtualKey;
  uint16_t keystroke;
};
const ControlKey controlKeys[] = {
    {VK_RETURN, enterKeystroke},
    {VK_ESCAPE, escKeystroke},
    {VK_TAB, tabKeystroke},
    {VK_BACK, backspaceKeystroke},
};

// The US keyboard's scan code of a letter key's virtual key code.
uint8_t letterScan(WORD virtualKey) { return scanCodeOf(static_cast<uint8_t>('a' + virtualKey - 'A')); }

}  // namespace

uint16_t keystrokeOf(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return 0;
  for (const ExtendedKey& k : extendedKeys)
    if (k.virtualKey == key.wVirtualKeyCode) return extendedKeystroke(k.scan);
  for (const ControlKey& k : controlKeys)
    if (k.virtualKey == key.wVirtualKeyCode) return k.keystroke;
  bool alt = key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
  bool ctrl = key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  // Alt with a letter is the letter's scan code alone. AltGr reports Ctrl and
  // Alt together and types a character: that stays a character.
  if (alt && !ctrl && key.wVirtualKeyCode >= 'A' && key.wVirtualKeyCode <= 'Z')
    return extendedKeystroke(letterScan(key.wVirtualKeyCode));
  wchar_t unicode = key.uChar.UnicodeChar;
  if (unicode == 0) return 0;  // Shift, Ctrl, Alt, Caps Lock and the like alone
  uint8_t scan = static_cast<uint8_t>(key.wVirtualScanCode);
  if (ctrl && !alt && key.wVirtualKeyCode >= 'A' && key.wVirtualKeyCode <= 'Z')
    return static_cast<uint16_t>(letterScan(key.wVirtualKeyCode) << 8 | (key.wVirtualKeyCode - 'A' + 1));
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
