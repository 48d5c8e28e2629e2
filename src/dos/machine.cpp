// The PC services that need no state of their own: IDE ports, the BIOS
// tick clock, the keyboard, the mouse driver, standard output and exit.
#include <cstring>

#include "dos/realmode.h"
#include "platform/pc.h"
#include "platform/stops.h"

namespace {

// The BIOS counts 1,573,040 ticks a day (about 54.9 ms each) and starts
// again at midnight.
constexpr uint32_t ticksPerDay = 0x1800B0;
constexpr uint32_t msPerTick = 55;
uint32_t startTicks = 0;

uint32_t biosTicks() {
  // The timer interrupt may change the count between the two halves.
  for (;;) {
    uint16_t low = peekWord(biosTickCount);
    uint16_t high = peekWord(biosTickCount + 2);
    if (peekWord(biosTickCount) == low) return static_cast<uint32_t>(high) << 16 | low;
  }
}

bool mouseDriverPresent() {
  // Without a driver the vector may be empty; int 33h must not be issued then.
  constexpr FarPtr int33Vector = 0x33 * 4;
  return peekWord(int33Vector) != 0 || peekWord(int33Vector + 2) != 0;
}

}  // namespace

void startClock() { startTicks = biosTicks(); }

// ---- Ports ------------------------------------------------------------------
uint8_t portIn8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

uint16_t portIn16(uint16_t port) {
  uint16_t value;
  asm volatile("inw %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void portOut8(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

void portOut16(uint16_t port, uint16_t value) { asm volatile("outw %0, %w1" : : "a"(value), "Nd"(port)); }

// ---- Clock ------------------------------------------------------------------
uint32_t clockMs() {
  uint32_t now = biosTicks();
  if (now < startTicks) now += ticksPerDay;
  return (now - startTicks) * msPerTick;
}

void delayMs(uint32_t ms) {
  uint32_t start = clockMs();
  while (clockMs() - start < ms) {
  }
}

// ---- Keyboard ---------------------------------------------------------------
int biosKeyWaiting() {
  // The program polls here between everything else: the place to notice a stop.
  actOnWaitingStop();
  DosRegs r = {};
  r.ax = 0x0100;
  callInterrupt(0x16, &r);
  return (r.flags & zeroFlag) ? 0 : 1;
}

uint8_t dosReadCharNoEcho() {
  DosRegs r = dosRegs(0x0700);
  dosCall(r);
  return static_cast<uint8_t>(r.ax);
}

uint8_t biosShiftState() { return peekByte(biosShiftByte); }

// ---- Stop requests (the holds are stops.cpp's) ------------------------------
// Ctrl-Break only notes a request (crt0.S); nothing needs telling of a hold.
void stopHoldChanged(bool) {}

bool stopRequested() { return stopPending != 0; }

// ---- Mouse ------------------------------------------------------------------
void mouseInt33(MouseRegs& regs) {
  if (!mouseDriverPresent()) {
    // As a driver that is not there: reset leaves AX 0, status reports nothing.
    if (regs.ax == 3) regs.bx = regs.cx = regs.dx = 0;
    return;
  }
  DosRegs r = {};
  r.ax = regs.ax;
  r.bx = regs.bx;
  r.cx = regs.cx;
  r.dx = regs.dx;
  r.ds = r.es = dataSegment();
  callInterrupt(0x33, &r);
  regs.ax = r.ax;
  regs.bx = r.bx;
  regs.cx = r.cx;
  regs.dx = r.dx;
}

// ---- Standard output and exit --------------------------------------------------
void dosWriteStdout(const char* text) {
  DosRegs r = dosRegs(0x4000);
  r.bx = 1;
  r.cx = static_cast<uint16_t>(strlen(text));
  r.dx = offsetOf(text);
  dosCall(r);
}

void dosWriteStdoutLine(const char* text) {
  dosWriteStdout(text);
  dosWriteStdout("\r\n");
}

void dosExit(uint8_t status) {
  releaseCtrlBreak();
  DosRegs r = dosRegs(static_cast<uint16_t>(0x4C00 | status));
  dosCall(r);
  for (;;) {
  }
}

// ---- Host additions: DOS has no device nodes, no sleep to hold off, and
// MERIDOX.EXE writes no files (the history would cost a SHA-256 and a file
// path per flash in a 64 KB code segment for a tool run from a boot floppy).
const char* drivePositionRoute(int) { return ""; }
bool leftOutDrive(int, const char**, const char**) { return false; }
void holdOffSleep(int) {}
void allowSleep() {}
void recordFlash(const FlashRecord&) {}
const char* noteDriveFound(int, const char*, const char*) { return ""; }
bool runsImageAlready(int, const char*, const char*, const char*) { return false; }
const char* confirmFileRead(int16_t) { return nullptr; }

void upperCaseFileName(char* name, size_t) {
  for (; *name; ++name)
    if (*name >= 'a' && *name <= 'z') *name = static_cast<char>(*name - 'a' + 'A');
}
