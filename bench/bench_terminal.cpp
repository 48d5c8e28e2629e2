// Bytes the terminal back end writes for a menu move and for a full redraw,
// and the CPU it uses while the program waits for a key. Runs the back end on
// a pseudo-terminal of its own. Prints figures; checks nothing.
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/clock.h"
#include "host/hostview.h"
#include "host/machine.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "posix/terminal/colour.h"
#include "posix/terminal/terminal.h"
#include "screens/mainscreen.h"
#include "tui/console.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

// User and system time of the whole process, so the thread that drains the terminal is counted
// too.
double cpuSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Enough for 1 to 99, which covers 25 rows and 80 columns.
int digits(int n) { return n >= 10 ? 2 : 1; }

// Bytes of the plainest encoding of the changed cells: one cursor move per run
// of changed cells, the glyphs, and a colour change (only the parts that
// change) wherever the colours differ from the cell written before.
size_t minimalEncoding(const uint8_t* before, const uint8_t* after, const uint8_t* palette) {
  size_t bytes = 0;
  // Stands for no colour sent yet, so the first changed cell pays for both colours.
  uint32_t fg = ~0u, bg = ~0u;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) {
      // Two bytes per cell, character then attribute: row 1, column 2 is at (80 + 2) * 2 = 164.
      int i = (y * 80 + x) * 2;
      if (before[i] == after[i] && before[i + 1] == after[i + 1]) continue;
      // A run never carries over from the line above. Testing x first also keeps the first cell
      // from reading before the start of the array.
      bool runStart = x == 0 || (before[i - 2] == after[i - 2] && before[i - 1] == after[i - 1]);
      // Row 10, column 5 costs 4 + 2 + 1 = 7 bytes.
      if (runStart) bytes += 4 + digits(y + 1) + digits(x + 1);  // ESC [ row ; col H
      // The low four bits choose the foreground and the high four the background: 0x19 is entry 9
      // on entry 1. All four high bits can be colour because main turns blinking off.
      uint8_t attr = after[i + 1];
      uint32_t f = colourKey(ColourMode::TrueColour, palette[attr & 15]);
      uint32_t b = colourKey(ColourMode::TrueColour, palette[attr >> 4]);
      if (f != fg || b != bg) {
        std::string params;
        if (f != fg) appendColourParams(params, ColourMode::TrueColour, f, false);
        if (b != bg) {
          if (!params.empty()) params += ';';
          appendColourParams(params, ColourMode::TrueColour, b, true);
        }
        // The three fixed bytes are ESC, [ and m.
        bytes += 3 + params.size();
        fg = f;
        bg = b;
      }
      uint8_t ch = after[i];
      // Printable ASCII is one byte in UTF-8. Box-drawing glyphs take three, and the other codes
      // are counted at that size too.
      bytes += ch < 0x80 && ch >= 0x20 ? 1 : 3;
    }
  return bytes;
}

}  // namespace

int main() {
  int master = -1, slave = -1;
  struct winsize size = {25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    return 1;
  }
  setenv("COLORTERM", "truecolor", 1);
  if (!getenv("TERM")) setenv("TERM", "xterm-256color", 1);

  std::atomic<bool> draining{true};
  std::atomic<uint64_t> drained{0};
  std::thread drain([&] {
    char buf[65536];
    while (draining) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) drained += static_cast<uint64_t>(n);
      else if (n < 0) break;
    }
  });

  TerminalBackEnd* terminal = createTerminalBackEnd(slave, slave);
  RealClock clock;
  Machine machine;
  machine.clock = &clock;
  terminal->attach(machine);
  installMachine(&machine);
  loadPalette(programPalette);
  setBlinkMode(0);
  setCursorShape(0);

  // The demo screen: main window, dialog, menu bar with a pull-down.
  selectFullScreen();
  Window mainWin{};
  mainWin.left = 1, mainWin.top = 1, mainWin.right = 79, mainWin.bottom = 24;
  mainWin.titleAttr = 0xF0, mainWin.frameAttr = 0x19, mainWin.textAttr = 0x19;
  std::strcpy(mainWin.title, "MERIDOX terminal benchmark");
  openWindow(mainWin);
  conClear();
  selectFullScreen();
  Window box{};
  box.left = 34, box.top = 10, box.right = 72, box.bottom = 18, box.style = 0x21;
  box.titleAttr = 0xF3, box.frameAttr = 0x3B, box.textAttr = 0x3F;
  std::strcpy(box.title, " Dialog ");
  openWindow(box);
  conClear();
  conPutString("Some text in the dialog window");
  selectWindow(mainWin);
  // The program's own menu bar and pull-downs.
  setMenuRecords();
  MenuBar& bar = menuBar;
  bar.state = 2;
  drawMenuBar(bar);
  openPullDown(*pullDownOf(bar.selected));

  uint64_t start = terminal->bytesWritten();
  displayEnterFullScreen();
  uint64_t enterBytes = terminal->bytesWritten() - start;

  uint8_t palette[16];
  for (uint8_t i = 0; i < 16; ++i) palette[i] = videoPaletteRegister(i);
  uint64_t moveTotal = 0;
  size_t minimalTotal = 0;
  const int moves = 8;
  for (int m = 0; m < moves; ++m) {
    uint8_t before[80 * 25 * 2];
    std::memcpy(before, hostVideoMemory(), sizeof before);
    closePullDown(*pullDownOf(bar.selected));
    bar.selected = static_cast<int16_t>((bar.selected + 1) % 4);
    drawMenuBar(bar);
    openPullDown(*pullDownOf(bar.selected));
    size_t minimal = minimalEncoding(before, hostVideoMemory(), palette);
    uint64_t b0 = terminal->bytesWritten();
    displayFlush();
    uint64_t written = terminal->bytesWritten() - b0;
    std::printf("menu move %d: %llu bytes written, minimal encoding of the changed cells %zu bytes (%.2fx)\n", m + 1,
                static_cast<unsigned long long>(written), minimal, minimal ? double(written) / minimal : 0.0);
    moveTotal += written;
    minimalTotal += minimal;
  }
  std::printf("menu moves: %.2fx the minimal encoding on average (target <= 2x)\n",
              minimalTotal ? double(moveTotal) / minimalTotal : 0.0);

  // A full redraw of the same screen: leave and enter again.
  displayLeaveFullScreen();
  start = terminal->bytesWritten();
  displayEnterFullScreen();
  std::printf(
      "full 80x25 redraw (24-bit colour, with the alternate-screen switch): %llu bytes (first: %llu; target <= "
      "20480)\n",
      static_cast<unsigned long long>(terminal->bytesWritten() - start), static_cast<unsigned long long>(enterBytes));

  // Waiting for a key, as the menu loop does.
  double cpu0 = cpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  long polls = 0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10)) {
    readKey();
    mouseButtons();
    ++polls;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = cpuSeconds() - cpu0;
  std::printf("idle wait: %.3f s CPU over %.1f s (%.2f%% of a core, %ld polls; target <= 0.5%%)\n", cpu, wall,
              100.0 * cpu / wall, polls);

  displayLeaveFullScreen();
  terminal->exitHook()->shutdown();
  draining = false;
  close(slave);
  close(master);
  drain.join();
  return 0;
}
