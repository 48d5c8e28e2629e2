// Standard output as the GNU tools treat it: an answer that did not all
// reach it (a full disk, a closed descriptor) is a failure, never status 0.
#pragma once
#include <cstdio>
#include <string>

// First thing in main: a standard descriptor the caller closed is taken by
// a harmless stand-in, so that no file or drive opened later gets its number
// and receives the program's output. Each system defines it with its files.
void guardStandardDescriptors();
// Remembers a failed write to standard output made past stdio (errno's value).
void noteStandardOutputError(int error);
// Flushes and closes standard output. False, after "PROGRAM: write error:
// WHY" on standard error, when anything written to it was lost. When the
// reader went away (EPIPE) it first calls readerGone.
bool closeStandardOutput(const char* program);
// The reader of standard output went away: on Linux the process ends
// silently by SIGPIPE (status 141 in a shell), as the GNU tools do, even
// when SIGPIPE was ignored or caught; where that is no rule it returns.
// Each system defines it with its files.
void readerGone();
// Writes UTF-8 text to stdout or stderr: into a Windows console as its
// characters, elsewhere as the bytes. False when not all of it was written.
bool writeStandardText(std::FILE* stream, const std::string& text);
