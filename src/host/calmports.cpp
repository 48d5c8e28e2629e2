/*
 * Passes port accesses on to inner_ and sleeps before a Status read once that port has kept giving
 * the same value for a while. in8 starts and times such a run; the 16-bit reads and all writes end
 * it.
 */
#include "host/calmports.h"

#include "platform/ideports.h"

namespace {
// Status of each channel's command block, and its Alternate Status.
bool isStatusPort(uint16_t port) {
  for (int c = 0; c < ideChannelCount; ++c)
    if (port == ideChannelBases[c] + regStatus || port == ideControlPorts[c]) return true;
  return false;
}
}  // namespace

CalmPorts::CalmPorts(PortIo* inner, Clock* clock, Pace pace) : inner_(inner), clock_(clock), pace_(pace) {}

uint8_t CalmPorts::in8(uint16_t port) {
  if (!isStatusPort(port)) return inner_->in8(port);
  if (running_ && port == runPort_) {
    // Unsigned subtraction keeps the length right when the millisecond count wraps.
    uint32_t lasted = clock_->peekMs() - runStartMs_;
    if (lasted >= pace_.graceMs) {
      clock_->sleepMs(lasted >= pace_.longRunMs ? pace_.longNapMs : pace_.napMs);
      ++naps_;
    }
  }
  // Read after the nap, so the caller gets the present Status.
  uint8_t value = inner_->in8(port);
  if (!running_ || port != runPort_ || value != runValue_) {
    running_ = true;
    runPort_ = port;
    runValue_ = value;
    runStartMs_ = clock_->peekMs();
  }
  return value;
}

uint16_t CalmPorts::in16(uint16_t port) {
  endRun();
  return inner_->in16(port);
}

void CalmPorts::out8(uint16_t port, uint8_t value) {
  endRun();
  inner_->out8(port, value);
}

void CalmPorts::out16(uint16_t port, uint16_t value) {
  endRun();
  inner_->out16(port, value);
}
