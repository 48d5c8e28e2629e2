// What the terminal back end needs beyond pc.h to show screen memory, and
// the tests to read back what the program set.
#pragma once
#include <cstdint>

// As last set through pc.h.
uint8_t videoPaletteRegister(uint8_t index);
uint8_t videoBlink();
// 0 hidden, 1 block, 2 underline (derived from the cursor type).
int videoCursorShape();

// Hardware cursor, screen coordinates, 1-based. The console services keep it
// on their cursor, as the BIOS cursor follows a DOS program's console output.
void videoCursorPosition(int& x, int& y);
// Cursor type as last set (int 10h fn 01h). Bit 5 of the start line hides it.
uint8_t videoCursorStartLine();
uint8_t videoCursorEndLine();
// True between displayEnterFullScreen and displayLeaveFullScreen.
bool displayInFullScreen();

// Notes on the console services of pc.h as this layer provides them:
// - In the console phase every byte that conPutChar handles reaches
//   Screen::teletype with the current attribute, control bytes included,
//   except the bell, which only calls Screen::beep.
// - Writing the last cell of the text window moves the cursor below it, so
//   the window scrolls at once (as on DOS); frames drawn with conPutChar
//   must not write the bottom-right cell of the current window that way.
