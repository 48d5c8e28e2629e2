#include "windows/console.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "host/hostview.h"
#include "platform/pc.h"
#include "host/state.h"
#include "host/vgatext.h"
#include "platform/video.h"
#include "windows/cells.h"
#include "windows/keys.h"
#include "windows/text.h"

namespace {

constexpr int inputWaitMs = 10;       // longest wait in a key poll while the program also polls a drive
constexpr int idleInputWaitMs = 100;  // the same while it only waits for the user
constexpr size_t keyQueueLimit = 64;
constexpr int stopGraceMs = 1000;     // time the program gets to act on a stop outside a hold
constexpr WORD plainAttribute = 0x07;

// What every way out puts back, reachable from the control handler's thread,
// atexit and the crash filter.
struct ConsoleRestore {
  std::mutex lock;
  HANDLE in = INVALID_HANDLE_VALUE, out = INVALID_HANDLE_VALUE;
  HANDLE full = nullptr;  // the full-screen buffer while it is the active one
  DWORD inMode = 0, outMode = 0;
  bool haveModes = false;
  bool inputModeSet = false;
  WORD attributes = plainAttribute;  // the user's text colours
  bool coloured = false;             // console-phase colours are set
  COLORREF colourTable[16] = {};
  bool haveColourTable = false;
  CONSOLE_CURSOR_INFO cursor{25, TRUE};
  bool haveCursor = false;
};
ConsoleRestore restore;

std::atomic<bool> stopHeld{false}, stopPending{false}, commandRunning{false};
// Ctrl+C that came as a control event instead of a key (Wine's console does
// that whatever the input mode says); the next key poll takes it as the key.
std::atomic<int> controlCKeys{0};
constexpr uint16_t controlCKeystroke = 0x2E03;

// The colour table of a buffer, leaving its window where it was (setting
// the extended information may move or shrink it).
bool setColourTable(HANDLE buffer, const COLORREF* table) {
  CONSOLE_SCREEN_BUFFER_INFOEX info{};
  info.cbSize = sizeof info;
  if (!GetConsoleScreenBufferInfoEx(buffer, &info)) return false;
  if (std::memcmp(info.ColorTable, table, sizeof info.ColorTable) == 0) return true;
  SMALL_RECT window = info.srWindow;
  std::memcpy(info.ColorTable, table, sizeof info.ColorTable);
  if (!SetConsoleScreenBufferInfoEx(buffer, &info)) return false;
  CONSOLE_SCREEN_BUFFER_INFO now;
  if (GetConsoleScreenBufferInfo(buffer, &now) && std::memcmp(&now.srWindow, &window, sizeof window) != 0)
    SetConsoleWindowInfo(buffer, TRUE, &window);
  return true;
}

void leaveFullScreenLocked() {
  if (restore.full) {
    SetConsoleActiveScreenBuffer(restore.out);
    restore.full = nullptr;
  }
  // The classic console keeps one colour table for all its buffers, and
  // without a buffer of its own the program's palette went to the user's.
  if (restore.haveColourTable) setColourTable(restore.out, restore.colourTable);
}

void restoreConsoleNow() {
  std::lock_guard<std::mutex> guard(restore.lock);
  if (!restore.haveModes) return;
  leaveFullScreenLocked();
  if (restore.coloured) SetConsoleTextAttribute(restore.out, restore.attributes);
  restore.coloured = false;
  SetConsoleMode(restore.in, restore.inMode);
  SetConsoleMode(restore.out, restore.outMode);
  restore.inputModeSet = false;
  if (restore.haveCursor) SetConsoleCursorInfo(restore.out, &restore.cursor);
}

LONG WINAPI crashFilter(EXCEPTION_POINTERS*) {
  restoreConsoleNow();
  return EXCEPTION_CONTINUE_SEARCH;
}

// Runs on a thread of its own. A request waits while stops are held; outside
// a hold the program acts on it at its next key poll, and one it does not act
// on in time ends the process as Ctrl+Break does by default.
BOOL WINAPI ctrlHandler(DWORD type) {
  // Ctrl+C and Ctrl+Break in a DOS command belong to the command.
  if (commandRunning && (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)) return TRUE;
  // Ctrl+C is an ordinary key, as on the PC.
  if (type == CTRL_C_EVENT) {
    ++controlCKeys;
    return TRUE;
  }
  stopPending = true;
  bool closing = type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
  int waited = 0;
  for (;;) {
    Sleep(50);
    if (stopHeld) {
      // Returning would let Windows end a closing console's process now.
      if (!closing) return TRUE;
      waited = 0;
      continue;
    }
    waited += 50;
    if (waited >= stopGraceMs) break;
  }
  restoreConsoleNow();
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

std::wstring widen(const char* utf8) {  // NUL-terminated
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(n - 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
  return wide;
}

class WindowsConsole final : public WindowsConsoleBackEnd,
                             public Screen,
                             public StandardOutput,
                             public TtyDetection,
                             public CommandRunner,
                             public ExitHook,
                             public StopRequests,
                             public Keyboard,
                             public MouseDriver {
 public:
  WindowsConsole() {
    SetConsoleCtrlHandler(ctrlHandler, TRUE);
    in_ = GetStdHandle(STD_INPUT_HANDLE);
    out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD inMode = 0, outMode = 0;
    consoleOut_ = GetConsoleMode(out_, &outMode);
    bool consoleIn = GetConsoleMode(in_, &inMode);
    if (!consoleIn || !consoleOut_) return;
    tty_ = true;
    {
      std::lock_guard<std::mutex> guard(restore.lock);
      restore.in = in_;
      restore.out = out_;
      restore.inMode = inMode;
      restore.outMode = outMode;
      CONSOLE_SCREEN_BUFFER_INFOEX info{};
      info.cbSize = sizeof info;
      if (GetConsoleScreenBufferInfoEx(out_, &info)) {
        restore.attributes = info.wAttributes;
        std::memcpy(restore.colourTable, info.ColorTable, sizeof restore.colourTable);
        restore.haveColourTable = true;
      }
      restore.haveCursor = GetConsoleCursorInfo(out_, &restore.cursor);
      restore.haveModes = true;
    }
    std::atexit(restoreConsoleNow);
    SetUnhandledExceptionFilter(crashFilter);
    enterInputMode();
  }

  ~WindowsConsole() override {
    shutdown();
    if (full_) CloseHandle(full_);
    SetConsoleCtrlHandler(ctrlHandler, FALSE);
  }

  Screen* screen() override { return this; }
  StandardOutput* standardOutput() override { return this; }
  TtyDetection* tty() override { return this; }
  CommandRunner* commandRunner() override { return this; }
  ExitHook* exitHook() override { return this; }
  StopRequests* stopRequests() override { return this; }
  Keyboard* keyboard() override { return this; }
  MouseDriver* mouse() override { return tty_ ? this : nullptr; }

  // ---- Screen ---------------------------------------------------------------
  void enterFullScreen() override {
    if (!tty_ || fullScreen_) return;
    resetConsoleColour();
    if (!full_) {
      full_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
      if (full_ == INVALID_HANDLE_VALUE) full_ = nullptr;
    }
    // Without a buffer of its own the program draws over the user's window.
    HANDLE target = full_ ? full_ : out_;
    if (full_) {
      fitBufferToWindow();
      std::lock_guard<std::mutex> guard(restore.lock);
      if (!SetConsoleActiveScreenBuffer(full_)) target = out_;
      else restore.full = full_;
    }
    target_ = target;
    fullScreen_ = true;
    valid_ = false;
    paletteValid_ = false;
    flush();
  }

  void leaveFullScreen() override {
    if (!tty_ || !fullScreen_) return;
    {
      std::lock_guard<std::mutex> guard(restore.lock);
      leaveFullScreenLocked();
    }
    fullScreen_ = false;
  }

  void flush() override {
    if (!tty_ || !fullScreen_) return;
    // Asked every time: not every console reports a resize as an event.
    querySize();
    uint8_t palette[16];
    for (uint8_t i = 0; i < 16; ++i) palette[i] = videoPaletteRegister(i);
    if (!paletteValid_ || std::memcmp(palette, shownPalette_, sizeof palette) != 0) {
      COLORREF table[16];
      for (int i = 0; i < 16; ++i) table[i] = consoleColourOf(palette[i]);
      setColourTable(target_, table);
      std::memcpy(shownPalette_, palette, sizeof palette);
      paletteValid_ = true;
    }
    drawCells();
    placeCursor();
  }

  void teletype(uint8_t ch, uint8_t attribute) override {
    if (!tty_) {
      // Plain text with Windows line ends: "\n\r" and "\r\n" are one line
      // end; a carriage return stays only when text follows on the same line.
      if (ch == '\r') {
        carriageReturnWaits_ = !lastWasLineFeed_;
        return;
      }
      std::string out;
      if (carriageReturnWaits_ && ch != '\n') out += '\r';
      carriageReturnWaits_ = false;
      lastWasLineFeed_ = ch == '\n';
      if (ch == '\n') out += "\r\n";
      else if (ch != 7 && ch != 8) appendUtf8(out, cp437ToUnicode(ch));
      writeBytes(out);
      return;
    }
    wchar_t wide;
    if (ch == '\n' || ch == '\r' || ch == 7 || ch == 8) {
      // Colours off before a line feed, so a scrolled-in line keeps the
      // console's own background.
      if (ch == '\n') resetConsoleColour();
      wide = static_cast<wchar_t>(ch);
    } else {
      // The plain attribute is the user's own colours; a console line shows
      // no bright backgrounds, as on the terminal.
      WORD wanted = attribute == plainAttribute ? restore.attributes : static_cast<WORD>(attribute & 0x7F);
      if (!restore.coloured || wanted != consoleAttribute_) {
        SetConsoleTextAttribute(out_, wanted);
        restore.coloured = attribute != plainAttribute;
        consoleAttribute_ = wanted;
      }
      wide = static_cast<wchar_t>(cp437ToUnicode(ch));
    }
    DWORD written;
    WriteConsoleW(out_, &wide, 1, &written, nullptr);
  }

  void beep() override {
    if (tty_) MessageBeep(MB_OK);
  }

  // ---- Standard output, tty, commands, exit, stops ----------------------------
  void write(const char* text) override {
    resetConsoleColour();
    // A name may be in code page 437: UTF-8 either way.
    std::string utf8 = utf8OfProgramText(text);
    if (consoleOut_) {
      std::wstring wide = widen(utf8.c_str());
      DWORD written;
      if (!wide.empty()) WriteConsoleW(out_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
      return;
    }
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
      if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r')) bytes += '\r';
      bytes += utf8[i];
    }
    writeBytes(bytes);
  }

  bool interactive() override { return tty_; }

  int run(const char* command) override {
    leaveFullScreen();
    resetConsoleColour();
    if (tty_) {
      std::lock_guard<std::mutex> guard(restore.lock);
      SetConsoleMode(in_, restore.inMode);
      restore.inputModeSet = false;
    }
    std::wstring commandLine;
    const wchar_t* comspec = _wgetenv(L"COMSPEC");
    std::wstring interpreter = comspec && *comspec ? comspec : L"cmd.exe";
    commandLine = L"\"" + interpreter + L"\" /C ";
    for (const char* p = command; *p; ++p) commandLine += static_cast<wchar_t>(cp437ToUnicode(static_cast<uint8_t>(*p)));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    int status = -1;
    commandRunning = true;
    if (CreateProcessW(comspec && *comspec ? interpreter.c_str() : nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &startup, &process)) {
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    } else {
      // Else nothing runs and nothing is said before "Press AnyKey".
      DWORD error = GetLastError();
      std::string who = comspec && *comspec ? "COMSPEC (" + narrowText(interpreter) + ")" : "cmd.exe";
      write((who + " cannot be started: " + windowsErrorText(error) + ".\n").c_str());
    }
    commandRunning = false;
    if (tty_) enterInputMode();
    return status;
  }

  void shutdown() override {
    if (tty_) restoreConsoleNow();
    fullScreen_ = false;
  }

  void hold(bool held) override { stopHeld = held; }
  bool pending() override { return stopPending; }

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

  uint8_t shiftState() override { return shiftState_; }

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
  static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  void writeBytes(const std::string& bytes) {
    DWORD written;
    for (size_t at = 0; at < bytes.size(); at += written)
      if (!WriteFile(out_, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written, nullptr) || !written) return;
  }

  void resetConsoleColour() {
    if (tty_ && restore.coloured) SetConsoleTextAttribute(out_, restore.attributes);
    restore.coloured = false;
  }

  void enterInputMode() {
    // No line editing, no echo, no Ctrl+C processing (it is a key, and never
    // stops a flash halfway); mouse and window events; Quick Edit off, so
    // that a click is the program's and not the start of a selection.
    std::lock_guard<std::mutex> guard(restore.lock);
    if (SetConsoleMode(in_, ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT)) restore.inputModeSet = true;
  }

  // The full-screen buffer is the window's size, so there is nothing to scroll.
  void fitBufferToWindow() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return;
    COORD size{static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
               static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
    SetConsoleScreenBufferSize(full_, size);
  }

  void querySize() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(target_, &info)) return;
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (target_ == full_ && (info.dwSize.X != columns || info.dwSize.Y != rows)) {
      // The user resized the window: the buffer follows, then a full redraw.
      SetConsoleScreenBufferSize(full_, COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
      if (GetConsoleScreenBufferInfo(target_, &info)) {
        columns = info.srWindow.Right - info.srWindow.Left + 1;
        rows = info.srWindow.Bottom - info.srWindow.Top + 1;
      }
    }
    if (columns != windowColumns_ || rows != windowRows_) valid_ = false;
    originX_ = info.srWindow.Left;
    originY_ = info.srWindow.Top;
    windowColumns_ = columns;
    windowRows_ = rows;
  }

  void drawCells() {
    CHAR_INFO cells[screenWidth * screenHeight];
    screenCells(hostVideoMemory(), screenWidth * screenHeight, cells);
    bool tooSmall = windowColumns_ < screenWidth || windowRows_ < screenHeight;
    int columns = windowColumns_ < screenWidth ? windowColumns_ : screenWidth;
    int rows = tooSmall ? windowRows_ - 1 : screenHeight;
    if (rows > screenHeight) rows = screenHeight;
    if (rows < 0) rows = 0;
    if (!valid_) {
      // Blanks in the plain colours outside 80x25, and the line that says
      // why the screen is cut.
      DWORD done;
      DWORD area = static_cast<DWORD>(windowColumns_) * static_cast<DWORD>(windowRows_);
      COORD origin{static_cast<SHORT>(originX_), static_cast<SHORT>(originY_)};
      FillConsoleOutputCharacterW(target_, L' ', area, origin, &done);
      FillConsoleOutputAttribute(target_, plainAttribute, area, origin, &done);
      if (tooSmall && windowRows_ > 0) {
        std::wstring note = L"MERIDOX needs a console window of 80x25; this one is " +
                            std::to_wstring(windowColumns_) + L"x" + std::to_wstring(windowRows_);
        if (static_cast<int>(note.size()) > windowColumns_) note.resize(static_cast<size_t>(windowColumns_));
        WriteConsoleOutputCharacterW(target_, note.data(), static_cast<DWORD>(note.size()),
                                     COORD{static_cast<SHORT>(originX_), static_cast<SHORT>(originY_ + windowRows_ - 1)},
                                     &done);
      }
    }
    int first = -1, last = -1;
    for (int y = 0; y < rows; ++y) {
      const CHAR_INFO* row = cells + y * screenWidth;
      const CHAR_INFO* was = shown_ + y * screenWidth;
      if (valid_ && std::memcmp(row, was, sizeof(CHAR_INFO) * static_cast<size_t>(columns)) == 0) continue;
      if (first < 0) first = y;
      last = y;
    }
    std::memcpy(shown_, cells, sizeof cells);
    valid_ = true;
    if (first < 0 || columns <= 0) return;
    SMALL_RECT region{static_cast<SHORT>(originX_), static_cast<SHORT>(originY_ + first),
                      static_cast<SHORT>(originX_ + columns - 1), static_cast<SHORT>(originY_ + last)};
    WriteConsoleOutputW(target_, cells, COORD{screenWidth, screenHeight}, COORD{0, static_cast<SHORT>(first)}, &region);
  }

  void placeCursor() {
    int cx = 1, cy = 1;
    videoCursorPosition(cx, cy);
    int shape = videoCursorShape();
    int columns = windowColumns_ < screenWidth ? windowColumns_ : screenWidth;
    int rows = windowColumns_ < screenWidth || windowRows_ < screenHeight ? windowRows_ - 1 : screenHeight;
    bool visible = shape != 0 && cx - 1 < columns && cy - 1 < rows;
    if (visible && (cx != cursorX_ || cy != cursorY_)) {
      SetConsoleCursorPosition(target_, COORD{static_cast<SHORT>(originX_ + cx - 1), static_cast<SHORT>(originY_ + cy - 1)});
      cursorX_ = cx;
      cursorY_ = cy;
    }
    int shown = visible ? shape : 0;
    if (shown != cursorShape_) {
      // A block fills the cell; the underline is the PC's two scan lines of 16.
      CONSOLE_CURSOR_INFO info{static_cast<DWORD>(shape == 1 ? 100 : 13), visible ? TRUE : FALSE};
      SetConsoleCursorInfo(target_, &info);
      cursorShape_ = shown;
    }
  }

  // Reads the console's events, waiting at most timeoutMs for the first.
  void pump(int timeoutMs) {
    if (!tty_) return;
    for (; controlCKeys > 0; --controlCKeys)
      if (keys_.size() < keyQueueLimit) keys_.push_back(controlCKeystroke);
    if (gone_) {
      if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
      return;
    }
    DWORD waited = WaitForSingleObject(in_, static_cast<DWORD>(timeoutMs));
    if (waited == WAIT_FAILED) {
      gone_ = true;
      return;
    }
    if (waited != WAIT_OBJECT_0) return;
    INPUT_RECORD records[64];
    DWORD count = 0;
    while (GetNumberOfConsoleInputEvents(in_, &count) && count > 0) {
      DWORD got = 0;
      if (!ReadConsoleInputW(in_, records, count < 64 ? count : 64, &got) || got == 0) break;
      for (DWORD i = 0; i < got; ++i) take(records[i]);
    }
  }

  void take(const INPUT_RECORD& record) {
    if (record.EventType == KEY_EVENT) {
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      shiftState_ = shiftStateOf(key.dwControlKeyState);
      uint16_t keystroke = keystrokeOf(key);
      for (WORD n = 0; keystroke && n < (key.wRepeatCount ? key.wRepeatCount : 1); ++n)
        if (keys_.size() < keyQueueLimit) keys_.push_back(keystroke);
    } else if (record.EventType == MOUSE_EVENT) {
      const MOUSE_EVENT_RECORD& mouse = record.Event.MouseEvent;
      shiftState_ = shiftStateOf(mouse.dwControlKeyState);
      if (mouse.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) return;
      int column = mouse.dwMousePosition.X - originX_, row = mouse.dwMousePosition.Y - originY_;
      // A window larger than the PC screen must not report cells off it.
      column = column < 0 ? 0 : column >= screenWidth ? screenWidth - 1 : column;
      row = row < 0 ? 0 : row >= screenHeight ? screenHeight - 1 : row;
      mouseX_ = static_cast<uint16_t>(column * 8);
      mouseY_ = static_cast<uint16_t>(row * 8);
      // Left, right and middle are bits 0, 1 and 2, as the mouse driver has them.
      uint16_t now = static_cast<uint16_t>((mouse.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED ? 1 : 0) |
                                           (mouse.dwButtonState & RIGHTMOST_BUTTON_PRESSED ? 2 : 0) |
                                           (mouse.dwButtonState & FROM_LEFT_2ND_BUTTON_PRESSED ? 4 : 0));
      pressedSinceRead_ |= static_cast<uint16_t>(now & ~held_);
      held_ = now;
    }
  }

  HANDLE in_ = INVALID_HANDLE_VALUE, out_ = INVALID_HANDLE_VALUE;
  HANDLE full_ = nullptr;    // the full-screen buffer, made on first use
  HANDLE target_ = nullptr;  // where the full-screen phase draws
  bool tty_ = false;
  bool consoleOut_ = false;
  bool gone_ = false;
  bool fullScreen_ = false;
  bool valid_ = false, paletteValid_ = false;
  int windowColumns_ = 0, windowRows_ = 0, originX_ = 0, originY_ = 0;
  int cursorX_ = -1, cursorY_ = -1, cursorShape_ = -1;
  uint8_t shownPalette_[16] = {};
  CHAR_INFO shown_[screenWidth * screenHeight] = {};
  WORD consoleAttribute_ = plainAttribute;
  std::deque<uint16_t> keys_;
  uint8_t shiftState_ = 0;
  uint16_t mouseX_ = 0, mouseY_ = 0, held_ = 0, pressedSinceRead_ = 0;
  bool lastWasLineFeed_ = false, carriageReturnWaits_ = false;
  uint64_t portsAtLastPoll_ = 0;
};

}  // namespace

WindowsConsoleBackEnd* createWindowsConsoleBackEnd() { return new WindowsConsole(); }
