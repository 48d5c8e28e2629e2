// A small screen built with the window toolkit on the real terminal: a main
// window, a menu bar with an open pull-down, a dialog with a shadow and a
// button. Left and Right move the highlight between the titles; Esc quits.
#include <cstdio>
#include <cstring>

#include "demomenu.h"
#include "host/clock.h"
#include "host/machine.h"
#include "platform/pc.h"
#include "linux/terminal/terminal.h"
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
  MenuBar bar{};
  bar.left = 1;
  bar.row = 1;
  bar.right = 77;
  bar.normalAttr = 0x90;
  bar.selectedAttr = 0x09;
  bar.selected = 0;
  bar.state = 2;
  setText(bar.titles, sizeof bar.titles, demoMenuTitles);
  int titles = drawMenuBar(bar);
  PullDownMenu menu;
  openDemoMenu(menu, bar.selected);

  for (;;) {
    KeyCode key = readKey();
    if (key == keyNone) continue;  // readKey's wait sleeps on the terminal
    if (key == keyEsc) break;
    if (key != keyLeft && key != keyRight) continue;
    closePullDown(menu);
    bar.selected = static_cast<int16_t>((bar.selected + (key == keyRight ? 1 : titles - 1)) % titles);
    drawMenuBar(bar);
    openDemoMenu(menu, bar.selected);
  }

  closePullDown(menu);
  displayLeaveFullScreen();
  dosExit(0);
}
