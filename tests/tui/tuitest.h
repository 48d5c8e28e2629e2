// Shared fixture of the toolkit tests: an installed test machine and a screen
// filled with a pattern, so that every cell a widget touches (or restores) shows.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pc.h"
#include "support/testplatform.h"
#include "tui/console.h"
#include "tui/menu.h"

struct TuiTest : ::testing::Test {
  TestPlatform pc;

  void SetUp() override {
    pc.install();
    resetConsoleState();
    resetMenuState();
  }

  // Every cell gets a distinct-looking character and attribute.
  static void fillPattern() {
    uint8_t* vm = hostVideoMemory();
    for (int y = 1; y <= screenHeight; ++y)
      for (int x = 1; x <= screenWidth; ++x) {
        uint8_t* c = vm + ((y - 1) * screenWidth + (x - 1)) * 2;
        c[0] = uint8_t('a' + (x + 3 * y) % 26);
        c[1] = uint8_t((x * 7 + y * 13) | 0x01);
      }
  }

  static std::vector<uint8_t> snapshot() {
    const uint8_t* vm = hostVideoMemory();
    return std::vector<uint8_t>(vm, vm + screenWidth * screenHeight * 2);
  }

  static void putText(int x, int y, const char* text, uint8_t attr) {
    for (int i = 0; text[i]; ++i) {
      uint8_t* c = hostVideoMemory() + ((y - 1) * screenWidth + (x - 1 + i)) * 2;
      c[0] = uint8_t(text[i]);
      c[1] = attr;
    }
  }
};

// First cell that differs between two snapshots, as "(x,y)", or "" when equal.
inline std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) {
      size_t cell = i / 2;
      return "(" + std::to_string(cell % screenWidth + 1) + "," + std::to_string(cell / screenWidth + 1) + ")";
    }
  return a.size() == b.size() ? "" : "size";
}
