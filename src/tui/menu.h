// Menu bar and pull-down menus drawn from marked-up strings.
#pragma once
#include <cstdint>
#include "platform/pc.h"

struct MenuBar {
  int16_t left, row, right;
  uint16_t normalAttr, selectedAttr;
  int16_t selected;
  int16_t state;  // 0 idle, 1 bar active, 2 pull-down open
  uint16_t hotKeys[20];
  char titles[128];
};

struct PullDownMenu {
  int16_t left, top, right, bottom;
  uint16_t normalAttr, selectedAttr, frameAttr;
  int16_t selected;
  uint16_t redraw;
  uint16_t hotKeys[20];
  char items[256];
  FarPtr saveArea;
};

int16_t drawMenuBar(MenuBar& bar);
int16_t openPullDown(PullDownMenu& menu);
void closePullDown(PullDownMenu& menu);
// An empty record; a save area that a run left behind is given back.
void resetPullDown(PullDownMenu& menu);
// Forgets that the bar was drawn once (start of a run).
void resetMenuState();
