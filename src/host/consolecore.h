// What every console back end (the terminal, the Windows console) does the
// same way: the services it gives the machine, the keyboard and mouse over
// ConsoleInput, the colours and line ends of console text, and the marks of
// what it changed of the user's console for every way out to put back.
// A back end adds what talks to its system: writing bytes or cells, reading
// input (readInput), its encodings.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "host/consoleinput.h"
#include "host/machine.h"

// What a back end has changed of the user's console, marked as it changes
// it. Any way out may put it back from a signal handler or another thread:
// the marks are lock-free atomics.
struct ConsoleChanges {
  std::atomic<bool> inputMode{false};   // the PC's input mode: no echo, no line editing, Ctrl+C a key
  std::atomic<bool> fullScreen{false};  // the full-screen phase shows
  std::atomic<bool> coloured{false};    // console text has colours of the program's
};
static_assert(std::atomic<bool>::is_always_lock_free);

// How a system puts each change back.
struct ConsoleUndo {
  void (*leaveFullScreen)();
  void (*resetColours)();
  void (*restoreInputMode)();
};
// Puts back each marked change once, in one order: the full screen, the
// colours, the input mode. As signal-safe as the undo functions are.
void putBack(ConsoleChanges& changes, const ConsoleUndo& undo);

// The colours of console text, one character at a time: a line feed takes
// them off first, so that a scrolled-in line keeps the console's own
// background; the plain attribute (grey on black) is the user's own colours;
// console text shows no bright background and does not blink (bit 7 off).
class LineColours {
 public:
  enum Change { Keep, Plain, Set };
  // What the console changes before ch in attribute: nothing, back to the
  // user's colours, or to attribute() (coloured is the change's mark).
  Change before(uint8_t ch, uint8_t attribute, std::atomic<bool>& coloured);
  uint8_t attribute() const { return attribute_; }

 private:
  uint8_t attribute_ = 0x07;
};

// Console text where nothing shows it (a pipe, a file): plain lines ending
// in lineEnd. "\n\r" and "\r\n" are one line end; a carriage return stays
// only when text follows it on the same line; bells and backspaces go.
class PlainLines {
 public:
  explicit PlainLines(const char* lineEnd) : lineEnd_(lineEnd) {}
  // Appends the line ends ch makes; true when ch is a character for the
  // caller to append in its own encoding.
  bool take(uint8_t ch, std::string& out);

 private:
  const char* lineEnd_;
  bool lastWasLineFeed_ = false;
  bool carriageReturnWaits_ = false;
};

// The console's services for the machine, with the keyboard and the mouse
// as every console keeps them.
class ConsoleCore : public Screen,
                    public StandardOutput,
                    public TtyDetection,
                    public CommandRunner,
                    public ExitHook,
                    public StopRequests,
                    public Keyboard,
                    public MouseDriver {
 public:
  // Puts every service into the machine (no mouse driver without a console).
  void attach(Machine& machine);

  Screen* screen() { return this; }
  StandardOutput* standardOutput() { return this; }
  TtyDetection* tty() { return this; }
  CommandRunner* commandRunner() { return this; }
  ExitHook* exitHook() { return this; }
  StopRequests* stopRequests() { return this; }
  Keyboard* keyboard() { return this; }
  MouseDriver* mouse() { return interactive() ? this : nullptr; }

  // ---- Keyboard: a poll that finds no key shows the screen, then waits
  // for input as long as pollWaitMs says.
  bool keyWaiting() override;
  uint16_t takeKeystroke() override { return input_.takeKeystroke(); }
  uint8_t shiftState() override { return input_.shiftState(); }

  // ---- Mouse driver: the pointer is the console's own.
  bool installed() override { return interactive(); }
  uint16_t buttons() override;
  void position(uint16_t& x, uint16_t& y) override;
  void show(bool) override {}

 protected:
  // Reads what the console reported, waiting at most timeoutMs for it, into
  // input_. Without a console, nothing.
  virtual void readInput(int timeoutMs) = 0;
  ConsoleInput input_;
};
