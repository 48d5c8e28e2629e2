// A stand-in PC for tests: virtual clock, scripted keyboard and mouse, a
// display that records what the program sends to the real terminal, and
// helpers to read screen memory.
//
// Typical use:
//
//   TestPlatform pc;                 // everything at power-on values
//   ide::IdeBus bus;                 // or any PortIo*, or nullptr (ports read 0xFF)
//   pc.install(&bus);                // installs pc.machine; resets the platform
//   pc.keys.type("abc");             // three ordinary keys
//   pc.keys.press(keyEnter);         // a KeyCode (0x0D00) or an extended key (72 = Up)
//   pc.keys.call([&] { EXPECT_EQ(screenRow(1).substr(0, 5), "  Fil"); });
//   pc.keys.click(10, 1);            // left click on cell (10, 1)
//   pc.keys.press(keyEsc);
//   try { runProgram(); } catch (const ProgramExit& e) { EXPECT_EQ(e.status, 1); }
//   catch (const KeysExhausted&) { /* the program waited after the script ended */ }
//
// Time: the program reads clockMs() from VirtualClock, which advances 1 ms per
// read, and every keyWaiting() poll advances it 1 ms too, so waits in polling
// loops end after a few thousand iterations instead of real seconds.
//
// The script: steps run in order as the program polls the keyboard
// (biosKeyWaiting / readKey). A key step is offered once its conditions hold
// and is consumed when the program takes it. A callback step runs as soon as
// the queue reaches it. A click or Alt step is in effect while it is at the
// head of the queue and ends after the program has read the mouse buttons
// (resp. the shift state) a number of times. When the queue is empty and
// 120 s of virtual time have gone by since the last step finished,
// keyWaiting() throws KeysExhausted; so does a click or Alt step that the
// program has not read for 120 s (for example a click without a mouse driver).
//
// The destructor of TestPlatform uninstalls its machine when still installed.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/hostview.h"
#include "host/ide/virtualclock.h"
#include "host/machine.h"
#include "platform/pc.h"
#include "platform/textwindow.h"  // conWhereY, conAttr
#include "platform/video.h"       // palette, blink and cursor as set

// Thrown by the exit handler that TestPlatform::install sets: dosExit(status).
struct ProgramExit {
  int status;
};

// Thrown by ScriptedKeyboard::keyWaiting() when the script has run out and
// the program keeps waiting (120 s of virtual time after the last step).
struct KeysExhausted {};

// ---- Clock ------------------------------------------------------------------
using ide::VirtualClock;

// ---- Mouse ------------------------------------------------------------------
class ScriptedMouse : public MouseDriver {
 public:
  bool installed() override { return isInstalled; }
  // Each read counts down an active click (see ScriptedKeyboard::click).
  uint16_t buttons() override;
  void position(uint16_t& x, uint16_t& y) override {
    x = pixelX;
    y = pixelY;
  }
  void show(bool on) override {
    shown = on;
    ++showCalls;
  }

  // Puts the pointer on the top-left pixel of cell (x, y), 1-based.
  void moveToCell(int x, int y) {
    pixelX = uint16_t((x - 1) * 8);
    pixelY = uint16_t((y - 1) * 8);
  }
  // Buttons held from now on, until changed (no countdown).
  void hold(uint16_t mask) {
    buttonMask = mask;
    pressReadsLeft = -1;
  }

  bool isInstalled = true;
  uint16_t buttonMask = 0;  // current buttons: bit 0 left, 1 right, 2 middle
  uint16_t pixelX = 0, pixelY = 0;
  bool shown = false;
  int showCalls = 0;
  int buttonReads = 0;  // how many times the program read the buttons
  // >0: the buttons are released after this many more reads; -1: held.
  int pressReadsLeft = -1;
};

// ---- Keyboard script --------------------------------------------------------
class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard(VirtualClock& clock, ScriptedMouse& mouse) : clock(clock), mouse(mouse) {}

  bool keyWaiting() override;
  uint16_t takeKeystroke() override;
  // Alt (8) while an Alt step is at the head of the queue, plus shiftBits.
  uint8_t shiftState() override;

  // BIOS keystroke for a KeyCode: ordinary key c*256 -> character c (scan 0);
  // extended key k -> character 0, scan k.
  static uint16_t keystrokeFor(uint16_t keyCode);

  // A key, offered at once.
  ScriptedKeyboard& press(uint16_t keyCode);
  // Each character as an ordinary key; '\n' becomes Enter.
  ScriptedKeyboard& type(const std::string& text);
  // A key offered only from virtual time atMs on.
  ScriptedKeyboard& pressAt(uint16_t keyCode, uint32_t atMs);
  // A key offered only after waitMs of virtual time since the previous step finished.
  ScriptedKeyboard& pressAfter(uint16_t keyCode, uint32_t waitMs);
  // Runs fn when the queue reaches this step (for example to check the screen).
  ScriptedKeyboard& call(std::function<void()> fn);
  // Waits waitMs of virtual time (since the previous step) before the next step.
  ScriptedKeyboard& pause(uint32_t waitMs);
  // Pointer to cell (x, y) and buttons down; released after the program has
  // read the buttons holdReads times; the next step comes after the release.
  ScriptedKeyboard& click(int x, int y, uint16_t mask = 1, int holdReads = 3);
  // Pointer to cell (x, y), no buttons.
  ScriptedKeyboard& moveMouse(int x, int y);
  // Alt held until the program has read the shift state holdReads times.
  ScriptedKeyboard& altHeld(int holdReads = 3);

  bool empty() const { return steps.empty(); }
  size_t pending() const { return steps.size(); }
  void clear() { steps.clear(); }

  uint8_t shiftBits = 0;  // further shift-state bits the test holds
  int keysTaken = 0;
  // Virtual time after which an empty script ends the run.
  uint32_t exhaustAfterMs = 120000;

 private:
  enum class Kind { Key, Call, Pause, Click, Move, Alt };
  struct Step {
    explicit Step(Kind k) : kind(k) {}
    Kind kind;
    uint16_t keystroke = 0;
    uint32_t notBefore = 0;  // absolute virtual time
    uint32_t afterWait = 0;  // relative to the previous step's end
    std::function<void()> fn;
    int x = 0, y = 0;
    uint16_t mask = 0;
    int reads = 0;
    bool started = false;
  };
  // Runs callbacks, starts and finishes clicks, pauses and Alt steps; true
  // when a key step at the head is ready to be taken.
  bool advanceScript();
  void finishStep();

  VirtualClock& clock;
  ScriptedMouse& mouse;
  std::deque<Step> steps;
  uint32_t lastStepDoneMs = 0;
  int altReadsLeft = 0;
};

// ---- Display ----------------------------------------------------------------
// The screen, standard output, tty detection, command runner and exit hook
// of a terminal, recorded.
class CaptureDisplay : public Screen,
                       public StandardOutput,
                       public TtyDetection,
                       public CommandRunner,
                       public ExitHook {
 public:
  void enterFullScreen() override {
    fullScreen = true;
    ++enterCount;
  }
  void leaveFullScreen() override {
    fullScreen = false;
    ++leaveCount;
  }
  void flush() override { ++flushCount; }
  void teletype(uint8_t ch, uint8_t attribute) override {
    teletypeText.push_back(char(ch));
    teletypeAttrs.push_back(attribute);
  }
  void write(const char* text) override { stdoutText += text; }
  void beep() override { ++beeps; }
  bool interactive() override { return isInteractive; }
  int run(const char* command) override;
  void shutdown() override { ++shutdownCount; }

  // The teletype text as lines: split at '\n', '\r' dropped; a last
  // unterminated line is included when not empty.
  std::vector<std::string> teletypeLines() const;

  std::string teletypeText;            // every byte the console services wrote in the console phase
  std::vector<uint8_t> teletypeAttrs;  // the attribute of each of those bytes
  std::string stdoutText;
  int beeps = 0;
  bool fullScreen = false;
  int enterCount = 0, leaveCount = 0, flushCount = 0, shutdownCount = 0;
  bool isInteractive = true;
  std::vector<std::string> commands;  // command lines run, in order
  // Answers runCommand; returns 0 when not set.
  std::function<int(const std::string&)> onCommand;
};

// ---- Stop requests ----------------------------------------------------------
// Thrown by TestStops::request() outside a hold: the process would end at
// once, as a signal ends it.
struct StoppedAtOnce {};

class TestStops : public StopRequests {
 public:
  void hold(bool on) override { held = on; }
  bool pending() override { return waiting; }
  // A stop request (a signal): waits while held, else ends the run at once.
  void request() {
    ++requests;
    if (!held) throw StoppedAtOnce{};
    waiting = true;
  }

  bool held = false;
  bool waiting = false;
  int requests = 0;
};

// ---- Screen memory ----------------------------------------------------------
char screenChar(int x, int y);  // 1-based cell
uint8_t screenAttr(int x, int y);
std::string screenRow(int y);                   // the 80 characters of row y
std::string screenText(int x, int y, int len);  // len characters from (x, y) on one row
// All 25 rows joined with '\n' (handy in failure messages).
std::string screenDump();

// ---- A temporary folder -----------------------------------------------------
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return dir; }
  std::string str() const { return dir.string(); }
  // Writes a file (creating parent folders) and returns its full path.
  std::string write(const std::string& name, const std::string& bytes);
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes);
  std::string mkdir(const std::string& name);

 private:
  std::filesystem::path dir;
};
// The whole file as bytes; "" when it cannot be read.
std::string readText(const std::string& path);

// ---- The whole stand-in PC ----------------------------------------------------
struct TestPlatform {
  VirtualClock clock;
  ScriptedMouse mouse;
  ScriptedKeyboard keys{clock, mouse};
  CaptureDisplay display;
  TestStops stops;
  Machine machine;
  bool withMouse = true;  // false: the machine has no mouse driver

  TestPlatform();
  ~TestPlatform();
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  // Fills machine (ports, clock, keys, mouse, display, stops; xms, conventionalKB
  // and dosDirectory as the test set them), installs it and sets an exit
  // handler that throws ProgramExit.
  void install(PortIo* ports = nullptr);
};
