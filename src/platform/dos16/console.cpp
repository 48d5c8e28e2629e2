// The video BIOS and the DOS build's hooks of the console window services
// (textwindow.cpp): characters go straight into screen memory at B800, the
// BIOS cursor follows them.
#include <cstring>

#include "platform/dos16/realmode.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "platform/textwindow.h"

namespace {

const uint8_t powerOnPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
constexpr uint8_t cursorHiddenBit = 0x20;

// What was last set through the video BIOS (the BIOS cannot be asked for all of it).
uint8_t palette[16];
uint8_t blink = 1;
uint8_t cursorStart = 0x0F;

void video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  DosRegs r = {};
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.ds = r.es = dataSegment();
  callInterrupt(0x10, &r);
}

}  // namespace

// The console starts where DOS left the cursor.
void startConsole() {
  memcpy(palette, powerOnPalette, sizeof palette);
  DosRegs r = {};
  r.ax = 0x0300;
  callInterrupt(0x10, &r);
  textWindowReset((r.dx & 0xFF) + 1, (r.dx >> 8) + 1);
  cursorStart = static_cast<uint8_t>(r.cx >> 8);
}

// ---- Video ------------------------------------------------------------------
void videoSetCursorType(uint8_t startLine, uint8_t endLine) {
  cursorStart = startLine;
  video(0x0100, 0, static_cast<uint16_t>(startLine << 8 | endLine));
}

void videoSetPaletteRegister(uint8_t index, uint8_t value) {
  if (index >= 16) return;
  palette[index] = value & 0x3F;
  video(0x1000, static_cast<uint16_t>(palette[index] << 8 | index));
}

void videoSetBlink(uint8_t on) {
  blink = on ? 1 : 0;
  video(0x1003, blink);
}

uint8_t videoPaletteRegister(uint8_t index) { return index < 16 ? palette[index] : 0; }

uint8_t videoBlink() { return blink; }

int videoCursorShape() {
  if (cursorStart & cursorHiddenBit) return 0;
  return (cursorStart & 0x1F) == 0 ? 1 : 2;
}

// ---- Hooks of the console window services -----------------------------------
// The BIOS teletype sounds the bell and writes nothing.
void textWindowBell() { video(0x0E07); }

void textWindowWritten(uint8_t, uint8_t) {}

// The BIOS cursor (page 0) onto ours.
void textWindowCursorMoved(int x, int y) { video(0x0200, 0, 0, static_cast<uint16_t>((y - 1) << 8 | (x - 1))); }
