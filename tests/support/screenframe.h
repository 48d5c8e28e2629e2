// Screen memory, palette registers and cursor of one frame, for the tests
// of what a console writes: a blank screen in the power-on palette to start.
#pragma once
#include <cstdint>
#include <cstring>

#include "host/consolescreen.h"

struct FrameFixture {
  static constexpr uint8_t powerOn[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  FrameFixture() {
    for (int i = 0; i < 80 * 25; ++i) {
      cells[i * 2] = ' ';
      cells[i * 2 + 1] = 0x07;
    }
    std::memcpy(palette, powerOn, sizeof palette);
  }
  void put(int x, int y, uint8_t ch, uint8_t attr) {
    cells[(y * 80 + x) * 2] = ch;
    cells[(y * 80 + x) * 2 + 1] = attr;
  }
  ScreenFrame frame() const { return ScreenFrame{cells, palette, blink, cursorX, cursorY, cursorShape}; }

  uint8_t cells[80 * 25 * 2];
  uint8_t palette[16];
  bool blink = false;
  int cursorX = 0, cursorY = 0, cursorShape = 0;
};
