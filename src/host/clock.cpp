/*
 * Measures and sleeps on real time; the steady clock does not jump when the system time is
 * changed.
 */
#include "host/clock.h"

#include <thread>

RealClock::RealClock() : start(std::chrono::steady_clock::now()) {}

uint32_t RealClock::elapsedMs() { return peekMs(); }

uint32_t RealClock::peekMs() {
  auto since = std::chrono::steady_clock::now() - start;
  // The 32-bit count wraps after about 49.7 days.
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void RealClock::sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
