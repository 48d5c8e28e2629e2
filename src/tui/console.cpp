// Keyboard, video and mouse primitives over the stand-in PC.
#include "tui/console.h"

#include "platform/pc.h"

namespace {

// Pointer position as last reported by mousePosition.
int16_t lastMouseX = 0;
int16_t lastMouseY = 0;

constexpr uint8_t cursorEndLine = 16;
// Start bytes of the cursor type: bit 5 turns the cursor off.
constexpr uint8_t cursorStartHidden = 0x29;
constexpr uint8_t cursorStartBlock = 0x00;
constexpr uint8_t cursorStartUnderline = 0x0F;

enum : uint16_t { mouseReset = 0, mouseShow = 1, mouseHide = 2, mouseStatus = 3 };

// Offset of a cell's attribute byte in screen memory; -1 off the screen,
// which must not be touched.
int32_t attributeOffset(int16_t x, int16_t y) {
  if (x < 1 || x > screenWidth || y < 1 || y > screenHeight) return -1;
  return ((y - 1) * screenWidth + (x - 1)) * 2 + 1;
}

}  // namespace

const uint8_t programPalette[16] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x07,
                                    0x38, 0x0F, 0x2A, 0x23, 0x3C, 0x15, 0x0E, 0x3F};

KeyCode foldCase(KeyCode key) {
  if (key > 0x60FF && key < 0x7B00) return static_cast<KeyCode>(key - 0x2000);
  return key;
}

char upperCaseChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

KeyCode readKey() { return pollKey(); }

KeyCode waitForKey() {
  showMouse(1);
  KeyCode key;
  while ((key = readKey()) == keyNone) {
  }
  showMouse(0);
  return key;
}

void setCursorShape(int16_t shape) {
  uint8_t start = cursorStartHidden;
  if (shape == 1) start = cursorStartBlock;
  if (shape == 2) start = cursorStartUnderline;
  videoSetCursorType(start, cursorEndLine);
}

void setCellAttribute(int16_t x, int16_t y, int16_t attr) {
  int32_t at = attributeOffset(x, y);
  if (at >= 0) farPoke(videoMemory, static_cast<uint32_t>(at), static_cast<uint8_t>(attr));
}

int16_t getCellAttribute(int16_t x, int16_t y) {
  int32_t at = attributeOffset(x, y);
  return at >= 0 ? farPeek(videoMemory, static_cast<uint32_t>(at)) : 0;
}

int16_t shiftState() { return biosShiftState(); }

void setBlinkMode(int16_t on) { videoSetBlink(on ? 1 : 0); }

void setPaletteRegister(int16_t index, int16_t value) {
  videoSetPaletteRegister(static_cast<uint8_t>(index), static_cast<uint8_t>(value));
}

void loadPalette(const uint8_t (&palette)[16]) {
  for (int16_t i = 0; i < 16; ++i) setPaletteRegister(i, palette[i]);
}

void showMouse(int16_t on) {
  MouseRegs regs{static_cast<uint16_t>(on ? mouseShow : mouseHide), 0, 0, 0};
  mouseInt33(regs);
}

uint16_t resetMouse() {
  MouseRegs regs{mouseReset, 0, 0, 0};
  mouseInt33(regs);
  return regs.ax;
}

int16_t mouseButtons() {
  // Without a driver the registers come back as they went in: no button.
  MouseRegs regs{mouseStatus, 0, 0, 0};
  mouseInt33(regs);
  return static_cast<int16_t>(regs.bx);
}

int16_t mousePosition(int16_t& x, int16_t& y) {
  MouseRegs regs{mouseStatus, 0, static_cast<uint16_t>(lastMouseX), static_cast<uint16_t>(lastMouseY)};
  mouseInt33(regs);
  x = static_cast<int16_t>(regs.cx);
  y = static_cast<int16_t>(regs.dx);
  if (x == lastMouseX && y == lastMouseY) return 0;
  lastMouseX = x;
  lastMouseY = y;
  return 1;
}

void resetConsoleState() {
  lastMouseX = 0;
  lastMouseY = 0;
}
