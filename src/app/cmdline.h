#pragma once
#include <cstdint>

extern uint8_t unattendedRun;
extern int16_t commandLineResult;

// True when an upper-cased copy of text equals word (word is upper case).
bool equalsUpperCased(const char* text, const char* word);
// True when the arguments end in /RUN (either form); argument handling sets
// unattendedRun from it.
bool asksUnattendedRun(int argc, char** argv);
// Status of a way out before anything could be flashed.
uint8_t nothingFlashedStatus();

// A run without /RUN where the menus cannot be shown (no terminal, or one
// that cannot address the cursor): one line on standard output, naming an
// argument after the file that looks like an option, and status 3; nothing
// else is done.
[[noreturn]] void refuseRunWithoutMenus(int argc, char** argv);
// Argument handling, before the main screen; prints nothing.
void handleArguments(int argc, char** argv);
// "FILE OPEN ERROR !! [NAME]": the loader's words for a failed command-line
// load; nullptr when it loaded or no load was tried.
const char* commandLineLoadFailure();
// /RUN whose file did not load: there is nothing to flash, so the run ends
// (before the main screen) with why and a closing line; status 3.
[[noreturn]] void endRunWithoutImage();
// After the main screen: the refreshes and, with /RUN, the unattended download.
void runCommandLineDownload();
// The stop handler: leaves through the way out of the phase the program is
// in, saying what the drives got.
[[noreturn]] void leaveOnStop();
void resetCommandLineState();
