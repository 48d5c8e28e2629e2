// The console window services of pc.h (text window, cursor, attribute,
// output with wrap and scroll, formatted output, clear, rectangle copies)
// over screen memory at videoMemory, through the far-memory functions. Both
// builds compile textwindow.cpp; each supplies the three hooks below.
#pragma once
#include <cstdint>

// Whole-screen window, attribute 07h, the cursor at (x, y) (screen coordinates).
void textWindowReset(int cursorX, int cursorY);
// The cursor in screen coordinates.
void textWindowCursor(int& x, int& y);
// Read back for the tests: the cursor row within the text window (as
// conWhereX for the column), the current attribute.
int conWhereY();
uint8_t conAttr();

// Hooks of the build:
// The bell (7) was written; nothing else happens to it.
void textWindowBell();
// Any other byte, before it is handled (the host echoes it to its terminal).
void textWindowWritten(uint8_t c, uint8_t attribute);
// The cursor may have moved: called once at the end of each console call.
void textWindowCursorMoved(int x, int y);
