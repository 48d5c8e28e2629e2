// Rows of the data buffer window: offset, hex bytes and characters.
#pragma once
#include <cstdint>

void drawBufferRows(int16_t column, int16_t row, int32_t firstRow, int16_t rowCount);
// "Total Bytes" line at the current window's column 2, row 1 (attribute set by the caller).
void drawTotalBytesLine();
