// Host back ends for the real machine.
#pragma once
#include <chrono>

#include "host/machine.h"

// Monotonic milliseconds since construction.
class RealClock : public Clock {
 public:
  RealClock();
  uint32_t elapsedMs() override;
  uint32_t peekMs() override;
  void sleepMs(uint32_t ms) override;

 private:
  std::chrono::steady_clock::time_point start;
};
