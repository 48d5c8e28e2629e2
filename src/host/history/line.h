// The flash history's lines, the same on every hosted build: one line per
// download attempt.
#pragma once
#include <ctime>
#include <string>

#include "host/machine.h"

// "2026-12-17T10:15:02Z | Primary   Master | /dev/sg1 (sr0, ata1) |
// TALVERO CRW-4816A       1.00 | ROM.BIN | 524288 bytes | sha256 <64 hex
// digits> | new revision 1.05 | OK" on one line, without a line end. Control
// characters (and so line breaks) in a field show as '?'.
std::string historyLine(const FlashEntry& entry, std::time_t when);

// meridox --history: the file on standard output, or a line saying there is
// none yet. Returns the exit status.
int printHistory(const std::string& path);
