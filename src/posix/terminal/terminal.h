// The real terminal as the PC's screen, keyboard and mouse driver, with the
// services that come with a process on it: standard output, tty detection,
// the command runner, the exit hook and stop requests (signals).
//
// Create it first thing in main(): the terminal goes into raw mode at once,
// so keys (Tab ending a drive wait) work during start-up, and every way out
// (exit, stop signals outside a hold, crashes) puts the terminal back.
//
//   TerminalBackEnd* term = createTerminalBackEnd();
//   term->attach(machine);           // every service into the machine
//
// Raw mode makes Ctrl+C, Ctrl+\ and Ctrl+Z ordinary keys (0x0300, 0x1C00,
// 0x1A00), as they are to a DOS program that reads the keyboard itself.
// SIGINT, SIGTERM, SIGHUP and SIGQUIT from elsewhere are held while the
// program holds stops (signals.h).
//
// Without a terminal (stdin or stdout not a tty, or TERM unset or naming one
// that cannot address the cursor) nothing is drawn, console text goes to
// stdout as plain lines ending in LF, no key ever arrives, and stop
// signals are held all the same. NO_COLOR or a terminal without colours get
// bold and reverse video instead of colours.
//
// Glyphs go out as UTF-8 when the locale (LC_ALL, else LC_CTYPE, else LANG)
// names it; otherwise box drawing uses the terminal's line-drawing set and
// every other glyph its nearest ASCII character (host/vgatext.h), so a VT220 or a
// serial line in Latin-1 shows the frames and no byte above 0x7F arrives.
//
// Blink mode on: attribute bit 7 is sent as the terminal's blink and the
// background takes the low 8 colours. The mouse pointer is the terminal's own;
// show and hide change nothing on screen. A lone Alt press cannot be seen on a
// terminal, so the shift state is always 0.
#pragma once
#include <cstdint>

#include "host/consolecore.h"

class TerminalBackEnd : public ConsoleCore {
 public:
  virtual ~TerminalBackEnd() = default;
  // Bytes sent to the terminal so far (for measuring).
  virtual uint64_t bytesWritten() const = 0;
};

// On the process's terminal: stdin and stdout.
TerminalBackEnd* createTerminalBackEnd();
// On other descriptors, such as the slave side of a pseudo-terminal.
TerminalBackEnd* createTerminalBackEnd(int inFd, int outFd);
