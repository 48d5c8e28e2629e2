// Port back end wrapper that lets time pass while the program polls a drive
// that keeps reporting the same Status. The program waits on a busy drive by
// reading Status in a tight loop for as long as seconds; on a DOS PC that
// costs nothing, on a shared Linux machine it burns a core.
//
// Once the same Status value (Status or Alternate Status of one channel) has
// been read for a few milliseconds with no write and no Data access in
// between, every further read of it first sleeps a millisecond, and once the
// run has lasted a quarter of a second (the drive is programming its flash,
// which takes seconds) a few milliseconds. Reads of the other registers do
// not end the run (the program reads Interrupt Reason with each Status).
// What the program reads, and the order of the accesses, stay those of the
// back end underneath; only real time passes between them, in steps far
// below the program's own time limits (seconds) and its clock's resolution
// on the PC it was written for (55 ms).
#pragma once
#include <cstdint>

#include "host/machine.h"

class CalmPorts : public PortIo {
 public:
  struct Pace {
    uint32_t graceMs = 5;      // no naps before the run has lasted this long
    uint32_t napMs = 1;        // then naps of this length
    uint32_t longRunMs = 250;  // from here on
    uint32_t longNapMs = 5;    // naps of this length
  };

  // Neither pointer is owned. The clock both measures the run and sleeps.
  CalmPorts(PortIo* inner, Clock* clock, Pace pace);
  CalmPorts(PortIo* inner, Clock* clock) : CalmPorts(inner, clock, Pace()) {}

  uint8_t in8(uint16_t port) override;
  uint16_t in16(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  void out16(uint16_t port, uint16_t value) override;

  // Naps taken so far.
  uint32_t naps() const { return naps_; }

 private:
  void endRun() { running_ = false; }

  PortIo* inner_;
  Clock* clock_;
  Pace pace_;
  bool running_ = false;
  uint16_t runPort_ = 0;
  uint8_t runValue_ = 0;
  uint32_t runStartMs_ = 0;
  uint32_t naps_ = 0;
};
