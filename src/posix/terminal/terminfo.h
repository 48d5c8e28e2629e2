// What terminfo says about the terminal named by TERM, with xterm's strings
// where it says nothing. Kept apart: <term.h> defines macros that clash with
// ordinary names.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TerminalStrings {
  std::string enterAltScreen = "\x1b[?1049h";  // smcup
  std::string leaveAltScreen = "\x1b[?1049l";  // rmcup
  std::string cursorHide = "\x1b[?25l";        // civis
  std::string cursorNormal = "\x1b[?25h";      // cnorm
  std::string clearScreen = "\x1b[H\x1b[2J";   // clear
  // The line-drawing set: acsc pairs VT100 names with this terminal's bytes;
  // empty where terminfo has none of them.
  std::string lineDrawing = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";  // acsc
  std::string enterLineDrawing = "\x1b(0";                                           // smacs
  std::string leaveLineDrawing = "\x1b(B";                                           // rmacs
  int colours = 8;
  // False for TERM unset or a terminal without cursor addressing (dumb): no
  // full-screen menus there. An unknown TERM keeps xterm's strings.
  bool addressable = true;
  // Key strings terminfo lists, with their BIOS scan codes.
  std::vector<std::pair<std::string, uint8_t>> keys;
};

TerminalStrings loadTerminalStrings(int fd);
