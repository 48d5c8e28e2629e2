// Signals in the terminal back end: the terminal put back on every way out,
// and stop signals held while the program asks.
//
// Stop signals (every signal whose default ends the process and that comes
// from outside: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR, SIGIO and the
// real-time signals): while held, one only waits (stopSignalPending turns
// true); otherwise it restores the terminal and ends the process through the
// handler it replaced. A stop signal that was ignored when the handlers went
// in (nohup) stays ignored. Fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
// SIGILL, SIGSYS, SIGTRAP) restore the terminal and then go to the handler
// they replaced. SIGTSTP puts the terminal back before the process stops
// (during a hold it waits for the hold's end); SIGCONT takes it again, after
// a SIGSTOP too, and the next frame redraws everything. A SIGPIPE that
// waited leaves the write failed with EPIPE (closeStandardOutput's rule).
#pragma once
#include <signal.h>
#include <termios.h>

#include <cstddef>

#include "host/consolecore.h"

// What restoreTerminalNow puts back, prepared before any signal can come.
// The terminal marks its changes here, so that a handler sees them.
struct TerminalRestore {
  int inFd = -1, outFd = -1;
  struct termios original;
  volatile sig_atomic_t haveOriginal = 0;
  ConsoleChanges changes;  // inputMode is raw mode
  char leaveFull[256];
  size_t leaveFullLength = 0;
  char leaveConsole[64];
  size_t leaveConsoleLength = 0;
  // What SIGCONT puts back: the program's raw mode and full screen.
  struct termios raw;
  volatile sig_atomic_t haveRaw = 0;
  char enterFull[128];
  size_t enterFullLength = 0;
};
extern TerminalRestore terminalRestore;

// Async-signal-safe: only write and tcsetattr.
void restoreTerminalNow();
// Writes all of data to fd, waiting when the descriptor is full; 0, or the
// error that stopped it.
int writeAll(int fd, const char* data, size_t length);

// Counted: the first install replaces the handlers, the last remove puts the
// replaced ones back.
void installSignalHandlers();
void removeSignalHandlers();

void holdStopSignals(bool held);
bool stopSignalsHeld();
bool stopSignalPending();
// True once after the window size changed (SIGWINCH).
bool takeResize();
// True once after SIGCONT took the terminal again: what it shows is unknown.
bool takeRetaken();
