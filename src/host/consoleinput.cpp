#include "host/consoleinput.h"

#include "host/state.h"
#include "platform/pc.h"

namespace {
constexpr int busyWaitMs = 10;   // longest wait in a key poll while the program also polls a drive
constexpr int idleWaitMs = 100;  // the same while it only waits for the user
constexpr size_t keyLimit = 64;
constexpr int pixelsPerCell = 8;
}  // namespace

uint8_t scanCodeOf(uint8_t ch) {
  static const char* const rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static const char* const shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  static const uint8_t firstScan[] = {2, 16, 30, 43};
  if (ch == ' ') return 57;
  if (ch >= 1 && ch <= 26) ch = static_cast<uint8_t>('a' + ch - 1);  // Ctrl with a letter
  for (int r = 0; r < 4; ++r)
    for (int i = 0; rows[r][i]; ++i)
      if (rows[r][i] == ch || shifted[r][i] == ch) return static_cast<uint8_t>(firstScan[r] + i);
  return 0;
}

void ConsoleInput::addKey(uint16_t keystroke) {
  if (keys_.size() < keyLimit) keys_.push_back(keystroke);
}

uint16_t ConsoleInput::takeKeystroke() {
  if (keys_.empty()) return 0;
  uint16_t k = keys_.front();
  keys_.pop_front();
  return k;
}

void ConsoleInput::mouseAt(int column, int row) {
  // A window larger than the PC screen must not report cells off it.
  column = column < 0 ? 0 : column >= screenWidth ? screenWidth - 1 : column;
  row = row < 0 ? 0 : row >= screenHeight ? screenHeight - 1 : row;
  mouseX_ = static_cast<uint16_t>(column * pixelsPerCell);
  mouseY_ = static_cast<uint16_t>(row * pixelsPerCell);
}

void ConsoleInput::mouseButtons(uint16_t pressed, uint16_t released) {
  held_ = static_cast<uint16_t>((held_ | pressed) & ~released);
  pressedSinceRead_ |= pressed;
}

void ConsoleInput::mouseButtonsDown(uint16_t down) {
  mouseButtons(static_cast<uint16_t>(down & ~held_), static_cast<uint16_t>(held_ & ~down));
}

uint16_t ConsoleInput::takeButtons() {
  // A click that came and went between two polls still counts once.
  uint16_t mask = held_ | pressedSinceRead_;
  pressedSinceRead_ = 0;
  return mask;
}

void ConsoleInput::mousePosition(uint16_t& x, uint16_t& y) const {
  x = mouseX_;
  y = mouseY_;
}

int ConsoleInput::pollWaitMs() {
  uint64_t ports = platform_detail::portAccesses;
  int wait = ports != portsAtLastPoll_ ? busyWaitMs : idleWaitMs;
  portsAtLastPoll_ = ports;
  return wait;
}
