// Main screen, its records, status texts and the ways out.
#pragma once
#include <cstdint>
#include "screens/windows.h"

extern MenuBar menuBar;
extern PullDownMenu fileMenu, flashMenu, optionMenu, helpMenu;
extern int16_t titleCount;
extern uint8_t screenRows;
extern uint8_t startRow;

void buildMainScreen();
void refreshBufferWindow(int16_t column);
void refreshInfoPanel();
void closeMenu(int16_t titleIndex);
// The pull-down of a title index (0..3), nullptr for any other index.
PullDownMenu* pullDownOf(int16_t titleIndex);
// Writes a status text (words padded to 61, 0xB3, " ESC=Exit   ") in the status row.
void writeStatusText(const char* words);
[[noreturn]] void exitProgram();
// The way out of a run that reports what it did: the start-up report back
// (when the main screen exists), on a terminal the per-drive lines of
// driveOutcomes below it, then a blank line and the closing line; the image
// store given back; the exit status given.
[[noreturn]] void unattendedExit(const char* closingLine, uint8_t status);
// True from buildMainScreen on.
bool mainScreenBuilt();
void resetMainScreenState();
// A run that ended without closing its windows leaves their save areas
// (taken by openWindow with malloc); a reset gives them back.
void releaseSaveArea(FarPtr& saveArea);

