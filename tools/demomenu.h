// The menu bar of the terminal demo (tools/tuidemo.cpp) and of the terminal
// benchmark (bench/bench_terminal.cpp): the program's titles and pull-downs.
#pragma once
#include <cstdint>
#include <cstdio>

#include "tui/menu.h"

constexpr const char* demoMenuTitles = "@&File\n@F&LASH\n@&Option\n@&Help\n";

struct DemoMenu {
  int16_t left, right, bottom;
  const char* items;
};

// Pull-down of each title; the left edge is one column left of the title.
constexpr DemoMenu demoMenus[4] = {
    {2, 12, 6, "@&Open   \n@&Dos CMD\n@E&xit   \n"},
    {8, 25, 5, "@FLASH &DOWNLOAD\n@&Change Drive  \n"},
    {15, 29, 4, "@&View Buffer\n"},
    {23, 31, 4, "@&About\n"},
};

// Opens the pull-down of title (0..3) below the bar in row 1.
inline void openDemoMenu(PullDownMenu& menu, int title) {
  const DemoMenu& d = demoMenus[title];
  menu = PullDownMenu{};
  menu.left = d.left;
  menu.top = 2;
  menu.right = d.right;
  menu.bottom = d.bottom;
  menu.normalAttr = 0x90;
  menu.selectedAttr = 0x09;
  menu.frameAttr = 0x90;
  std::snprintf(menu.items, sizeof menu.items, "%s", d.items);
  openPullDown(menu);
}
