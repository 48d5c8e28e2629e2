#include "posix/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>

#include "posix/terminal/decoder.h"

namespace {

bool present(const char* s) { return s && s != reinterpret_cast<const char*>(-1) && *s; }

void take(std::string& into, const char* capName) {
  const char* s = tigetstr(const_cast<char*>(capName));
  if (!present(s)) return;
  // Padding ("$<50>", a delay for old hardware) is not sent as text.
  into = s;
  for (size_t at; (at = into.find("$<")) != std::string::npos;) {
    size_t end = into.find('>', at);
    if (end == std::string::npos) break;
    into.erase(at, end - at + 1);
  }
}

}  // namespace

TerminalStrings loadTerminalStrings(int fd) {
  TerminalStrings strings;
  const char* term = std::getenv("TERM");
  if (!term || !*term) {
    strings.addressable = false;
    return strings;
  }
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return strings;
  strings.addressable = present(tigetstr(const_cast<char*>("cup")));
  take(strings.enterAltScreen, "smcup");
  take(strings.leaveAltScreen, "rmcup");
  take(strings.cursorHide, "civis");
  take(strings.cursorNormal, "cnorm");
  take(strings.clearScreen, "clear");
  // A terminal that lists no line-drawing set has none.
  strings.lineDrawing.clear();
  strings.enterLineDrawing.clear();
  strings.leaveLineDrawing.clear();
  take(strings.lineDrawing, "acsc");
  take(strings.enterLineDrawing, "smacs");
  take(strings.leaveLineDrawing, "rmacs");
  int colours = tigetnum(const_cast<char*>("colors"));
  strings.colours = colours > 0 ? colours : 0;  // absent: a monochrome terminal (vt100)

  static const struct {
    const char* cap;
    uint8_t scan;
  } keyCaps[] = {
      {"kcuu1", scanUp},   {"kcud1", scanDown}, {"kcub1", scanLeft}, {"kcuf1", scanRight},  {"khome", scanHome},
      {"kend", scanEnd},   {"kpp", scanPgUp},   {"knp", scanPgDn},   {"kdch1", scanDelete}, {"kich1", scanInsert},
      {"kf1", scanF1},     {"kf2", scanF1 + 1}, {"kf3", scanF1 + 2}, {"kf4", scanF1 + 3},   {"kf5", scanF1 + 4},
      {"kf6", scanF1 + 5}, {"kf7", scanF1 + 6}, {"kf8", scanF1 + 7}, {"kf9", scanF1 + 8},   {"kf10", scanF10},
  };
  for (const auto& k : keyCaps) {
    const char* s = tigetstr(const_cast<char*>(k.cap));
    if (present(s)) strings.keys.emplace_back(s, k.scan);
  }
  del_curterm(cur_term);
  return strings;
}
