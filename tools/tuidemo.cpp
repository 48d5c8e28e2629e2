// A small screen built with the window toolkit on the real terminal: a main
// window, a menu bar with an open pull-down, a dialog with a shadow and a
// button. Left and Right move the highlight between the titles; Esc quits.
#include <cstdio>
#include <cstring>

#include "host/clock.h"
#include "host/machine.h"
#include "platform/pc.h"
#include "posix/terminal/terminal.h"
#include "screens/mainscreen.h"
#include "tui/console.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

void setText(char* field, size_t size, const char* text) {
  std::strncpy(field, text, size - 1);
  field[size - 1] = '\0';
}

}  // namespace

int main() {
  TerminalBackEnd* terminal = createTerminalBackEnd();
  RealClock clock;
  Machine machine;
  machine.clock = &clock;
  terminal->attach(machine);
  installMachine(&machine);
  if (!displayInteractive()) {
    dosWriteStdout("tuidemo needs a terminal on stdin and stdout\n");
    dosExit(1);
  }

  displayEnterFullScreen();
  loadPalette(programPalette);
  setBlinkMode(0);
  setCursorShape(0);
  resetMouse();

  selectFullScreen();
  conSetAttr(0x07);
  conClear();

  Window mainWin{};
  setWindow(mainWin, 1, 1, 79, 24, 0x00, 0xF0, 0x19, 0x19, "MERIDOX terminal demo");
  openWindow(mainWin);
  conClear();

  selectFullScreen();
  Window box{};
  setWindow(box, 34, 10, 72, 18, 0x21, 0xF3, 0x3B, 0x3F, " Terminal back end ");
  openWindow(box);
  conClear();
  conGotoXY(3, 2);
  conPutString("Left/Right move the menu highlight");
  conGotoXY(3, 3);
  conPutString("Esc quits");
  Button ok{};
  ok.x = 14;
  ok.y = 5;
  ok.attr = 0xF0;
  ok.state = 1;
  setText(ok.label, sizeof ok.label, "  &OK  ");
  drawButton(ok);

  selectWindow(mainWin);
  // The program's own menus.
  setMenuRecords();
  MenuBar& bar = menuBar;
  bar.state = 2;
  int titles = drawMenuBar(bar);
  openPullDown(*pullDownOf(bar.selected));

  for (;;) {
    KeyCode key = readKey();
    if (key == keyNone) continue;  // readKey's wait sleeps on the terminal
    if (key == keyEsc) break;
    if (key != keyLeft && key != keyRight) continue;
    closePullDown(*pullDownOf(bar.selected));
    bar.selected = static_cast<int16_t>((bar.selected + (key == keyRight ? 1 : titles - 1)) % titles);
    drawMenuBar(bar);
    openPullDown(*pullDownOf(bar.selected));
  }

  closePullDown(*pullDownOf(bar.selected));
  displayLeaveFullScreen();
  dosExit(0);
}
