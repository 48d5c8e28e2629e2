// Download screen and the firmware info panel.
#pragma once
#include <cstdint>

// Also sets the download packet's type byte (3) and size byte (9) from the
// loaded image: every download draws the panel first, and so sends them.
void drawInfoPanel();
void runDownload(uint16_t unattended);
void showDownloadResult(uint16_t failed);
