// Installing the machine, and the services that only pass through to it:
// ports, clock, keyboard, mouse, display phases, stop requests and exit.
// The stop holds over the back end's requests are stops.cpp's.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/machine.h"
#include "host/state.h"
#include "host/stdoutcheck.h"
#include "platform/pc.h"
#include "platform/stops.h"
#include "platform/video.h"

namespace platform_detail {
Machine* current = nullptr;
bool fullScreenPhase = false;
uint64_t portAccesses = 0;
}  // namespace platform_detail

using platform_detail::current;

namespace {
ExitHandler exitHandler = nullptr;
// DOS fn 07h hands out an extended key in two calls: 0, then the scan code.
bool scanPending = false;
uint8_t pendingScan = 0;
}  // namespace

namespace platform_detail {
void resetInput() {
  scanPending = false;
  pendingScan = 0;
}
}  // namespace platform_detail

void installMachine(Machine* machine) {
  current = machine;
  platform_detail::fullScreenPhase = false;
  // Screen memory lies in the emulated megabyte: clear that first.
  platform_detail::resetMemory();
  platform_detail::resetVideo();
  platform_detail::resetInput();
  platform_detail::resetDos();
  platform_detail::resetSleepHold();
  resetStops();
}

Machine* installedMachine() { return current; }

void setExitHandler(ExitHandler handler) { exitHandler = handler; }

// ---- Ports ------------------------------------------------------------------
using platform_detail::portAccesses;

uint8_t portIn8(uint16_t port) {
  ++portAccesses;
  return current && current->ports ? current->ports->in8(port) : 0xFF;
}

uint16_t portIn16(uint16_t port) {
  ++portAccesses;
  return current && current->ports ? current->ports->in16(port) : 0xFFFF;
}

void portOut8(uint16_t port, uint8_t value) {
  ++portAccesses;
  if (current && current->ports) current->ports->out8(port, value);
}

void portOut16(uint16_t port, uint16_t value) {
  ++portAccesses;
  if (current && current->ports) current->ports->out16(port, value);
}

// ---- Clock ------------------------------------------------------------------
uint32_t clockMs() { return current && current->clock ? current->clock->elapsedMs() : 0; }

void delayMs(uint32_t ms) {
  // The user should see what was drawn before the pause, not after it.
  displayFlush();
  if (current && current->clock) current->clock->sleepMs(ms);
}

// ---- Keyboard ---------------------------------------------------------------
namespace {
bool keyboardKeyWaiting() {
  bool waiting = current && current->keyboard && current->keyboard->keyWaiting();
  // A request outside a hold that did not end the process as a signal does
  // (the terminal is gone) is acted on here, so no loop polls a dead keyboard.
  if (!waiting) actOnWaitingStop();
  return waiting;
}
}  // namespace

int biosKeyWaiting() {
  if (scanPending) return 1;
  return keyboardKeyWaiting() ? 1 : 0;
}

uint8_t dosReadCharNoEcho() {
  if (scanPending) {
    scanPending = false;
    return pendingScan;
  }
  if (!current || !current->keyboard) return 0;
  // DOS waits for a key here; the back ends make waiting cheap.
  while (!keyboardKeyWaiting()) {
  }
  uint16_t keystroke = current->keyboard->takeKeystroke();
  uint8_t ch = uint8_t(keystroke & 0xFF);
  if (ch == 0) {
    scanPending = true;
    pendingScan = uint8_t(keystroke >> 8);
  }
  return ch;
}

uint8_t biosShiftState() { return current && current->keyboard ? current->keyboard->shiftState() : 0; }

// ---- Mouse ------------------------------------------------------------------
void mouseInt33(MouseRegs& regs) {
  MouseDriver* mouse = current ? current->mouse : nullptr;
  bool present = mouse && mouse->installed();
  switch (regs.ax) {
    case 0:
      if (present) {
        regs.ax = 0xFFFF;
        regs.bx = 3;
        mouse->show(false);  // a reset leaves the pointer hidden
      } else {
        regs.ax = 0;
      }
      break;
    case 1:
      if (present) mouse->show(true);
      break;
    case 2:
      if (present) mouse->show(false);
      break;
    case 3:
      if (present) {
        uint16_t x = 0, y = 0;
        regs.bx = mouse->buttons();
        mouse->position(x, y);
        regs.cx = x;
        regs.dx = y;
      } else {
        regs.bx = 0;
        regs.cx = 0;
        regs.dx = 0;
      }
      break;
    default:
      break;
  }
}

// ---- Display phases ---------------------------------------------------------
void displayEnterFullScreen() {
  platform_detail::fullScreenPhase = true;
  if (current && current->screen) current->screen->enterFullScreen();
}

void displayLeaveFullScreen() {
  platform_detail::fullScreenPhase = false;
  if (current && current->screen) current->screen->leaveFullScreen();
}

void displayFlush() {
  if (current && current->screen) current->screen->flush();
}

bool displayInteractive() { return current && current->tty && current->tty->interactive(); }

bool displayInFullScreen() { return platform_detail::fullScreenPhase; }

// ---- Stop requests (the holds are stops.cpp's) ------------------------------
namespace {
StopRequests* stopRequestsOf() { return current ? current->stopRequests : nullptr; }
}  // namespace

// Outside a hold the back end ends the process itself on a request.
void stopHoldChanged(bool held) {
  if (StopRequests* stops = stopRequestsOf()) stops->hold(held);
}

bool stopRequested() {
  StopRequests* stops = stopRequestsOf();
  return stops && stops->pending();
}

// ---- Standard output, commands, exit ------------------------------------------
void dosWriteStdout(const char* text) {
  if (current && current->standardOutput) {
    current->standardOutput->write(text);
  } else {
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0) noteStandardOutputError(errno);
  }
}

void dosWriteStdoutLine(const char* text) {
  dosWriteStdout(text);
  dosWriteStdout("\n");
}

int dosRunCommand(const char* command) {
  if (current && current->commandRunner) return current->commandRunner->run(command);
  return -1;
}

void dosExit(uint8_t status) {
  allowSleep();
  if (current && current->exitHook) current->exitHook->shutdown();
  if (exitHandler) exitHandler(status);
  std::exit(status);
}
