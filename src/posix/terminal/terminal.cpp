#include "posix/terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>

#include "host/hostview.h"
#include "platform/pc.h"
#include "host/state.h"
#include "host/stdoutcheck.h"
#include "posix/terminal/colour.h"
#include "posix/terminal/command.h"
#include "posix/terminal/consolepalette.h"
#include "host/vgatext.h"
#include "posix/terminal/decoder.h"
#include "posix/terminal/renderer.h"
#include "posix/terminal/signals.h"
#include "posix/terminal/terminfo.h"
#include "platform/video.h"

namespace {

constexpr int inputWaitMs = 10;     // longest sleep in a key poll while the program also polls a drive
constexpr int idleInputWaitMs = 100;  // the same while it only waits for the user: input ends it anyway
constexpr int escDelayMs = 30;      // a lone Esc is the Esc key after this long
constexpr size_t keyQueueLimit = 64;

const char mouseOn[] = "\x1b[?1000h\x1b[?1006h";
const char mouseOff[] = "\x1b[?1006l\x1b[?1000l";
const char cursorShapeDefault[] = "\x1b[0 q";

void appendTo(char* buffer, size_t capacity, size_t& length, const std::string& text) {
  for (char c : text)
    if (length + 1 < capacity) buffer[length++] = c;
}

TerminalRestore& restore = terminalRestore;

class TerminalHost final : public TerminalBackEnd,
                           public Screen,
                           public StandardOutput,
                           public TtyDetection,
                           public CommandRunner,
                           public ExitHook,
                           public StopRequests,
                           public Keyboard,
                           public MouseDriver {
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

  Screen* screen() override { return this; }
  StandardOutput* standardOutput() override { return this; }
  TtyDetection* tty() override { return this; }
  CommandRunner* commandRunner() override { return this; }
  ExitHook* exitHook() override { return this; }
  StopRequests* stopRequests() override { return this; }
  Keyboard* keyboard() override { return this; }
  MouseDriver* mouse() override { return tty_ ? this : nullptr; }
  uint64_t bytesWritten() const override { return bytesWritten_; }

  // ---- Screen ---------------------------------------------------------------
  void enterFullScreen() override {
    if (!tty_ || restore.fullScreen) return;
    resetConsoleColour();
    send(std::string(restore.enterFull, restore.enterFullLength));
    restore.fullScreen = 1;
    renderer_.invalidate();
    flush();
  }

  void leaveFullScreen() override {
    if (!tty_ || !restore.fullScreen) return;
    send(std::string(restore.leaveFull, restore.leaveFullLength));
    restore.fullScreen = 0;
    consolePalette_.forget();
  }

  void flush() override {
    if (!tty_ || !restore.fullScreen) return;
    if (takeResize()) querySize();
    if (takeRetaken()) {
      // Back from a stop: the shell and other jobs drew meanwhile.
      querySize();
      renderer_.invalidate();
      consolePalette_.forget();
    }
    uint8_t palette[16];
    for (uint8_t i = 0; i < 16; ++i) palette[i] = videoPaletteRegister(i);
    int cx = 1, cy = 1;
    videoCursorPosition(cx, cy);
    ScreenFrame frame{hostVideoMemory(), palette, videoBlink() != 0, cx - 1, cy - 1, videoCursorShape()};
    frameBytes_.clear();
    consolePalette_.apply(palette, frameBytes_);
    renderer_.render(frame, frameBytes_);
    if (!frameBytes_.empty()) send(frameBytes_);
  }

  void teletype(uint8_t ch, uint8_t attribute) override {
    std::string out;
    if (!tty_) {
      // Plain text with Linux line ends: "\n\r" and "\r\n" are one "\n"; a
      // carriage return stays only when text follows it on the same line.
      if (ch == '\r') {
        carriageReturnWaits_ = !lastWasLineFeed_;
        return;
      }
      if (carriageReturnWaits_ && ch != '\n') out += '\r';
      carriageReturnWaits_ = false;
      lastWasLineFeed_ = ch == '\n';
      if (ch == '\n') out += '\n';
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
    if (!restore.coloured || attribute != consoleAttr_) {
      if (attribute == 0x07) {
        if (restore.coloured) out += "\x1b[0m";
        restore.coloured = 0;
      } else if (mode_ == ColourMode::Monochrome) {
        out += "\x1b[0";
        appendMonoParams(out, monoRenditionOfAttribute(attribute));
        out += 'm';
        restore.coloured = 1;
      } else {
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
    bool wasRaw = restore.rawActive;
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

  // ---- Keyboard -------------------------------------------------------------
  bool keyWaiting() override {
    if (!tty_) return false;
    if (!keys_.empty()) return true;
    flush();
    uint64_t ports = platform_detail::portAccesses;
    pump(ports != portsAtLastPoll_ ? inputWaitMs : idleInputWaitMs);
    portsAtLastPoll_ = ports;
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
    if (tty_ && restore.coloured) send("\x1b[0m");
    restore.coloured = 0;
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
    if (tcsetattr(inFd_, TCSANOW, &raw) == 0) restore.rawActive = 1;
  }

  void leaveRawMode() {
    if (restore.rawActive && restore.haveOriginal) tcsetattr(inFd_, TCSANOW, &restore.original);
    restore.rawActive = 0;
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
  void pump(int timeoutMs) {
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
        if (keys_.size() < keyQueueLimit) keys_.push_back(event.keystroke);
      } else {
        mouseX_ = event.x;
        mouseY_ = event.y;
        held_ = static_cast<uint16_t>((held_ | event.pressed) & ~event.released);
        pressedSinceRead_ |= event.pressed;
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
  std::deque<uint16_t> keys_;
  uint16_t mouseX_ = 0, mouseY_ = 0, held_ = 0, pressedSinceRead_ = 0;
  uint8_t consoleAttr_ = 0x07;
  bool lastWasLineFeed_ = false;
  bool carriageReturnWaits_ = false;
  uint64_t bytesWritten_ = 0;
  uint64_t portsAtLastPoll_ = 0;
};

}  // namespace

TerminalBackEnd* createTerminalBackEnd(int inFd, int outFd) { return new TerminalHost(inFd, outFd); }

TerminalBackEnd* createTerminalBackEnd() { return createTerminalBackEnd(STDIN_FILENO, STDOUT_FILENO); }
