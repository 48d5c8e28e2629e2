// The video state both builds keep: int 10h's settings as last made.
#include "platform/videostate.h"

#include "platform/palette.h"
#include "platform/pc.h"
#include "platform/video.h"

namespace {
constexpr uint8_t cursorHiddenBit = 0x20;

uint8_t palette[16];
uint8_t blink = 1;
uint8_t cursorStart = 0, cursorEnd = 0;
}  // namespace

// Sets the state directly and calls none of the change hooks, unlike the setters below.
void videoStateReset(uint8_t cursorStartLine, uint8_t cursorEndLine) {
  for (int i = 0; i < 16; ++i) palette[i] = powerOnPalette[i];
  blink = 1;
  cursorStart = cursorStartLine;
  cursorEnd = cursorEndLine;
}

void videoSetCursorType(uint8_t startLine, uint8_t endLine) {
  cursorStart = startLine;
  cursorEnd = endLine;
  videoCursorTypeChanged(startLine, endLine);
}

void videoSetPaletteRegister(uint8_t index, uint8_t value) {
  // An index past 15 is dropped before it reaches the array, and the hook is not called either.
  if (index >= 16) return;
  // Six bits are kept, so FFh is stored and passed to the hook as 3Fh.
  palette[index] = value & 0x3F;
  videoPaletteRegisterChanged(index, palette[index]);
}

void videoSetBlink(uint8_t on) {
  blink = on ? 1 : 0;
  videoBlinkChanged(blink);
}

uint8_t videoPaletteRegister(uint8_t index) { return index < 16 ? palette[index] : 0; }

uint8_t videoBlink() { return blink; }

int videoCursorShape() {
  if (cursorStart & cursorHiddenBit) return 0;
  return (cursorStart & 0x1F) == 0 ? 1 : 2;
}

uint8_t videoCursorStartLine() { return cursorStart; }
uint8_t videoCursorEndLine() { return cursorEnd; }
