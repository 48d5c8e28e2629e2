// Main screen, its records and status texts (the ways out: screens/exits.h).
#pragma once
#include <cstdint>
#include "screens/windows.h"

extern MenuBar menuBar;
extern PullDownMenu fileMenu, flashMenu, optionMenu, helpMenu;
extern int16_t titleCount;
extern uint8_t screenRows;
extern uint8_t startRow;

void buildMainScreen();
// Fills menuBar and the four pull-downs as the main screen shows them;
// draws nothing.
void setMenuRecords();
void refreshBufferWindow(int16_t column);
void refreshInfoPanel();
void closeMenu(int16_t titleIndex);
// The pull-down of a title index (0..3), nullptr for any other index.
PullDownMenu* pullDownOf(int16_t titleIndex);
// Writes a status text (words padded to 61, 0xB3, " ESC=Exit   ") in the status row.
void writeStatusText(const char* words);
// True from buildMainScreen on.
bool mainScreenBuilt();
void resetMainScreenState();
