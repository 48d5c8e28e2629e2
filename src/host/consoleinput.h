// Keys and the mouse as any console gives them to the PC: the BIOS
// keystrokes of the keys that have no character of their own, the US
// keyboard's scan codes, and the state between the console's reports and the
// program's polls (the keys waiting, the mouse's cell and buttons).
#pragma once
#include <cstdint>
#include <deque>

// Scan codes of the extended keys.
enum : uint8_t {
  scanF1 = 59,
  scanF10 = 68,
  scanHome = 71,
  scanUp = 72,
  scanPgUp = 73,
  scanLeft = 75,
  scanRight = 77,
  scanEnd = 79,
  scanDown = 80,
  scanPgDn = 81,
  scanInsert = 82,
  scanDelete = 83,
};

// BIOS keystrokes: (scan code << 8) | character, character 0 for extended keys.
constexpr uint16_t escKeystroke = 0x011B;
constexpr uint16_t enterKeystroke = 0x1C0D;
constexpr uint16_t tabKeystroke = 0x0F09;
constexpr uint16_t backspaceKeystroke = 0x0E08;
constexpr uint16_t shiftTabKeystroke = 0x0F00;
inline uint16_t extendedKeystroke(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

// US keyboard scan code of a printable character, or of Ctrl with a letter
// (1 to 26); 0 when none.
uint8_t scanCodeOf(uint8_t ch);

class ConsoleInput {
 public:
  // A keystroke the console reported; past 64 waiting, keys are dropped.
  void addKey(uint16_t keystroke);
  bool keyWaiting() const { return !keys_.empty(); }
  uint16_t takeKeystroke();  // 0 when none waits

  // The pointer over a cell of the window (0-based), held to the PC's screen.
  void mouseAt(int column, int row);
  // Buttons (bit 0 left, 1 right, 2 middle) that went down and up, as a
  // terminal reports them; or those down now, as a console reports them.
  void mouseButtons(uint16_t pressed, uint16_t released);
  void mouseButtonsDown(uint16_t down);
  // The buttons down, with any that went down and up since the last read.
  uint16_t takeButtons();
  // In pixels, 8 per cell, as the mouse driver gives it.
  void mousePosition(uint16_t& x, uint16_t& y) const;

  void setShiftState(uint8_t state) { shiftState_ = state; }
  uint8_t shiftState() const { return shiftState_; }

  // How long a key poll may wait for input: briefly while the program also
  // polls a drive (ports touched since the last poll), longer while it only
  // waits for the user. Input ends the wait at once either way.
  int pollWaitMs();

 private:
  std::deque<uint16_t> keys_;
  uint16_t mouseX_ = 0, mouseY_ = 0, held_ = 0, pressedSinceRead_ = 0;
  uint8_t shiftState_ = 0;
  uint64_t portsAtLastPoll_ = 0;
};
