// The DOS build's hooks of the video state (videostate.cpp) and of the
// console window services (textwindow.cpp), through the video BIOS:
// characters go straight into screen memory at B800, the BIOS cursor follows
// them.
#include "dos/realmode.h"
#include "platform/pc.h"
#include "platform/textwindow.h"
#include "platform/videostate.h"

namespace {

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
  DosRegs r = {};
  r.ax = 0x0300;
  callInterrupt(0x10, &r);
  textWindowReset((r.dx & 0xFF) + 1, (r.dx >> 8) + 1);
  videoStateReset(static_cast<uint8_t>(r.cx >> 8), static_cast<uint8_t>(r.cx));
}

// ---- Hooks of the video state (videostate.cpp): the BIOS does it -------------
void videoCursorTypeChanged(uint8_t startLine, uint8_t endLine) {
  video(0x0100, 0, static_cast<uint16_t>(startLine << 8 | endLine));
}

void videoPaletteRegisterChanged(uint8_t index, uint8_t value) {
  video(0x1000, static_cast<uint16_t>(value << 8 | index));
}

void videoBlinkChanged(uint8_t on) { video(0x1003, on); }

// ---- Hooks of the console window services -----------------------------------
// The BIOS teletype sounds the bell and writes nothing.
void textWindowBell() { video(0x0E07); }

void textWindowWritten(uint8_t, uint8_t) {}

// The BIOS cursor (page 0) onto ours.
void textWindowCursorMoved(int x, int y) { video(0x0200, 0, 0, static_cast<uint16_t>((y - 1) << 8 | (x - 1))); }
