// The OPEN FILE dialog: a name field, the sorted list of matching files with
// a scroll bar and a count, and OK / Cancel.
#include "screens/filedialog.h"

#include <cstring>

#include "drive/identity.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"
#include "screens/colours.h"
#include "screens/mainscreen.h"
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

// The dialog moves forward through these phases. The phase functions return -1 for Esc, which is
// why no phase may be negative.
enum Phase { namePhase, listPhase, confirmPhase };

// What the store held when the dialog opened. Checking a typed name loads it;
// a dialog that does not end with OK puts this back, so that a download
// always sends the file the panel names and never one the user cancelled.
char storeName[sizeof romFileName];
bool storeHadImage;
bool storeTouched;

bool loadIntoStore() {
  storeTouched = true;
  return loadRomFile(romFileName, inquiryProduct()) == loadOk;
}

void restoreStore() {
  strcpy(romFileName, storeName);
  if (!storeTouched) return;
  if (!storeHadImage || loadRomFile(romFileName, inquiryProduct()) != loadOk) {
    imageLength = 0;
    clearImageStore();
  }
  refreshBufferWindow(1);
  refreshInfoPanel();
}

void upperCase(char* text) { upperCaseFileName(text, sizeof romFileName); }

// listFiles keeps at most the slots it has; never index beyond them.
int16_t listInto(const char* pattern) {
  int16_t count = listFiles(pattern, fileNameSlots);
  if (count > fileNameSlotCount) count = fileNameSlotCount;
  if (count < 0) count = 0;
  return count;
}

// Also puts the position back to the first name. The highlighted entry is first + selectedRow,
// where selectedRow counts from the top visible row.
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

// Reads the top row from fileList, so setUpList must have run before. The 20 blanks cover columns
// 2 to 21.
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
  // The terminator is not copied, so blanks follow the name: "*.BIN" is followed by 16 of them.
  memcpy(field.text, name, n);
}

// The field's 21 cells: a longer name shows its end, where the file's own
// name is, after "...".
void showInField(const char* name, uint8_t attr) {
  size_t length = strlen(name);
  const char* shown = name;
  bool cut = length > static_cast<size_t>(fieldCells);
  if (cut) shown = name + length - (fieldCells - 3);
  for (int16_t i = 0; i < fieldCells; ++i) {
    conGotoXY(fieldLeft + i, fieldRow);
    char c = ' ';
    if (cut && i < 3) c = '.';
    else if (*shown) c = *shown++;
    bool text = static_cast<size_t>(i) < length;
    conSetAttr(text ? attr : fieldAttr);
    conPutChar(static_cast<uint8_t>(text ? c : ' '));
  }
}

// The folder part of a pattern ("C:\ROMS\", "roms/", "A:"): the list holds
// plain names, and a name taken from it is that folder's file.
size_t folderLength(const char* pattern) {
  size_t cut = strlen(pattern);
  while (cut > 0 && pattern[cut - 1] != '\\' && pattern[cut - 1] != '/' && !(cut == 2 && pattern[1] == ':')) --cut;
  return cut;
}

// listFolder + name into romFileName; a path too long for it becomes no
// name at all rather than a cut one that could name another file.
char listFolder[sizeof romFileName];

void takeListedName(char* into, size_t size, const char* name) {
  size_t folder = strlen(listFolder);
  if (folder + strlen(name) >= size) {
    into[0] = '\0';
    return;
  }
  memcpy(into, listFolder, folder);
  strcpy(into + folder, name);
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

  // An empty list first: it supplies the position that blankListArea needs before the files are
  // counted.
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
  // The text starts at column 2, which puts the opening bracket at 12 and the closing one at 34,
  // just outside the field.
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
  char path[sizeof romFileName];
  takeListedName(path, sizeof path, name);
  showInField(path, fieldSelectAttr);
}

// Brings a moved position back into range by scrolling at the edges. With 10 files, Down from row
// 5 and first 0 gives row 5 and first 1; at the end, first stops at 4. With 3 files, End asks for
// row 5 and gets row 2. The count must be above zero, or the row would become -1.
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
  size_t folder = folderLength(romFileName);
  memcpy(listFolder, romFileName, folder);
  listFolder[folder] = '\0';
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
        takeListedName(romFileName, sizeof romFileName, name);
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
  showInField(romFileName, fieldAttr);
  conSetAttr(boxTextAttr);

  okButton.state = 2;
  drawButton(okButton);
  return chooseOkOrCancel(okButton, cancelButton, true);
}

}  // namespace

// Keeps the pointer and not a copy, so the slots must stay valid while the dialog is in use. Call
// this before chooseRomFile.
void setFileNameSlots(const FarPtr* slots) { fileNameSlots = slots; }

int16_t chooseRomFile() {
  strcpy(storeName, romFileName);
  storeHadImage = imageLoaded();
  storeTouched = false;
  setUpDialog();
  int phase = runNamePhase();
  if (phase == listPhase) phase = runListPhase();
  int16_t result = phase < 0 ? 2 : runConfirmPhase();
  leaveDialog(result);
  if (result != 0) restoreStore();
  return result;
}

// The slot pointer is cleared as well, so setFileNameSlots must be called again before the next
// dialog.
void resetFileDialogState() {
  resetWindow(fileDialogWindow);
  fileList = FileList{};
  fileNameSlots = nullptr;
}
