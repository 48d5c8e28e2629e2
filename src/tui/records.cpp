// The toolkit records shared by the program's screens.
#include "tui/records.h"

Window mainWindow{};
Window bufferWindow{};
Window infoPanelWindow{};
Window messageBoxWindow{};
Button okButton{};
Button cancelButton{};
InputLine sharedInputLine{};
ScrollBar sharedScrollBar{};
