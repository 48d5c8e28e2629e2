// Download screen and the firmware info panel.
#pragma once
#include <cstdint>

void drawInfoPanel();
// The panel with its download look, redrawn, and "Wait" on the download line.
void showDownloadWait();
// The download line's outcome: the Status and Interrupt Reason the download left.
void showDownloadOutcome(uint8_t status, uint8_t reason);
void showDownloadResult(uint16_t failed);
// The panel's normal look back (its lines and the outcome stay), then the main window.
void endDownloadScreen();
