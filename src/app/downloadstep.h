// The download of the current drive: what the program does around the
// vendor command (stop and sleep holds, the history, the drive's line) while
// the download screen shows it.
#pragma once
#include <cstdint>

// Unattended (nonzero): no result box, and without a terminal the drive's
// line goes to standard output at once; the hold off sleep lasts to the end
// of the run.
void runDownload(uint16_t unattended);

// An unattended run's line for a drive: without a terminal it goes out as
// the drive ends; on one, the way out prints the kept lines below the report.
void reportUnattendedLine(const char* line);
