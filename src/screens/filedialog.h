#pragma once
#include <cstdint>
#include "tui/window.h"

extern Window fileDialogWindow;
// 0 OK, 1 Cancel, 2 Esc.
int16_t chooseRomFile();
// Start-up hands over the names the listing fills (fileNameSlotCount slots).
void setFileNameSlots(const FarPtr* slots);

// The dialog's records back to their start values.
void resetFileDialogState();
