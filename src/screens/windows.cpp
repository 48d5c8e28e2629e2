// The window and widget records the program's screens share.
#include "screens/windows.h"

Window mainWindow{};
Window bufferWindow{};
Window infoPanelWindow{};
Window messageBoxWindow{};
Button okButton{};
Button cancelButton{};
InputLine sharedInputLine{};
ScrollBar sharedScrollBar{};
