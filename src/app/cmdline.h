#pragma once
#include <cstdint>

extern uint8_t unattendedRun;
extern int16_t commandLineResult;

// Argument handling, before the main screen; prints nothing.
void handleArguments(int argc, char** argv);
// After the main screen: the refreshes and, with /RUN, the unattended download.
void runCommandLineDownload();
void resetCommandLineState();
