#pragma once
#include <cstdint>
#include "tui/window.h"

extern Window exitBoxWindow;
extern Window aboutBoxWindow;

void showFileError(int16_t result);
// The box's words for a loader result ("FILE OPEN ERROR !!" for 0, ...).
const char* fileErrorText(int16_t result);
void showNoRomFile();
void confirmExit();
void showAbout();
void resetBoxState();
