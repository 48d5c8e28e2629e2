// The OPEN FILE dialog: a name field, the sorted list of matching files with
// a scroll bar and a count, and OK / Cancel.
#include "screens/filedialog.h"

#include <cstring>

#include "drive/identity.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"
#include "screens/colours.h"
#include "screens/windows.h"
#include "tui/console.h"
#include "tui/widgets.h"
#include "tui/window.h"

Window fileDialogWindow;

namespace {

// fileNameSlotCount names of fileNameSlotSize bytes, handed over at start-up.
const FarPtr* fileNameSlots = nullptr;

constexpr int16_t fieldLeft = 13;
constexpr int16_t fieldRow = 2;
constexpr int16_t fieldRight = 33;
constexpr int16_t fieldCells = fieldRight - fieldLeft + 1;  // 21
constexpr int16_t listRows = 6;
constexpr int16_t countColumn = 2;
constexpr int16_t countRow = 10;

constexpr uint8_t listSelectAttr = 0xBF;

const char startPattern[] = "*.BIN";

FileList fileList;

enum Phase { namePhase, listPhase, confirmPhase };

// The file whose image the store holds. A cancelled dialog leaves its name
// in romFileName, so that the panel and the history never name another file
// than the one a download would send.
char storeName[sizeof romFileName];

bool loadIntoStore() {
  if (loadRomFile(romFileName, inquiryProduct()) != loadOk) return false;
  strcpy(storeName, romFileName);
  return true;
}

void upperCase(char* text) { upperCaseFileName(text, sizeof romFileName); }

// listFiles keeps at most the slots it has; never index beyond them.
int16_t listInto(const char* pattern) {
  int16_t count = listFiles(pattern, fileNameSlots);
  if (count > fileNameSlotCount) count = fileNameSlotCount;
  if (count < 0) count = 0;
  return count;
}

void setUpList(int16_t count) {
  fileList.left = 2;
  fileList.top = 4;
  fileList.right = 20;
  fileList.bottom = 9;
  fileList.first = 0;
  fileList.selectedRow = 0;
  fileList.normalAttr = fieldAttr;
  fileList.selectedAttr = listSelectAttr;
  fileList.names = fileNameSlots;
  fileList.count = count;
}

void blankListArea() {
  conSetAttr(fieldAttr);
  for (int16_t row = fileList.top; row < fileList.top + listRows; ++row) {
    conGotoXY(2, row);
    conPrintf("%20s", "");
  }
}

void writeCountLine(int16_t count) {
  conSetAttr(boxTextAttr);
  conGotoXY(countColumn, countRow);
  conPrintf("Total %3d File(s)", count);
}

// Field text: 21 blanks with the name over its start.
void setFieldText(const char* name) {
  InputLine& field = sharedInputLine;
  memset(field.text, 0, sizeof field.text);
  memset(field.text, ' ', fieldCells);
  size_t n = strlen(name);
  if (n > static_cast<size_t>(fieldCells)) n = fieldCells;
  memcpy(field.text, name, n);
}

// Leading blanks skipped, cut at the first blank, upper case.
void takeNameFromField() {
  const char* text = sharedInputLine.text;
  int16_t i = 0;
  while (i < fieldCells && text[i] == ' ') ++i;
  int16_t n = 0;
  while (i < fieldCells && text[i] != '\0' && text[i] != ' ' && n < static_cast<int16_t>(sizeof romFileName) - 1)
    romFileName[n++] = text[i++];
  romFileName[n] = '\0';
  upperCase(romFileName);
  setFieldText(romFileName);
}

void setUpButtons() {
  setButton(cancelButton, 25, 12, buttonAttr, 0, "&Cancel");
  setButton(okButton, 5, 12, buttonAttr, 1, "  &OK  ");
}

void setUpDialog() {
  selectFullScreen();
  Window& w = fileDialogWindow;
  setWindow(w, 20, 5, 60, 20, 0x00, boxTitleAttr, boxFrameAttr, boxTextAttr, "OPEN FILE");
  openWindow(w);
  conClear();

  setUpList(0);
  blankListArea();
  setUpList(listInto(startPattern));
  if (fileList.count > 0) drawFileList(fileList);

  setScrollBar(sharedScrollBar, 22, 4, 6, boxTextAttr);
  drawScrollBar(sharedScrollBar);

  writeCountLine(fileList.count);

  setUpButtons();
  drawButton(cancelButton);
  drawButton(okButton);

  setInputLine(sharedInputLine, fieldLeft, fieldRow, fieldRight, inputTextEntry, fieldAttr, fieldSelectAttr,
               static_cast<uint16_t>(strlen(startPattern)));
  conSetAttr(boxTextAttr);
  conGotoXY(2, fieldRow);
  conPutString("File Name:[                     ]");
  setFieldText(startPattern);
}

int16_t leaveDialog(int16_t result) {
  closeWindow(fileDialogWindow);
  selectWindow(mainWindow);
  return result;
}

// Returns the next phase, or -1 when Esc ended the dialog.
int runNamePhase() {
  InputLine& field = sharedInputLine;
  const int16_t width = field.right - field.left;
  for (;;) {
    showMouse(1);
    KeyCode key = editLine(field);
    showMouse(0);
    if (key == keyEsc) return -1;
    if (key == keyEnter || key == keyDown || key == keyTab || key == keyLeftClick) {
      takeNameFromField();
      if (key == keyEnter) {
        if (loadIntoStore()) return confirmPhase;
        // Not a loadable file: take it as a pattern and list what it matches.
        int16_t count = listInto(romFileName);
        fileList.count = count;
        writeCountLine(count);
        if (count > 0) {
          blankListArea();
          drawFileList(fileList);
        }
        field.selectLength = static_cast<uint16_t>(strlen(romFileName));
      } else if (key == keyDown || key == keyTab) {
        return loadIntoStore() ? confirmPhase : listPhase;
      }
      continue;
    }
    if (field.cursor > width) field.cursor = width + 1;
    if (field.cursor < 0) field.cursor = 0;
  }
}

void showHighlightedName() {
  char name[fileNameSlotSize];
  readSlotName(name, fileList.names[fileList.first + fileList.selectedRow]);
  size_t length = strlen(name);
  for (int16_t i = 0; i < fieldCells; ++i) {
    conGotoXY(fieldLeft + i, fieldRow);
    if (static_cast<size_t>(i) < length) {
      conSetAttr(fieldSelectAttr);
      conPutChar(static_cast<uint8_t>(name[i]));
    } else {
      conSetAttr(fieldAttr);
      conPutChar(' ');
    }
  }
}

void clampListPosition() {
  FileList& l = fileList;
  if (l.selectedRow < 0) {
    l.selectedRow = 0;
    --l.first;
  }
  if (l.count > listRows) {
    if (l.selectedRow > listRows - 1) {
      l.selectedRow = listRows - 1;
      ++l.first;
    }
  } else if (l.selectedRow > l.count - 1) {
    l.selectedRow = l.count - 1;
  }
  if (l.first < 0) l.first = 0;
  if (l.count > listRows) {
    if (l.first > l.count - listRows) l.first = l.count - listRows;
  } else {
    l.first = 0;
  }
}

int runListPhase() {
  setUpList(listInto(romFileName));
  writeCountLine(fileList.count);
  if (fileList.count == 0) return confirmPhase;
  FileList& l = fileList;
  for (;;) {
    drawFileList(l);
    showHighlightedName();
    placeThumb(sharedScrollBar, l.first + l.selectedRow, l.count);
    drawScrollBar(sharedScrollBar);

    conGotoXY(2, 4 + l.selectedRow);
    setCursorShape(1);
    KeyCode key = waitForKey();
    setCursorShape(0);

    switch (key) {
      case keyHome:
        l.selectedRow = 0;
        l.first = 0;
        break;
      case keyUp:
        --l.selectedRow;
        break;
      case keyPgUp:
        l.first -= 5;
        break;
      case keyEnd:
        l.selectedRow = listRows - 1;
        if (l.count > listRows) l.first = l.count - listRows;
        break;
      case keyDown:
        ++l.selectedRow;
        break;
      case keyPgDn:
        l.first += 5;
        break;
      case keyEnter: {
        char name[fileNameSlotSize];
        readSlotName(name, l.names[l.first + l.selectedRow]);
        strncpy(romFileName, name, sizeof romFileName - 1);
        romFileName[sizeof romFileName - 1] = '\0';
        return confirmPhase;
      }
      case keyEsc:
        return -1;
      default:
        break;
    }
    clampListPosition();
  }
}

int16_t runConfirmPhase() {
  upperCase(romFileName);
  conSetAttr(fieldAttr);
  conGotoXY(fieldLeft, fieldRow);
  conPrintf("%21s", "");
  conGotoXY(fieldLeft, fieldRow);
  conPutString(romFileName);
  conSetAttr(boxTextAttr);

  okButton.state = 2;
  drawButton(okButton);
  return chooseOkOrCancel(okButton, cancelButton, true);
}

}  // namespace

void setFileNameSlots(const FarPtr* slots) { fileNameSlots = slots; }

int16_t chooseRomFile() {
  strcpy(storeName, romFileName);
  setUpDialog();
  int phase = runNamePhase();
  if (phase == listPhase) phase = runListPhase();
  int16_t result = phase < 0 ? 2 : runConfirmPhase();
  if (result != 0 && imageLength != 0) strcpy(romFileName, storeName);
  return leaveDialog(result);
}

void resetFileDialogState() {
  resetWindow(fileDialogWindow);
  fileList = FileList{};
  fileNameSlots = nullptr;
}
