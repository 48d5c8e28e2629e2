// What the video BIOS was last told (cursor type, palette registers, blink),
// kept for both builds by videostate.cpp: the BIOS cannot be asked for all
// of it, and the host's terminal back end shows it.
#pragma once
#include <cstdint>

// Power-on palette and blink on, the cursor type given (int 10h fn 01h lines).
void videoStateReset(uint8_t cursorStartLine, uint8_t cursorEndLine);

// Hooks of the build, called after the state changed: DOS tells the BIOS,
// the host has nothing to tell (its terminal reads the state when it draws).
void videoCursorTypeChanged(uint8_t startLine, uint8_t endLine);
void videoPaletteRegisterChanged(uint8_t index, uint8_t value);
void videoBlinkChanged(uint8_t on);
