/*
 * Asks terminfo for the control strings, colour count and key sequences of the terminal on a
 * descriptor, and hands them back by value. What the entry lacks keeps its default in the result,
 * so a terminal without an entry yields the defaults alone.
 */
#include "platform/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

#include "platform/terminal/decoder.h"

namespace {

// tigetstr gives -1 cast to a pointer for a name that is no string capability, and null for an
// absent one.
bool present(const char* s) { return s && s != reinterpret_cast<const char*>(-1) && *s; }

void take(std::string& into, const char* capName) {
  const char* s = tigetstr(const_cast<char*>(capName));
  if (present(s)) into = s;
}

}  // namespace

TerminalStrings loadTerminalStrings(int fd) {
  TerminalStrings strings;
  int error = 0;
  // With an error pointer given, setupterm returns on failure instead of ending the process.
  if (setupterm(nullptr, fd, &error) != OK) return strings;
  take(strings.enterAltScreen, "smcup");
  take(strings.leaveAltScreen, "rmcup");
  take(strings.cursorHide, "civis");
  take(strings.cursorNormal, "cnorm");
  take(strings.clearScreen, "clear");
  int colours = tigetnum(const_cast<char*>("colors"));
  if (colours > 0) strings.colours = colours;

  static const struct {
    const char* cap;
    uint8_t scan;
  } keyCaps[] = {
      {"kcuu1", scanUp},      {"kcud1", scanDown},    {"kcub1", scanLeft},    {"kcuf1", scanRight},
      {"khome", scanHome},    {"kend", scanEnd},      {"kpp", scanPgUp},      {"knp", scanPgDn},
      {"kdch1", scanDelete},  {"kich1", scanInsert},  {"kf1", scanF1},        {"kf2", scanF1 + 1},
      {"kf3", scanF1 + 2},    {"kf4", scanF1 + 3},    {"kf5", scanF1 + 4},    {"kf6", scanF1 + 5},
      {"kf7", scanF1 + 6},    {"kf8", scanF1 + 7},    {"kf9", scanF1 + 8},    {"kf10", scanF10},
  };
  for (const auto& k : keyCaps) {
    const char* s = tigetstr(const_cast<char*>(k.cap));
    if (present(s)) strings.keys.emplace_back(s, k.scan);
  }
  del_curterm(cur_term);
  return strings;
}
