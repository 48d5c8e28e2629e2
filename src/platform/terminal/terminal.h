// The real terminal as the PC's display, keyboard and mouse driver.
//
// Create it first thing in main(): the terminal goes into raw mode at once,
// so keys (Tab ending a drive wait) work during start-up, and every way out
// (exit, SIGINT, SIGTERM, SIGHUP, SIGQUIT, crashes) puts the terminal back.
//
//   TerminalBackEnd* term = createTerminalBackEnd();
//   machine.display = term->display();
//   machine.keyboard = term->keyboard();
//   machine.mouse = term->mouse();   // nullptr without a terminal
//
// Without a terminal (stdin or stdout not a tty) nothing is drawn, console
// text goes to stdout as plain UTF-8, and no key ever arrives.
//
// Blink mode on: attribute bit 7 is sent as the terminal's blink and the
// background takes the low 8 colours. The mouse pointer is the terminal's own;
// show and hide change nothing on screen. A lone Alt press cannot be seen on a
// terminal, so the shift state is always 0.
#pragma once
#include <cstdint>

#include "platform/machine.h"

class TerminalBackEnd {
 public:
  virtual ~TerminalBackEnd() = default;
  virtual Display* display() = 0;
  virtual Keyboard* keyboard() = 0;
  virtual MouseDriver* mouse() = 0;
  // Bytes sent to the terminal so far (for measuring).
  virtual uint64_t bytesWritten() const = 0;
};

// On the process's terminal: stdin and stdout.
TerminalBackEnd* createTerminalBackEnd();
// On other descriptors, such as the slave side of a pseudo-terminal.
TerminalBackEnd* createTerminalBackEnd(int inFd, int outFd);
