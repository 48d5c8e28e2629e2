// Console key events as the PC's BIOS keystrokes: (scan code << 8) | character,
// character 0 for the extended keys and for Alt with a letter, as the terminal
// back end gives them.
#pragma once
#include <windows.h>

#include <cstdint>

// 0 when the event gives no keystroke (a release, a lone Shift, Ctrl or Alt).
uint16_t keystrokeOf(const KEY_EVENT_RECORD& key);
// The BIOS shift-state byte (0040:0017) of the console's control-key flags.
uint8_t shiftStateOf(DWORD controlKeyState);
