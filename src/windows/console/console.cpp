#include "windows/console/console.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "host/consolescreen.h"
#include "host/vgatext.h"
#include "windows/console/cells.h"
#include "windows/console/keys.h"
#include "windows/text.h"

namespace {

constexpr int stopGraceMs = 1000;  // time the program gets to act on a stop outside a hold
constexpr WORD plainAttribute = 0x07;

// What every way out puts back, reachable from the control handler's thread,
// atexit and the crash filter.
struct ConsoleRestore {
  std::mutex lock;
  HANDLE in = INVALID_HANDLE_VALUE, out = INVALID_HANDLE_VALUE;
  HANDLE full = nullptr;  // the full-screen buffer while it is the active one
  DWORD inMode = 0, outMode = 0;
  bool haveModes = false;
  ConsoleChanges changes;
  WORD attributes = plainAttribute;  // the user's text colours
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

// Each with restore.lock held.
void leaveFullScreenLocked() {
  if (restore.full) {
    SetConsoleActiveScreenBuffer(restore.out);
    restore.full = nullptr;
  }
  // The classic console keeps one colour table for all its buffers, and
  // without a buffer of its own the program's palette went to the user's.
  if (restore.haveColourTable) setColourTable(restore.out, restore.colourTable);
}
const ConsoleUndo undo = {
    leaveFullScreenLocked,
    [] { SetConsoleTextAttribute(restore.out, restore.attributes); },
    [] { SetConsoleMode(restore.in, restore.inMode); },
};

void restoreConsoleNow() {
  std::lock_guard<std::mutex> guard(restore.lock);
  if (!restore.haveModes) return;
  putBack(restore.changes, undo);
  SetConsoleMode(restore.out, restore.outMode);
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

// Colour index i shows colour table entry i, which holds palette register i.
const uint32_t colourIndices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

class WindowsConsole final : public ConsoleCore {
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

  // ---- Screen ---------------------------------------------------------------
  void enterFullScreen() override {
    if (!tty_ || restore.changes.fullScreen) return;
    resetConsoleColour();
    if (!full_) {
      full_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
      if (full_ == INVALID_HANDLE_VALUE) full_ = nullptr;
    }
    // Without a buffer of its own the program draws over the user's window.
    HANDLE target = full_ ? full_ : out_;
    if (full_) fitBufferToWindow();
    {
      std::lock_guard<std::mutex> guard(restore.lock);
      if (full_ && !SetConsoleActiveScreenBuffer(full_)) target = out_;
      else if (full_) restore.full = full_;
      restore.changes.fullScreen = true;
    }
    target_ = target;
    grid_.invalidate();
    palette_.forget();
    flush();
  }

  void leaveFullScreen() override {
    if (!tty_) return;
    std::lock_guard<std::mutex> guard(restore.lock);
    if (restore.changes.fullScreen.exchange(false)) leaveFullScreenLocked();
  }

  void flush() override {
    if (!tty_ || !restore.changes.fullScreen) return;
    // Asked every time: not every console reports a resize as an event.
    querySize();
    uint8_t palette[16];
    ScreenFrame frame = videoFrame(palette);
    frame.blink = false;  // a console cannot blink: bit 7 is a bright background
    if (grid_.same(frame)) return;
    if (palette_.take(palette)) {
      COLORREF table[16];
      for (int i = 0; i < 16; ++i) table[i] = consoleColourOf(palette[i]);
      setColourTable(target_, table);
    }
    ConsoleGrid::Update update = grid_.take(frame, colourIndices);
    drawCells(update);
    placeCursor(update.cursor);
  }

  void teletype(uint8_t ch, uint8_t attribute) override {
    if (!tty_) {
      std::string out;
      if (plainLines_.take(ch, out)) {
        char glyph[4];
        out.append(glyph, static_cast<size_t>(cp437ToUtf8(ch, glyph)));
      }
      writeBytes(out);
      return;
    }
    switch (lineColours_.before(ch, attribute, restore.changes.coloured)) {
      case LineColours::Keep:
        break;
      case LineColours::Plain:
        SetConsoleTextAttribute(out_, restore.attributes);
        break;
      case LineColours::Set:
        SetConsoleTextAttribute(out_, lineColours_.attribute());
        break;
    }
    bool control = ch == '\n' || ch == '\r' || ch == 7 || ch == 8;
    wchar_t wide = static_cast<wchar_t>(control ? ch : cp437ToUnicode(ch));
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
      std::wstring wide = widePath(utf8);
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
      if (restore.changes.inputMode.exchange(false)) SetConsoleMode(in_, restore.inMode);
    }
    std::wstring commandLine;
    const wchar_t* comspec = _wgetenv(L"COMSPEC");
    std::wstring interpreter = comspec && *comspec ? comspec : L"cmd.exe";
    commandLine = L"\"" + interpreter + L"\" /C ";
    for (const char* p = command; *p; ++p)
      commandLine += static_cast<wchar_t>(cp437ToUnicode(static_cast<uint8_t>(*p)));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    int status = -1;
    commandRunning = true;
    if (CreateProcessW(comspec && *comspec ? interpreter.c_str() : nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                       0, nullptr, nullptr, &startup, &process)) {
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
  }

  void hold(bool held) override { stopHeld = held; }
  bool pending() override { return stopPending; }

 private:
  void writeBytes(const std::string& bytes) {
    DWORD written;
    for (size_t at = 0; at < bytes.size(); at += written)
      if (!WriteFile(out_, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written, nullptr) || !written)
        return;
  }

  void resetConsoleColour() {
    if (restore.changes.coloured.exchange(false) && tty_) SetConsoleTextAttribute(out_, restore.attributes);
  }

  void enterInputMode() {
    // No line editing, no echo, no Ctrl+C processing (it is a key, and never
    // stops a flash halfway); mouse and window events; Quick Edit off, so
    // that a click is the program's and not the start of a selection.
    std::lock_guard<std::mutex> guard(restore.lock);
    if (SetConsoleMode(in_, ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT))
      restore.changes.inputMode = true;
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
    grid_.setWindow(columns, rows);
    originX_ = info.srWindow.Left;
    originY_ = info.srWindow.Top;
  }

  void drawCells(const ConsoleGrid::Update& update) {
    int columns = grid_.columns(), rows = grid_.rows();
    int windowColumns = grid_.windowColumns(), windowRows = grid_.windowRows();
    if (update.full) {
      // Blanks in the plain colours outside 80x25, and the line that says
      // why the screen is cut.
      DWORD done;
      DWORD area = static_cast<DWORD>(windowColumns) * static_cast<DWORD>(windowRows);
      COORD origin{static_cast<SHORT>(originX_), static_cast<SHORT>(originY_)};
      FillConsoleOutputCharacterW(target_, L' ', area, origin, &done);
      FillConsoleOutputAttribute(target_, plainAttribute, area, origin, &done);
      if (grid_.tooSmall() && windowRows > 0) {
        std::string note = grid_.sizeNote("console window");
        std::wstring wide(note.begin(), note.end());
        WriteConsoleOutputCharacterW(target_, wide.data(), static_cast<DWORD>(wide.size()),
                                     COORD{static_cast<SHORT>(originX_), static_cast<SHORT>(originY_ + windowRows - 1)},
                                     &done);
      }
    }
    if (update.firstRow < 0 || columns <= 0 || rows <= 0) return;
    CHAR_INFO cells[screenWidth * screenHeight];
    for (int y = update.firstRow; y <= update.lastRow; ++y)
      for (int x = 0; x < columns; ++x) cells[y * screenWidth + x] = consoleCell(grid_.cell(x, y));
    SMALL_RECT region{static_cast<SHORT>(originX_), static_cast<SHORT>(originY_ + update.firstRow),
                      static_cast<SHORT>(originX_ + columns - 1), static_cast<SHORT>(originY_ + update.lastRow)};
    WriteConsoleOutputW(target_, cells, COORD{screenWidth, screenHeight}, COORD{0, static_cast<SHORT>(update.firstRow)},
                        &region);
  }

  void placeCursor(const CursorChange& cursor) {
    if (cursor.moved)
      SetConsoleCursorPosition(target_,
                               COORD{static_cast<SHORT>(originX_ + cursor.x), static_cast<SHORT>(originY_ + cursor.y)});
    if (cursor.reshaped || cursor.toggled) {
      // A block fills the cell; the underline is the PC's two scan lines of 16.
      CONSOLE_CURSOR_INFO info{static_cast<DWORD>(cursor.shape == 1 ? 100 : 13), cursor.visible ? TRUE : FALSE};
      SetConsoleCursorInfo(target_, &info);
    }
  }

  // Reads the console's events, waiting at most timeoutMs for the first.
  void readInput(int timeoutMs) override {
    if (!tty_) return;
    for (; controlCKeys > 0; --controlCKeys) input_.addKey(controlCKeystroke);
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
      input_.setShiftState(shiftStateOf(key.dwControlKeyState));
      uint16_t keystroke = keystrokeOf(key);
      for (WORD n = 0; keystroke && n < (key.wRepeatCount ? key.wRepeatCount : 1); ++n) input_.addKey(keystroke);
    } else if (record.EventType == MOUSE_EVENT) {
      const MOUSE_EVENT_RECORD& mouse = record.Event.MouseEvent;
      input_.setShiftState(shiftStateOf(mouse.dwControlKeyState));
      if (mouse.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) return;
      input_.mouseAt(mouse.dwMousePosition.X - originX_, mouse.dwMousePosition.Y - originY_);
      // Left, right and middle are bits 0, 1 and 2, as the mouse driver has them.
      input_.mouseButtonsDown(static_cast<uint16_t>((mouse.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED ? 1 : 0) |
                                                    (mouse.dwButtonState & RIGHTMOST_BUTTON_PRESSED ? 2 : 0) |
                                                    (mouse.dwButtonState & FROM_LEFT_2ND_BUTTON_PRESSED ? 4 : 0)));
    }
  }

  HANDLE in_ = INVALID_HANDLE_VALUE, out_ = INVALID_HANDLE_VALUE;
  HANDLE full_ = nullptr;    // the full-screen buffer, made on first use
  HANDLE target_ = nullptr;  // where the full-screen phase draws
  bool tty_ = false;
  bool consoleOut_ = false;
  bool gone_ = false;
  int originX_ = 0, originY_ = 0;
  ConsoleGrid grid_;
  ShownPalette palette_;
  LineColours lineColours_;
  PlainLines plainLines_{"\r\n"};
};

}  // namespace

ConsoleCore* createWindowsConsoleBackEnd() { return new WindowsConsole(); }
