#include "posix/terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "host/consolescreen.h"
#include "host/stdoutcheck.h"
#include "host/vgatext.h"
#include "posix/terminal/colour.h"
#include "posix/terminal/command.h"
#include "posix/terminal/consolepalette.h"
#include "posix/terminal/decoder.h"
#include "posix/terminal/renderer.h"
#include "posix/terminal/signals.h"
#include "posix/terminal/terminfo.h"

namespace {

constexpr int escDelayMs = 30;  // a lone Esc is the Esc key after this long

const char mouseOn[] = "\x1b[?1000h\x1b[?1006h";
const char mouseOff[] = "\x1b[?1006l\x1b[?1000l";
const char cursorShapeDefault[] = "\x1b[0 q";

void appendTo(char* buffer, size_t capacity, size_t& length, const std::string& text) {
  for (char c : text)
    if (length + 1 < capacity) buffer[length++] = c;
}

TerminalRestore& restore = terminalRestore;
ConsoleChanges& changes = terminalRestore.changes;

class TerminalHost final : public TerminalBackEnd {
 public:
  TerminalHost(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {
    // Stop signals are held without a terminal too (a script's pipe or file).
    installSignalHandlers();
    bool utf8 = localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    glyphs_ = GlyphWriter(utf8, "", "", "");
    if (!isatty(inFd) || !isatty(outFd)) return;
    strings_ = loadTerminalStrings(outFd);
    // A terminal that cannot place the cursor gets plain lines, as a file does.
    if (!strings_.addressable) return;
    tty_ = true;
    glyphs_ = GlyphWriter(utf8, strings_.lineDrawing, strings_.enterLineDrawing, strings_.leaveLineDrawing);
    renderer_.setGlyphs(glyphs_);
    for (const auto& [seq, scan] : strings_.keys) decoder_.addKeySequence(seq, scan);
    mode_ = chooseColourMode(std::getenv("COLORTERM"), std::getenv("NO_COLOR"), strings_.colours);
    controls_.hide = strings_.cursorHide;
    controls_.show = strings_.cursorNormal;
    querySize();

    restore.inFd = inFd;
    restore.outFd = outFd;
    restore.leaveFullLength = 0;
    consolePalette_.enable(isLinuxConsole(std::getenv("TERM")) && mode_ == ColourMode::Ansi16);
    std::string leave = std::string(mouseOff) + "\x1b[0m" + cursorShapeDefault + strings_.cursorNormal +
                        strings_.leaveAltScreen + (consolePalette_.enabled() ? consolePaletteReset : "");
    appendTo(restore.leaveFull, sizeof restore.leaveFull, restore.leaveFullLength, leave);
    restore.enterFullLength = 0;
    appendTo(restore.enterFull, sizeof restore.enterFull, restore.enterFullLength,
             strings_.enterAltScreen + strings_.clearScreen + mouseOn);
    restore.leaveConsoleLength = 0;
    appendTo(restore.leaveConsole, sizeof restore.leaveConsole, restore.leaveConsoleLength, "\x1b[0m");
    if (tcgetattr(inFd, &restore.original) == 0) restore.haveOriginal = 1;
    enterRawMode();
  }

  ~TerminalHost() override {
    shutdown();
    removeSignalHandlers();
  }

  uint64_t bytesWritten() const override { return bytesWritten_; }

  // ---- Screen ---------------------------------------------------------------
  void enterFullScreen() override {
    if (!tty_ || changes.fullScreen) return;
    resetConsoleColour();
    send(std::string(restore.enterFull, restore.enterFullLength));
    changes.fullScreen = true;
    renderer_.invalidate();
    flush();
  }

  void leaveFullScreen() override {
    if (!tty_ || !changes.fullScreen.exchange(false)) return;
    send(std::string(restore.leaveFull, restore.leaveFullLength));
    consolePalette_.forget();
  }

  void flush() override {
    if (!tty_ || !changes.fullScreen) return;
    if (takeResize()) querySize();
    if (takeRetaken()) {
      // Back from a stop: the shell and other jobs drew meanwhile.
      querySize();
      renderer_.invalidate();
      consolePalette_.forget();
    }
    uint8_t palette[16];
    ScreenFrame frame = videoFrame(palette);
    frameBytes_.clear();
    consolePalette_.apply(palette, frameBytes_);
    renderer_.render(frame, frameBytes_);
    if (!frameBytes_.empty()) send(frameBytes_);
  }

  void teletype(uint8_t ch, uint8_t attribute) override {
    std::string out;
    if (!tty_) {
      if (plainLines_.take(ch, out)) appendGlyph(out, ch);
      send(out);
      return;
    }
    switch (lineColours_.before(ch, attribute, changes.coloured)) {
      case LineColours::Keep:
        break;
      case LineColours::Plain:
        out += "\x1b[0m";
        break;
      case LineColours::Set:
        appendLineColours(out, lineColours_.attribute());
        break;
    }
    if (ch == '\n' || ch == '\r' || ch == 7 || ch == 8) out += static_cast<char>(ch);
    else appendGlyph(out, ch);
    send(out);
  }

  void beep() override {
    if (tty_) send("\a");
  }

  // ---- Standard output, tty, commands, exit, stops ----------------------------
  void write(const char* text) override {
    resetConsoleColour();
    send(std::string(text));
  }

  bool interactive() override { return tty_; }

  int run(const char* command) override {
    leaveFullScreen();
    resetConsoleColour();
    bool wasRaw = changes.inputMode;
    if (wasRaw) leaveRawMode();
    // A stop signal waits while the command runs: the command's group gets
    // SIGHUP first, then the program leaves its own way.
    bool wasHeld = stopSignalsHeld();
    holdStopSignals(true);
    bool hungUp = false;
    int status = runShellCommand(inFd_, outFd_, command, stopSignalPending, &hungUp);
    holdStopSignals(wasHeld);
    if (hungUp && !stopSignalPending()) gone_ = true;
    if (!gone_ && wasRaw) enterRawMode();
    return status;
  }

  void shutdown() override {
    if (!tty_) return;
    restoreTerminalNow();
  }

  void hold(bool held) override { holdStopSignals(held); }
  // A terminal that is gone asks the program to stop as SIGHUP does; unlike
  // a signal it cannot be ignored, and outside a hold the platform acts on it
  // at the next key poll.
  bool pending() override { return stopSignalPending() || gone_; }

 private:
  void appendGlyph(std::string& out, uint8_t ch) {
    glyphs_.append(ch, out);
    glyphs_.finish(out);
  }

  void send(const std::string& bytes) {
    if (int error = writeAll(outFd_, bytes.data(), bytes.size()); error && outFd_ == STDOUT_FILENO)
      noteStandardOutputError(error);
    bytesWritten_ += bytes.size();
  }

  void resetConsoleColour() {
    if (changes.coloured.exchange(false) && tty_) send("\x1b[0m");
  }

  // Console text in the terminal's 16 colours (or bold and reverse).
  void appendLineColours(std::string& out, uint8_t attribute) {
    if (mode_ == ColourMode::Monochrome) {
      out += "\x1b[0";
      appendMonoParams(out, monoRenditionOfAttribute(attribute));
      out += 'm';
      return;
    }
    out += "\x1b[0;";
    appendColourParams(out, ColourMode::Ansi16, attribute & 0x0F, false);
    if (uint8_t bg = (attribute >> 4) & 0x07) {
      out += ';';
      appendColourParams(out, ColourMode::Ansi16, bg, true);
    }
    out += 'm';
  }

  void enterRawMode() {
    if (!restore.haveOriginal) return;
    struct termios raw = restore.original;
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    // No ISIG: Ctrl+C is a key, as on the PC, and never stops a flash halfway.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN | ISIG);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Output processing stays on, so that plain "\n" lines elsewhere look right.
    restore.raw = raw;
    restore.haveRaw = 1;
    if (tcsetattr(inFd_, TCSANOW, &raw) == 0) changes.inputMode = true;
  }

  void leaveRawMode() {
    if (changes.inputMode.exchange(false) && restore.haveOriginal) tcsetattr(inFd_, TCSANOW, &restore.original);
  }

  void querySize() {
    struct winsize ws;
    int columns = 80, rows = 25;
    if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      columns = ws.ws_col;
      rows = ws.ws_row;
    }
    renderer_.configure(mode_, columns, rows, controls_);
  }

  // Reads what the terminal sent, waiting at most timeoutMs, and decodes it.
  void readInput(int timeoutMs) override {
    if (!tty_) return;
    if (gone_) {
      // Nothing will ever arrive: wait as asked instead of spinning.
      if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
      return;
    }
    if (decoder_.hasPending()) {
      int left = escDelayMs - static_cast<int>(msSince(lastInput_));
      if (left < 0) left = 0;
      if (left < timeoutMs) timeoutMs = left;
    }
    struct pollfd p = {inFd_, POLLIN, 0};
    int ready = poll(&p, 1, timeoutMs);
    // A hung-up terminal (window closed, connection dropped, pty master
    // closed) reports POLLHUP or fails the read, whether or not a SIGHUP
    // reached us: a process in its own session gets none.
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) gone_ = true;
    if (ready > 0 && (p.revents & POLLIN) && !gone_) {
      uint8_t bytes[512];
      ssize_t n = read(inFd_, bytes, sizeof bytes);
      if (n > 0) {
        decoder_.feed(bytes, static_cast<size_t>(n));
        lastInput_ = std::chrono::steady_clock::now();
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        gone_ = true;
      }
    }
    if (ready < 0 && errno != EINTR) gone_ = true;
    bool timedOut = decoder_.hasPending() && msSince(lastInput_) >= escDelayMs;
    InputEvent event;
    while (decoder_.next(event, timedOut)) {
      if (event.kind == InputEvent::Keystroke) {
        input_.addKey(event.keystroke);
      } else {
        input_.mouseAt(event.column, event.row);
        input_.mouseButtons(event.pressed, event.released);
      }
    }
  }

  static long msSince(std::chrono::steady_clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
  }

  int inFd_, outFd_;
  bool tty_ = false;
  bool gone_ = false;  // the terminal hung up: never read again
  TerminalStrings strings_;
  GlyphWriter glyphs_;
  ColourMode mode_ = ColourMode::Ansi16;
  CursorControls controls_;
  ScreenRenderer renderer_;
  ConsolePalette consolePalette_;  // TERM=linux: the console takes the program's colours
  std::string frameBytes_;
  InputDecoder decoder_;
  std::chrono::steady_clock::time_point lastInput_ = std::chrono::steady_clock::now();
  LineColours lineColours_;
  PlainLines plainLines_{"\n"};
  uint64_t bytesWritten_ = 0;
};

}  // namespace

TerminalBackEnd* createTerminalBackEnd(int inFd, int outFd) { return new TerminalHost(inFd, outFd); }

TerminalBackEnd* createTerminalBackEnd() { return createTerminalBackEnd(STDIN_FILENO, STDOUT_FILENO); }
