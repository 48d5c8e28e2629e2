// Download screen and the firmware info panel.
#pragma once
#include <cstdint>

void drawInfoPanel();
void runDownload(uint16_t unattended);
void showDownloadResult(uint16_t failed);
