/*
 * Declares a viewer routine and a parser returning one byte.
 */
#pragma once
#include <cstdint>

void runBufferViewer();
uint8_t parseHexByte(const char* text);
