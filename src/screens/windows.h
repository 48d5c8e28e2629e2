// The program's own windows and widget records, shared by its screens.
// Every user sets the fields it needs before each use.
#pragma once
#include "tui/menu.h"
#include "tui/widgets.h"
#include "tui/window.h"

extern Window mainWindow;
extern Window bufferWindow;
extern Window infoPanelWindow;
extern Window messageBoxWindow;
extern Button okButton;
extern Button cancelButton;
extern InputLine sharedInputLine;
extern ScrollBar sharedScrollBar;
