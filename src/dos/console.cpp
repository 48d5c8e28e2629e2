// The DOS build's hooks of the video state (videostate.cpp) and of the
// console window services (textwindow.cpp), through the video BIOS:
// characters go straight into screen memory at B800, the BIOS cursor follows
// them. With standard output redirected, what the console phase writes also
// goes there as lines, as the hosted builds write to a file.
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

// Standard output is the console unless DOS says otherwise: IOCTL 4400h
// reports a character device (bit 7) that is the console output (bit 1).
bool outputIsConsole = true;
bool fullScreenPhase = false;
// The line-end state of the copy on standard output.
bool carriageReturnWaits = false, lastWasLineFeed = true;

bool standardOutputIsConsole() {
  DosRegs r = dosRegs(0x4400);
  r.bx = 1;
  if (!dosCall(r)) return true;
  return (r.dx & 0x82) == 0x82;
}

}  // namespace

// The console starts where DOS left the cursor.
void startConsole() {
  outputIsConsole = standardOutputIsConsole();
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

// "\n\r" and "\r\n" are one CR LF; a carriage return stays only when text
// follows it on the same line; backspaces are left out.
void textWindowWritten(uint8_t c, uint8_t) {
  if (outputIsConsole || fullScreenPhase) return;
  if (c == '\r') {
    carriageReturnWaits = !lastWasLineFeed;
    return;
  }
  char out[3];
  int n = 0;
  if (carriageReturnWaits && c != '\n') out[n++] = '\r';
  carriageReturnWaits = false;
  lastWasLineFeed = c == '\n';
  if (c == '\n') out[n++] = '\r';
  if (c != 8) out[n++] = static_cast<char>(c);
  out[n] = 0;
  // (A write of no bytes would cut a file short where it stands.)
  if (n) dosWriteStdout(out);
}

// The BIOS cursor (page 0) onto ours.
void textWindowCursorMoved(int x, int y) { video(0x0200, 0, 0, static_cast<uint16_t>((y - 1) << 8 | (x - 1))); }

// ---- Display phases: the screen is the display --------------------------------
void displayEnterFullScreen() { fullScreenPhase = true; }
void displayLeaveFullScreen() { fullScreenPhase = false; }
void displayFlush() {}
// The keyboard is always there; a redirected standard output is a script's
// log, which takes lines and no menus.
bool displayInteractive() { return outputIsConsole; }
