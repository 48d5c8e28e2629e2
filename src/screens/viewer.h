#pragma once
#include <cstdint>

void runBufferViewer();
// Two hex digits (high, low) or one; a non-digit counts as 0.
uint8_t parseHexByte(const char* text);
