// Input line, file list, scroll bar and the file name listing.
#pragma once
#include <cstdint>
#include "platform/pc.h"
#include "tui/console.h"

struct InputLine {
  int16_t left, row, right;
  int16_t cursor;
  uint16_t selectLength;
  uint16_t attr, selectAttr;
  uint16_t mode;  // inputTextEntry or inputCursorOnly
  char text[80];
};
constexpr uint16_t inputTextEntry = 0;
constexpr uint16_t inputCursorOnly = 4;  // moves the cursor, takes no characters

struct FileList {
  int16_t left, top, right, bottom;
  int16_t first, selectedRow, count;
  uint16_t normalAttr, selectedAttr;
  const FarPtr* names;  // 256 slots of 80 bytes, far memory
};

struct ScrollBar {
  int16_t x, top, length, thumb;
  uint16_t attr;
};

constexpr int fileNameSlotCount = 256;
constexpr int fileNameSlotSize = 80;

// Fills every field but the text (the caller's) for a fresh edit, cursor at the start.
void setInputLine(InputLine& line, int16_t left, int16_t row, int16_t right, uint16_t mode, uint16_t attr,
                  uint16_t selectAttr, uint16_t selectLength);
// Fills every field of a scroll bar record, thumb at the top.
void setScrollBar(ScrollBar& bar, int16_t x, int16_t top, int16_t length, uint16_t attr);
// Puts the thumb at position of total (0 when total is not positive), to the
// nearest of the length - 3 cells it travels.
void placeThumb(ScrollBar& bar, int32_t position, int32_t total);

// editLine answers a mouse press with the buttons' mask: this is the left button alone.
constexpr KeyCode keyLeftClick = 1;

KeyCode editLine(InputLine& line);
void drawFileList(const FileList& list);
void drawScrollBar(const ScrollBar& bar);
// Fills the slots with the matching names, sorted; returns their number.
int16_t listFiles(const char* pattern, const FarPtr* names);
// A slot's name as a string of at most fileNameSlotSize - 1 characters.
void readSlotName(char (&name)[fileNameSlotSize], FarPtr slot);
