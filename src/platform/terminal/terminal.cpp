/*
 * Puts the program's emulated VGA screen, keyboard and mouse onto a POSIX terminal. Output starts
 * as a teletype of coloured text; after enterFullScreen, flush has the renderer turn screen memory
 * into escape sequences. Input runs the other way: pump reads bytes, the decoder turns them into
 * events, and these fill a key queue and the mouse state. What is needed to undo raw mode, colours
 * and the alternate screen sits in one file-wide record, so that signal handlers and the exit hook
 * can reach it. That record must be filled before the handlers are installed and before raw mode
 * begins.
 */
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/hostview.h"
#include "platform/pc.h"
#include "platform/terminal/colour.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/decoder.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminfo.h"
#include "platform/video.h"

namespace {

constexpr int inputWaitMs = 10;     // longest sleep while the program polls for a key
constexpr int escDelayMs = 30;      // a lone Esc is the Esc key after this long
constexpr size_t keyQueueLimit = 64;

// Button reports (1000) with coordinates in the SGR form (1006); mouseOff undoes them in reverse
// order.
const char mouseOn[] = "\x1b[?1000h\x1b[?1006h";
const char mouseOff[] = "\x1b[?1006l\x1b[?1000l";
const char cursorShapeDefault[] = "\x1b[0 q";

// ---- What the signal handlers need, prepared before any signal can come ----
struct RestoreState {
  int inFd = -1, outFd = -1;
  struct termios original;
  volatile sig_atomic_t haveOriginal = 0;
  volatile sig_atomic_t rawActive = 0;
  volatile sig_atomic_t fullScreen = 0;
  volatile sig_atomic_t coloured = 0;  // console-phase colours are set
  char leaveFull[256];
  size_t leaveFullLength = 0;
  char leaveConsole[64];
  size_t leaveConsoleLength = 0;
};
RestoreState restore;
volatile sig_atomic_t resized = 0;

// Writes everything despite short writes. An interrupted write is repeated, a full non-blocking
// descriptor is waited on for 100 ms at a time, and any other error drops the rest silently.
void writeRaw(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

// Async-signal-safe: only write and tcsetattr.
void restoreTerminalNow() {
  // One sequence is enough: leaveFull contains the colour reset as well.
  if (restore.fullScreen) writeRaw(restore.outFd, restore.leaveFull, restore.leaveFullLength);
  else if (restore.coloured) writeRaw(restore.outFd, restore.leaveConsole, restore.leaveConsoleLength);
  // Clearing the flags makes a second call harmless, such as the exit hook running after
  // shutdown().
  restore.fullScreen = 0;
  restore.coloured = 0;
  if (restore.rawActive && restore.haveOriginal) tcsetattr(restore.inFd, TCSANOW, &restore.original);
  restore.rawActive = 0;
}

void onFatalSignal(int sig) {
  int saved = errno;
  restoreTerminalNow();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once this handler returns
  errno = saved;
}

// Only sets the flag; the next flush() in full screen asks for the new size.
void onResize(int) { resized = 1; }

void installSignalHandlers() {
  // Handlers and exit hook belong to the process, so creating another host must not register them
  // again.
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
    sigaction(sig, &action, nullptr);
  action.sa_handler = onResize;
  // Calls such as read, write and waitpid go on after a resize instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
  std::atexit(restoreTerminalNow);
}

// Appends what fits and drops the remainder; a 256-byte buffer takes at most 255 characters. No
// NUL is written, so length alone tells where the text ends.
void appendTo(char* buffer, size_t capacity, size_t& length, const std::string& text) {
  for (char c : text)
    if (length + 1 < capacity) buffer[length++] = c;
}

// One object plays all four roles because they share the descriptors and the terminal's state.
// Unless both descriptors are terminals, it reports no keys and no mouse, and its output is plain
// text.
class TerminalHost final : public TerminalBackEnd, public Display, public Keyboard, public MouseDriver {
 public:
  TerminalHost(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {
    tty_ = isatty(inFd) && isatty(outFd);
    if (!tty_) return;
    strings_ = loadTerminalStrings(outFd);
    for (const auto& [seq, scan] : strings_.keys) decoder_.addKeySequence(seq, scan);
    // Mode and cursor controls must be set before querySize(), which hands them to the renderer.
    mode_ = chooseColourMode(std::getenv("COLORTERM"), strings_.colours);
    controls_.hide = strings_.cursorHide;
    controls_.show = strings_.cursorNormal;
    querySize();

    restore.inFd = inFd;
    restore.outFd = outFd;
    restore.leaveFullLength = 0;
    // Leaving the alternate screen comes last, after mouse reports, colours and cursor are back to
    // normal.
    std::string leave = std::string(mouseOff) + "\x1b[0m" + cursorShapeDefault + strings_.cursorNormal +
                        strings_.leaveAltScreen;
    appendTo(restore.leaveFull, sizeof restore.leaveFull, restore.leaveFullLength, leave);
    restore.leaveConsoleLength = 0;
    appendTo(restore.leaveConsole, sizeof restore.leaveConsole, restore.leaveConsoleLength, "\x1b[0m");
    // When the settings cannot be read, haveOriginal stays 0 and raw mode is never entered, since
    // nothing could undo it.
    if (tcgetattr(inFd, &restore.original) == 0) restore.haveOriginal = 1;
    installSignalHandlers();
    enterRawMode();
  }

  ~TerminalHost() override { shutdown(); }

  Display* display() override { return this; }
  Keyboard* keyboard() override { return this; }
  MouseDriver* mouse() override { return tty_ ? this : nullptr; }
  uint64_t bytesWritten() const override { return bytesWritten_; }

  // ---- Display --------------------------------------------------------------
  void enterFullScreen() override {
    if (!tty_ || restore.fullScreen) return;
    resetConsoleColour();
    std::string out = strings_.enterAltScreen + strings_.clearScreen + mouseOn;
    send(out);
    restore.fullScreen = 1;
    // The terminal was just cleared, so the renderer must not count on what an earlier frame left
    // there. The flag is set above because flush() does nothing without it.
    renderer_.invalidate();
    flush();
  }

  void leaveFullScreen() override {
    if (!tty_ || !restore.fullScreen) return;
    send(std::string(restore.leaveFull, restore.leaveFullLength));
    restore.fullScreen = 0;
  }

  void flush() override {
    if (!tty_ || !restore.fullScreen) return;
    if (resized) querySize();
    uint8_t palette[16];
    for (uint8_t i = 0; i < 16; ++i) palette[i] = videoPaletteRegister(i);
    int cx = 1, cy = 1;
    videoCursorPosition(cx, cy);
    // Video positions are 1-based, the frame's are 0-based: the top-left cell (1, 1) becomes (0,
    // 0).
    ScreenFrame frame{hostVideoMemory(), palette, videoBlink() != 0, cx - 1, cy - 1, videoCursorShape()};
    frameBytes_.clear();
    renderer_.render(frame, frameBytes_);
    if (!frameBytes_.empty()) send(frameBytes_);
  }

  void teletype(uint8_t ch, uint8_t attribute) override {
    std::string out;
    if (!tty_) {
      // Plain text: "\n\r" line ends become ordinary lines.
      if (ch == '\r' && lastWasLineFeed_) return;
      // The flag stays set when a carriage return is dropped, so "\n\r" gives one "\n"; a carriage
      // return after other text is still written.
      lastWasLineFeed_ = ch == '\n';
      if (ch == '\n' || ch == '\r') out += static_cast<char>(ch);
      else if (ch != 7 && ch != 8) appendGlyph(out, ch);
      send(out);
      return;
    }
    if (ch == '\n' || ch == '\r' || ch == 7 || ch == 8) {
      // Colours off before a line feed, so a scrolled-in line keeps the
      // terminal's own background.
      if (ch == '\n') resetConsoleColour();
      out += static_cast<char>(ch);
      send(out);
      return;
    }
    // Colours are sent only on a change. Attribute 0x9E gives foreground 14 and background 1, as
    // the mask removes bit 7.
    if (!restore.coloured || attribute != consoleAttr_) {
      // Light grey on black stands for the terminal's own default colours, so a reset is enough,
      // and nothing is sent if none were set.
      if (attribute == 0x07) {
        if (restore.coloured) out += "\x1b[0m";
        restore.coloured = 0;
      } else {
        // The leading 0 clears the previous colours; background 0 is then left out and stays the
        // terminal's own.
        out += "\x1b[0;";
        appendColourParams(out, ColourMode::Ansi16, attribute & 0x0F, false);
        uint8_t bg = (attribute >> 4) & 0x07;  // no blinking and no bright backgrounds here
        if (bg) {
          out += ';';
          appendColourParams(out, ColourMode::Ansi16, bg, true);
        }
        out += 'm';
        restore.coloured = 1;
      }
      consoleAttr_ = attribute;
    }
    appendGlyph(out, ch);
    send(out);
  }

  void writeStdout(const char* text) override {
    resetConsoleColour();
    send(std::string(text));
  }

  void beep() override {
    if (tty_) send("\a");
  }

  bool interactive() override { return tty_; }

  // Returns the command's exit status, 127 if no interpreter could be started, or -1 if the fork
  // failed or a signal ended the command. Raw mode is restored afterwards, but the full screen is
  // not entered again.
  int runCommand(const char* command) override {
    leaveFullScreen();
    resetConsoleColour();
    bool wasRaw = restore.rawActive;
    if (wasRaw) leaveRawMode();

    struct sigaction ignore, oldInt, oldQuit;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    int status = -1;
    pid_t child = fork();
    if (child == 0) {
      signal(SIGINT, SIG_DFL);
      signal(SIGQUIT, SIG_DFL);
      if (inFd_ != 0) dup2(inFd_, 0);
      if (outFd_ != 1) dup2(outFd_, 1);
      // The first interpreter that starts runs the command.
      for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* shell = std::getenv(name);
        if (shell && *shell) execl(shell, shell, "-c", command, static_cast<char*>(nullptr));
      }
      execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
      // _exit skips the exit hook inherited from the parent, which must not run in the child.
      _exit(127);
    }
    if (child > 0) {
      int wstatus = 0;
      pid_t r;
      do r = waitpid(child, &wstatus, 0);
      while (r < 0 && errno == EINTR);
      if (r == child && WIFEXITED(wstatus)) status = WEXITSTATUS(wstatus);
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    if (wasRaw) enterRawMode();
    return status;
  }

  void shutdown() override {
    if (!tty_) return;
    restoreTerminalNow();
  }

  // ---- Keyboard -------------------------------------------------------------
  bool keyWaiting() override {
    if (!tty_) return false;
    if (!keys_.empty()) return true;
    flush();
    pump(inputWaitMs);
    return !keys_.empty();
  }

  uint16_t takeKeystroke() override {
    if (keys_.empty()) return 0;
    uint16_t k = keys_.front();
    keys_.pop_front();
    return k;
  }

  uint8_t shiftState() override { return 0; }

  // ---- Mouse driver ---------------------------------------------------------
  bool installed() override { return tty_; }

  uint16_t buttons() override {
    pump(0);
    // A click that came and went between two polls still counts once.
    uint16_t mask = held_ | pressedSinceRead_;
    pressedSinceRead_ = 0;
    return mask;
  }

  void position(uint16_t& x, uint16_t& y) override {
    pump(0);
    x = mouseX_;
    y = mouseY_;
  }

  void show(bool) override {}

 private:
  static void appendGlyph(std::string& out, uint8_t ch) {
    char buf[4];
    out.append(buf, static_cast<size_t>(cp437ToUtf8(ch, buf)));
  }

  void send(const std::string& bytes) {
    writeRaw(outFd_, bytes.data(), bytes.size());
    // Counts the bytes handed over, even if writeRaw gave up partway.
    bytesWritten_ += bytes.size();
  }

  void resetConsoleColour() {
    if (tty_ && restore.coloured) send("\x1b[0m");
    restore.coloured = 0;
  }

  void enterRawMode() {
    if (!restore.haveOriginal) return;
    struct termios raw = restore.original;
    // Without ICRNL Enter arrives as carriage return, and without IXON Ctrl+S and Ctrl+Q arrive as
    // keys. ISIG is left alone, so Ctrl+C still raises SIGINT.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_cflag |= CS8;
    // With both at 0 a read returns at once, even with no input; waiting is left to poll.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // a stopped program would leave the terminal raw
    // Output processing stays on, so that plain "\n" lines elsewhere look right.
    if (tcsetattr(inFd_, TCSANOW, &raw) == 0) restore.rawActive = 1;
  }

  void leaveRawMode() {
    if (restore.rawActive && restore.haveOriginal) tcsetattr(inFd_, TCSANOW, &restore.original);
    restore.rawActive = 0;
  }

  void querySize() {
    // Cleared before asking, so a resize arriving meanwhile sets it again. If the size is unknown,
    // 80 by 25 is assumed.
    resized = 0;
    struct winsize ws;
    int columns = 80, rows = 25;
    if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      columns = ws.ws_col;
      rows = ws.ws_row;
    }
    renderer_.configure(mode_, columns, rows, controls_);
  }

  // Reads what the terminal sent, waiting at most timeoutMs, and decodes it.
  void pump(int timeoutMs) {
    if (!tty_) return;
    // An unfinished sequence may shorten the wait: 25 ms after the last input, 5 of the 30 remain,
    // so a 10 ms wait becomes 5.
    if (decoder_.hasPending()) {
      int left = escDelayMs - static_cast<int>(msSince(lastInput_));
      if (left < 0) left = 0;
      if (left < timeoutMs) timeoutMs = left;
    }
    struct pollfd p = {inFd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN)) {
      uint8_t bytes[512];
      ssize_t n = read(inFd_, bytes, sizeof bytes);
      if (n > 0) {
        decoder_.feed(bytes, static_cast<size_t>(n));
        lastInput_ = std::chrono::steady_clock::now();
      }
    }
    // Checked after the read, so newly arrived bytes restart the delay. Once it has passed, the
    // decoder is told to stop waiting for the rest of a sequence.
    bool timedOut = decoder_.hasPending() && msSince(lastInput_) >= escDelayMs;
    InputEvent event;
    while (decoder_.next(event, timedOut)) {
      if (event.kind == InputEvent::Keystroke) {
        // With the queue full, the newest keystrokes are lost and the older ones kept.
        if (keys_.size() < keyQueueLimit) keys_.push_back(event.keystroke);
      } else {
        mouseX_ = event.x;
        mouseY_ = event.y;
        // A release wins over a press in the held state, while pressedSinceRead_ keeps the press
        // until buttons() reports it once.
        held_ = static_cast<uint16_t>((held_ | event.pressed) & ~event.released);
        pressedSinceRead_ |= event.pressed;
      }
    }
  }

  // The steady clock keeps the Esc delay right when the system time is changed.
  static long msSince(std::chrono::steady_clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
  }

  int inFd_, outFd_;
  bool tty_ = false;
  TerminalStrings strings_;
  ColourMode mode_ = ColourMode::Ansi16;
  CursorControls controls_;
  ScreenRenderer renderer_;
  std::string frameBytes_;
  InputDecoder decoder_;
  std::chrono::steady_clock::time_point lastInput_ = std::chrono::steady_clock::now();
  std::deque<uint16_t> keys_;
  uint16_t mouseX_ = 0, mouseY_ = 0, held_ = 0, pressedSinceRead_ = 0;
  uint8_t consoleAttr_ = 0x07;
  bool lastWasLineFeed_ = false;
  uint64_t bytesWritten_ = 0;
};

}  // namespace

// The caller owns the object; destroying it restores the terminal through shutdown().
TerminalBackEnd* createTerminalBackEnd(int inFd, int outFd) { return new TerminalHost(inFd, outFd); }

TerminalBackEnd* createTerminalBackEnd() { return createTerminalBackEnd(STDIN_FILENO, STDOUT_FILENO); }
