// Standard output as the GNU tools treat it: an answer that did not all
// reach it (a full disk, a closed descriptor) is a failure, never status 0.
#pragma once

// Remembers a failed write to standard output made past stdio (errno's value).
void noteStandardOutputError(int error);
// Flushes and closes standard output. False, after "PROGRAM: write error:
// WHY" on standard error, when anything written to it was lost.
bool closeStandardOutput(const char* program);
