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
  uint16_t mode;  // 0 text entry, 4 cursor only
  char text[80];
};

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

KeyCode editLine(InputLine& line);
void drawFileList(const FileList& list);
void drawScrollBar(const ScrollBar& bar);
// Fills the slots with the matching names, sorted; returns their number.
int16_t listFiles(const char* pattern, const FarPtr* names);
// A slot's name as a string of at most fileNameSlotSize - 1 characters.
void readSlotName(char (&name)[fileNameSlotSize], FarPtr slot);
