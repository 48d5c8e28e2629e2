// Terminal input bytes to BIOS keystrokes and mouse-driver events. Pure: it
// knows nothing of file descriptors or time; the caller says when a pending
// Esc has waited long enough to count as the Esc key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/consoleinput.h"

struct InputEvent {
  enum Kind { Keystroke, Mouse } kind;
  uint16_t keystroke;  // scan << 8 | character; character 0 for extended keys
  int column, row;     // mouse: the cell, 0-based, as the terminal reports it
  uint16_t pressed;    // mouse: button mask that went down with this report
  uint16_t released;   // mouse: button mask that went up
};

class InputDecoder {
 public:
  InputDecoder();
  // A key sequence the terminal sends (from terminfo); it wins over the
  // built-in xterm forms.
  void addKeySequence(const std::string& bytes, uint8_t scan);
  void feed(const uint8_t* bytes, size_t count);
  // Next complete event. With escTimedOut, an Esc (or an unfinished sequence)
  // that has waited long enough is taken as it stands.
  bool next(InputEvent& event, bool escTimedOut);
  // Bytes are waiting that do not make an event yet (a lone Esc, say).
  bool hasPending() const { return !buffer_.empty(); }

 private:
  enum Result { Done, NeedMore, Skip };
  Result decodeEscape(InputEvent& event, size_t& used, bool timedOut);
  Result decodeSgrMouse(InputEvent& event, size_t& used);
  Result decodeX10Mouse(InputEvent& event, size_t& used);
  Result decodeCsi(InputEvent& event, size_t& used);
  Result decodeTable(InputEvent& event, size_t& used);
  static void mouseEvent(InputEvent& event, int button, bool press, bool release, int column, int row);
  bool decodeUtf8(InputEvent& event, size_t& used, bool timedOut);

  std::vector<uint8_t> buffer_;
  std::vector<std::pair<std::string, uint8_t>> table_;
};
