// Attributes the program's screens share, named once. They index the
// program palette (tui/console.h), so they are roles, not colour names.
#pragma once
#include <cstdint>

// Panels: the info panel, the data buffer, the viewer and Change Drive.
constexpr uint8_t panelAttr = 0x19;           // text and frame
constexpr uint8_t panelValueAttr = 0x1F;      // values: model, file, positions
constexpr uint8_t panelHighlightAttr = 0x1E;  // revision, totals, INQUIRY text
constexpr uint8_t panelFailAttr = 0x1C;
constexpr uint8_t activeTitleAttr = 0x91;  // title of the panel at work (double frame)
// Message boxes and the dialogs drawn like them (file dialog, DOS command).
constexpr uint8_t boxTitleAttr = 0xF3;
constexpr uint8_t boxFrameAttr = 0x3B;
constexpr uint8_t boxTextAttr = 0x3F;
constexpr uint8_t boxErrorAttr = 0x3C;
constexpr uint8_t buttonAttr = 0xF0;
// Entry fields and file lists, and selected text in them.
constexpr uint8_t fieldAttr = 0x0F;
constexpr uint8_t fieldSelectAttr = 0x70;
// The status row of the main window.
constexpr uint8_t statusAttr = 0xB0;
