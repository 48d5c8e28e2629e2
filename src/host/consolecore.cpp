/*
 * Holds the console logic that needs no system calls of its own: undoing marked changes, choosing
 * colour changes, filtering plain text and answering key and mouse polls. The polls call readInput
 * to fill input_ and then take their answer from it.
 */
#include "host/consolecore.h"

#include <string>

void putBack(ConsoleChanges& changes, const ConsoleUndo& undo) {
  // exchange reads and clears the mark in one step, so two ways out at once cannot both undo the
  // same change.
  if (changes.fullScreen.exchange(false)) undo.leaveFullScreen();
  if (changes.coloured.exchange(false)) undo.resetColours();
  if (changes.inputMode.exchange(false)) undo.restoreInputMode();
}

LineColours::Change LineColours::before(uint8_t ch, uint8_t attribute, std::atomic<bool>& coloured) {
  if (ch == '\n') return coloured.exchange(false) ? Plain : Keep;
  if (ch == '\r' || ch == 7 || ch == 8) return Keep;
  if (attribute == 0x07) return coloured.exchange(false) ? Plain : Keep;
  uint8_t wanted = attribute & 0x7F;
  // attribute_ counts only while coloured is set; once the colours are taken off, even the same
  // attribute is set again.
  if (coloured && wanted == attribute_) return Keep;
  attribute_ = wanted;
  coloured = true;
  return Set;
}

bool PlainLines::take(uint8_t ch, std::string& out) {
  if (ch == '\r') {
    // The return is held until the next character: "\r\n" drops it, "a\rb" writes it before b.
    carriageReturnWaits_ = !lastWasLineFeed_;
    return false;
  }
  if (carriageReturnWaits_ && ch != '\n') out += '\r';
  carriageReturnWaits_ = false;
  lastWasLineFeed_ = ch == '\n';
  if (ch == '\n') out += lineEnd_;
  return ch != '\n' && ch != 7 && ch != 8;
}

void ConsoleCore::attach(Machine& machine) {
  machine.screen = screen();
  machine.standardOutput = standardOutput();
  machine.tty = tty();
  machine.commandRunner = commandRunner();
  machine.exitHook = exitHook();
  machine.stopRequests = stopRequests();
  machine.keyboard = keyboard();
  machine.mouse = mouse();
}

bool ConsoleCore::keyWaiting() {
  if (!interactive()) return false;
  if (input_.keyWaiting()) return true;
  flush();
  readInput(input_.pollWaitMs());
  return input_.keyWaiting();
}

uint16_t ConsoleCore::buttons() {
  readInput(0);
  return input_.takeButtons();
}

void ConsoleCore::position(uint16_t& x, uint16_t& y) {
  readInput(0);
  input_.mousePosition(x, y);
}
