// Input line, file list, scroll bar and the sorted file name listing.
#include "tui/widgets.h"

#include <cstring>

#include "platform/pc.h"

namespace {

// text holds 80 bytes and byte W + 1 must lie inside it.
constexpr int16_t maxLineWidth = 78;
constexpr uint16_t altHeld = 0x08;

constexpr uint8_t arrowUp = 0x18;
constexpr uint8_t arrowDown = 0x19;
constexpr uint8_t trackChar = 0xB0;
constexpr uint8_t thumbChar = 0xDB;

// A character sits in the high byte of a KeyCode, so keyUp (72) and keyLeftClick (1) have zero
// there and fail, as does Enter with 0x0D.
bool isTypable(KeyCode key) {
  uint8_t c = static_cast<uint8_t>(key >> 8);
  return c >= 0x20 && c <= 0x7F;
}

// Here w is the last cell's index, so w + 1 cells are drawn. A zero byte shows as a blank but does
// not end the loop.
void drawLineCells(const InputLine& line, int16_t w, uint16_t selected) {
  for (int16_t i = 0; i <= w; ++i) {
    conGotoXY(line.left + i, line.row);
    conSetAttr(static_cast<uint8_t>(i < selected ? line.selectAttr : line.attr));
    char c = line.text[i];
    conPutChar(c ? static_cast<uint8_t>(c) : ' ');
  }
}

void clearLine(InputLine& line, int16_t w) {
  conSetAttr(static_cast<uint8_t>(line.attr));
  for (int16_t i = 0; i <= w; ++i) {
    line.text[i] = 0;
    conGotoXY(line.left + i, line.row);
    conPutChar(' ');
  }
}

// Polls keyboard, mouse and Alt until one of them ends the wait.
KeyCode waitForEvent(bool& altEnded) {
  bool sawNoButton = false;
  altEnded = false;
  for (;;) {
    // Keys come before buttons and buttons before Alt, so a waiting key is returned even while Alt
    // is held.
    KeyCode key = readKey();
    if (key != keyNone) return key;
    int16_t buttons = mouseButtons();
    if (buttons != 0) {
      // A button held since before the wait is not a press.
      if (sawNoButton) return static_cast<KeyCode>(buttons);
    } else {
      sawNoButton = true;
    }
    if (shiftState() & altHeld) {
      altEnded = true;
      return keyNone;
    }
  }
}

struct ListContext {
  const FarPtr* names;
  int16_t count;
};

int collectName(const char* name, void* context) {
  ListContext& list = *static_cast<ListContext*>(context);
  if (list.count >= fileNameSlotCount) return 0;
  char slot[fileNameSlotSize] = {};
  // At most 79 characters go into the zeroed buffer, so the slot ends in a zero. Writing all 80
  // bytes leaves nothing of an older name.
  std::strncpy(slot, name, fileNameSlotSize - 1);
  farWrite(list.names[list.count], 0, slot, fileNameSlotSize);
  ++list.count;
  return list.count < fileNameSlotCount;
}

// strcmp of two slots, byte by byte in far memory.
int compareSlots(FarPtr a, FarPtr b) {
  // Bytes compare as unsigned values: capitals sort before small letters, and codes from 0x80 up
  // come last.
  for (uint32_t i = 0; i < fileNameSlotSize; ++i) {
    uint8_t x = farPeek(a, i);
    uint8_t y = farPeek(b, i);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

}  // namespace

void setInputLine(InputLine& line, int16_t left, int16_t row, int16_t right, uint16_t mode, uint16_t attr,
                  uint16_t selectAttr, uint16_t selectLength) {
  line.left = left;
  line.row = row;
  line.right = right;
  line.cursor = 0;
  line.selectLength = selectLength;
  line.attr = attr;
  line.selectAttr = selectAttr;
  line.mode = mode;
}

void setScrollBar(ScrollBar& bar, int16_t x, int16_t top, int16_t length, uint16_t attr) {
  bar.x = x;
  bar.top = top;
  bar.length = length;
  bar.thumb = 0;
  bar.attr = attr;
}

void placeThumb(ScrollBar& bar, int32_t position, int32_t total) {
  int32_t thumb = 0;
  // Works in tenths of a cell and adds 5 to round. With length 13, position 2 of 3 gives 200 / 3 =
  // 66, then 71 / 10 = 7. The product must fit in 32 bits.
  if (total > 0) thumb = (position * (bar.length - 3) * 10 / total + 5) / 10;
  bar.thumb = static_cast<int16_t>(thumb);
}

// Runs until a key other than Left, Right or a typable one arrives, a button is pressed, Alt is
// held or the cursor leaves cells 0 to w. Each exit stores line.cursor, so the next call resumes
// there.
KeyCode editLine(InputLine& line) {
  int16_t w = static_cast<int16_t>(line.right - line.left);
  if (w > maxLineWidth) w = maxLineWidth;
  int16_t l = static_cast<int16_t>(line.selectLength);
  bool preselected = l != 0 && line.text[0] != 0;
  // A selection lasts for one call; without this, the next call would mark the text again.
  line.selectLength = 0;

  drawLineCells(line, w, preselected ? static_cast<uint16_t>(l) : 0);

  if (l > w) l = w;
  int16_t cursor = l > 0 ? l : line.cursor;
  line.cursor = cursor;
  conGotoXY(line.left + cursor, line.row);
  conSetAttr(static_cast<uint8_t>(line.attr));

  for (;;) {
    setCursorShape(1);
    bool altEnded;
    KeyCode key = waitForEvent(altEnded);
    if (altEnded) {
      line.cursor = cursor;
      return keyNone;
    }
    setCursorShape(0);

    // The stored cursor can be -1 or w + 1 after an earlier exit. A character typed there is not
    // stored, and the range check at the loop's end hands it to the caller.
    bool inLine = cursor >= 0 && cursor <= w;
    if (line.mode == inputTextEntry) {
      if (isTypable(key) && inLine) {
        if (preselected) {
          clearLine(line, w);
          cursor = 0;
          preselected = false;
        }
        conGotoXY(line.left + cursor, line.row);
        uint8_t c = static_cast<uint8_t>(key >> 8);
        conPutChar(c);
        // Overwrites the cell and shifts nothing. At cursor w the character is stored and its key
        // is also returned, since the cursor then becomes w + 1.
        line.text[cursor] = static_cast<char>(c);
        ++cursor;
      } else if (key == keyBackspace && cursor > 0) {
        if (preselected) {
          clearLine(line, w);
          cursor = 0;
          preselected = false;
        } else {
          --cursor;
          // Only the text changes here. Backspace is not typable, so it is returned below, and the
          // shifted text is drawn when editLine is called again.
          for (int16_t j = cursor; j <= w; ++j) line.text[j] = line.text[j + 1];
        }
      } else if (key == keyDelete && cursor >= 0 && cursor < w) {
        // A cursor left of the line has no byte to delete.
        for (int16_t j = cursor; j < w; ++j) line.text[j] = line.text[j + 1];
        line.text[w] = ' ';
      }
    }

    if (key == keyLeft) {
      --cursor;
    } else if (key == keyRight) {
      ++cursor;
    } else if (!isTypable(key)) {
      line.cursor = cursor;
      return key;
    }

    // A key that moved the cursor or was ignored ends the selection: the text stays and is redrawn
    // without the highlight.
    if (preselected) {
      drawLineCells(line, w, 0);
      preselected = false;
    }
    conGotoXY(line.left + cursor, line.row);
    conSetAttr(static_cast<uint8_t>(line.attr));
    if (cursor > w || cursor < 0) {
      line.cursor = cursor;
      return key;
    }
  }
}

void drawFileList(const FileList& list) {
  int16_t rows = static_cast<int16_t>(list.bottom - list.top + 1);
  // The caller must keep first + rows within the filled slots, since first is not checked here.
  // selectedRow counts from the top row shown, not from the start of names.
  if (list.count < rows) rows = list.count;
  int16_t width = static_cast<int16_t>(list.right - list.left + 1);
  for (int16_t i = 0; i < rows; ++i) {
    conSetAttr(static_cast<uint8_t>(i == list.selectedRow ? list.selectedAttr : list.normalAttr));
    char name[fileNameSlotSize];
    readSlotName(name, list.names[list.first + i]);
    conGotoXY(list.left, list.top + i);
    conPutChar(' ');
    bool ended = false;
    for (int16_t j = 0; j < width; ++j) {
      if (!ended && name[j] == 0) ended = true;
      conGotoXY(list.left + j + 1, list.top + i);
      conPutChar(ended ? ' ' : static_cast<uint8_t>(name[j]));
    }
  }
}

void drawScrollBar(const ScrollBar& bar) {
  conSetAttr(static_cast<uint8_t>(bar.attr));
  conGotoXY(bar.x, bar.top);
  conPutChar(arrowUp);
  for (int r = bar.top + 1; r <= bar.top + bar.length - 2; ++r) {
    conGotoXY(bar.x, r);
    conPutChar(trackChar);
  }
  conGotoXY(bar.x, bar.top + bar.length - 1);
  conPutChar(arrowDown);
  // With top 5 and length 10 the arrows are on rows 5 and 14, and thumb values 0 to 7 fall on rows
  // 6 to 13.
  conGotoXY(bar.x, bar.top + bar.thumb + 1);
  conPutChar(thumbChar);
}

int16_t listFiles(const char* pattern, const FarPtr* names) {
  ListContext list{names, 0};
  dosFindFiles(pattern, collectName, &list);
  int16_t count = list.count;
  if (count <= 1) return count;

  char first[fileNameSlotSize], second[fileNameSlotSize];
  // Each pass carries the greatest of the first n names to slot n - 1. Slot contents are swapped,
  // while the pointers in names keep their order.
  for (int16_t n = count; n >= 1; --n) {
    for (int16_t j = 0; j <= n - 2; ++j) {
      if (compareSlots(names[j], names[j + 1]) >= 0) {
        farRead(first, names[j], 0, fileNameSlotSize);
        farRead(second, names[j + 1], 0, fileNameSlotSize);
        farWrite(names[j], 0, second, fileNameSlotSize);
        farWrite(names[j + 1], 0, first, fileNameSlotSize);
      }
    }
  }
  return count;
}

void readSlotName(char (&name)[fileNameSlotSize], FarPtr slot) {
  farRead(name, slot, 0, fileNameSlotSize);
  name[fileNameSlotSize - 1] = 0;
}
