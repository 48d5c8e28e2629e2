// Virtual time for the simulated PC: every read the program makes advances
// it by 1 ms, so polling loops make time pass and a 30 s wait costs a few
// thousand iterations instead of real seconds. Device models only peek.
// The tests, benchmarks, fuzzers and tools all use this one clock.
#pragma once
#include <cstdint>

#include "host/machine.h"

namespace ide {

class VirtualClock : public Clock {
 public:
  // Returns the current time, then advances it by 1 ms.
  uint32_t elapsedMs() override { return nowMs++; }
  uint32_t peekMs() override { return nowMs; }
  void sleepMs(uint32_t ms) override { nowMs += ms; }

  void set(uint32_t ms) { nowMs = ms; }
  void advance(uint32_t ms) { nowMs += ms; }
  uint32_t now() const { return nowMs; }

 private:
  uint32_t nowMs = 0;
};

}  // namespace ide
