#include "support/testplatform.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

// ---- Mouse ------------------------------------------------------------------
uint16_t ScriptedMouse::buttons() {
  ++buttonReads;
  uint16_t held = buttonMask;
  // The mask was saved first, so the read that ends the countdown still sees the button: with a
  // count of 3, three reads return it and the fourth returns 0. A count of -1 never gets here,
  // which keeps the button held.
  if (pressReadsLeft > 0 && --pressReadsLeft == 0) buttonMask = 0;
  return held;
}

// ---- Keyboard script --------------------------------------------------------
uint16_t ScriptedKeyboard::keystrokeFor(uint16_t keyCode) {
  // For example 0x0D00 (Enter) becomes 0x000D, and 72 (Up) becomes 0x4800.
  if (keyCode & 0xFF00) return uint16_t(keyCode >> 8);  // ordinary: character only
  return uint16_t(keyCode << 8);                        // extended: scan code, character 0
}

ScriptedKeyboard& ScriptedKeyboard::press(uint16_t keyCode) {
  Step s(Kind::Key);
  s.keystroke = keystrokeFor(keyCode);
  steps.push_back(std::move(s));
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::type(const std::string& text) {
  // The cast to uint8_t keeps a character above 0x7F from being sign-extended before the shift.
  for (char c : text) press(c == '\n' ? uint16_t(0x0D00) : uint16_t(uint8_t(c) << 8));
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::pressAt(uint16_t keyCode, uint32_t atMs) {
  press(keyCode);
  steps.back().notBefore = atMs;
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::pressAfter(uint16_t keyCode, uint32_t waitMs) {
  press(keyCode);
  steps.back().afterWait = waitMs;
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::call(std::function<void()> fn) {
  Step s(Kind::Call);
  s.fn = std::move(fn);
  steps.push_back(std::move(s));
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::pause(uint32_t waitMs) {
  Step s(Kind::Pause);
  s.afterWait = waitMs;
  steps.push_back(std::move(s));
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::click(int x, int y, uint16_t mask, int holdReads) {
  Step s(Kind::Click);
  s.x = x;
  s.y = y;
  s.mask = mask;
  // At least one read is needed: with 0 the countdown in buttons() would never start and the
  // button would never be released.
  s.reads = holdReads < 1 ? 1 : holdReads;
  steps.push_back(std::move(s));
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::moveMouse(int x, int y) {
  Step s(Kind::Move);
  s.x = x;
  s.y = y;
  steps.push_back(std::move(s));
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::altHeld(int holdReads) {
  Step s(Kind::Alt);
  s.reads = holdReads < 1 ? 1 : holdReads;
  steps.push_back(std::move(s));
  return *this;
}

void ScriptedKeyboard::finishStep() {
  // This destroys the step at the head, so callers copy what they still need from it beforehand.
  steps.pop_front();
  lastStepDoneMs = clock.peekMs();
}

bool ScriptedKeyboard::advanceScript() {
  // Steps that are done at once let the loop go on to the next one in the same poll. A key step
  // stays in the queue: true only means that it is due.
  while (!steps.empty()) {
    Step& s = steps.front();
    uint32_t now = clock.peekMs();
    switch (s.kind) {
      case Kind::Key:
        // Both conditions must hold. A pressAfter of 500 ms behind a step that ended at 2000 is
        // offered from 2500 on.
        return now >= s.notBefore && now - lastStepDoneMs >= s.afterWait;
      case Kind::Call: {
        // Popped first, so that the callback may append steps or throw.
        std::function<void()> fn = std::move(s.fn);
        finishStep();
        fn();
        break;
      }
      case Kind::Pause:
        if (now - lastStepDoneMs < s.afterWait) return false;
        finishStep();
        break;
      case Kind::Move:
        mouse.moveToCell(s.x, s.y);
        mouse.buttonMask = 0;
        mouse.pressReadsLeft = -1;
        finishStep();
        break;
      case Kind::Click:
        // The first visit presses the button and later ones wait until buttons() has cleared the
        // mask, so the following step cannot overtake the click.
        if (!s.started) {
          s.started = true;
          mouse.moveToCell(s.x, s.y);
          mouse.buttonMask = s.mask;
          mouse.pressReadsLeft = s.reads;
          return false;
        }
        if (mouse.buttonMask != 0) return false;
        finishStep();
        break;
      case Kind::Alt:
        if (!s.started) {
          s.started = true;
          altReadsLeft = s.reads;
          return false;
        }
        if (altReadsLeft > 0) return false;
        finishStep();
        break;
    }
  }
  return false;
}

bool ScriptedKeyboard::keyWaiting() {
  // Time moves before the script is looked at, so a program that does nothing but poll still
  // reaches each due time.
  clock.advance(1);
  if (advanceScript()) return true;
  // Key and pause steps never set started, so a scripted wait longer than the limit is not cut
  // short.
  bool idle = clock.peekMs() - lastStepDoneMs >= exhaustAfterMs;
  if (idle && steps.empty()) throw KeysExhausted{};
  // A click or Alt step that the program never reads would wait forever too.
  if (idle && steps.front().started) throw KeysExhausted{};
  return false;
}

uint16_t ScriptedKeyboard::takeKeystroke() {
  // Runs the steps ahead of the key too, so a read without a preceding poll works. It returns 0
  // when no key is due.
  if (!advanceScript()) return 0;
  uint16_t keystroke = steps.front().keystroke;
  finishStep();
  ++keysTaken;
  return keystroke;
}

uint8_t ScriptedKeyboard::shiftState() {
  uint8_t state = shiftBits;
  // altHeld(3) shows Alt to three reads; the next script advance then finds the count at 0 and
  // ends the step.
  if (altReadsLeft > 0) {
    state |= 0x08;
    --altReadsLeft;
  }
  return state;
}

// ---- Display ----------------------------------------------------------------
int CaptureDisplay::run(const char* command) {
  // Recorded before the callback runs, so the command is kept even if the callback throws.
  commands.emplace_back(command);
  return onCommand ? onCommand(commands.back()) : 0;
}

std::vector<std::string> CaptureDisplay::teletypeLines() const {
  std::vector<std::string> lines;
  std::string line;
  for (char c : teletypeText) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// ---- Screen memory ----------------------------------------------------------
static const uint8_t* cell(int x, int y) { return hostVideoMemory() + ((y - 1) * screenWidth + (x - 1)) * 2; }

char screenChar(int x, int y) { return char(cell(x, y)[0]); }
uint8_t screenAttr(int x, int y) { return cell(x, y)[1]; }

std::string screenText(int x, int y, int len) {
  std::string text;
  // Stops at the right edge: 10 characters from column 78 give only 3.
  for (int i = 0; i < len && x + i <= screenWidth; ++i) text.push_back(screenChar(x + i, y));
  return text;
}

std::string screenRow(int y) { return screenText(1, y, screenWidth); }

std::string screenDump() {
  std::string all;
  for (int y = 1; y <= screenHeight; ++y) {
    all += screenRow(y);
    if (y < screenHeight) all += '\n';
  }
  return all;
}

// ---- A temporary folder -----------------------------------------------------
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "meridox-test-XXXXXX").string();
  // mkdtemp writes the final name into pattern itself, so dir is set only afterwards.
  if (!mkdtemp(pattern.data())) std::abort();
  dir = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, which matters in a destructor.
  std::filesystem::remove_all(dir, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) {
  std::filesystem::path p = dir / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return p.string();
}

std::string TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) {
  return write(name, std::string(bytes.begin(), bytes.end()));
}

std::string TempDir::mkdir(const std::string& name) {
  std::filesystem::path p = dir / name;
  std::filesystem::create_directories(p);
  return p.string();
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- The whole stand-in PC ----------------------------------------------------
static void throwOnExit(uint8_t status) { throw ProgramExit{status}; }

TestPlatform::TestPlatform() = default;

TestPlatform::~TestPlatform() {
  // If another machine has been installed since, it and its exit handler are left alone.
  if (installedMachine() == &machine) {
    installMachine(nullptr);
    setExitHandler(nullptr);
  }
}

void TestPlatform::install(PortIo* ports) {
  // The machine keeps pointers to members of this object, with the one display in five roles, so
  // it must not outlive the object while installed.
  machine.ports = ports;
  machine.clock = &clock;
  machine.keyboard = &keys;
  machine.mouse = withMouse ? &mouse : nullptr;
  machine.screen = &display;
  machine.standardOutput = &display;
  machine.tty = &display;
  machine.commandRunner = &display;
  machine.exitHook = &display;
  machine.stopRequests = &stops;
  installMachine(&machine);
  setExitHandler(throwOnExit);
}
