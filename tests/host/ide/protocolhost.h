// A host written out step by step from the ATA/ATAPI register protocol, so
// that the drive models are checked against the protocol and not against the
// program's own driver.
#pragma once
#include <cstdint>
#include <vector>

#include "host/ide/bus.h"
#include "support/testplatform.h"

struct Block {
  uint8_t reason;
  uint16_t count;
  bool operator==(const Block&) const = default;
};

struct CommandResult {
  bool packetAsked = false;     // DRQ with reason 1 after the PACKET command
  std::vector<Block> blocks;    // every DRQ data block the device announced
  std::vector<uint8_t> dataIn;  // bytes received (count bytes per block)
  uint8_t status = 0, reason = 0, error = 0;
};

class Host {
 public:
  Host(ide::IdeBus& bus, VirtualClock& clock) : bus(bus), clock(clock) {}

  uint8_t in(uint16_t base, int reg) { return bus.in8(static_cast<uint16_t>(base + reg)); }
  void out(uint16_t base, int reg, uint8_t v) { bus.out8(static_cast<uint16_t>(base + reg), v); }

  // Polls Status, letting 1 ms pass per poll; false on timeout. A floating
  // bus (0xFF) ends the wait at once.
  bool waitNotBusy(uint16_t base, uint32_t maxMs = 60000) {
    for (uint32_t t = 0; t <= maxMs; ++t) {
      uint8_t st = in(base, 7);
      if (st == 0xFF || !(st & 0x80)) return true;
      clock.advance(1);
    }
    return false;
  }

  void select(uint16_t base, uint8_t bit) { out(base, 6, static_cast<uint8_t>(0xA0 | bit)); }

  void deviceReset(uint16_t base, uint8_t bit) {
    select(base, bit);
    out(base, 7, 0x08);
    waitNotBusy(base);
  }

  // PACKET command with a 12-byte packet; data-out words come from image,
  // each block continuing where the previous block's count ended.
  CommandResult packet(uint16_t base, uint8_t bit, const uint8_t* pkt, uint16_t limit,
                       const std::vector<uint8_t>* image = nullptr) {
    CommandResult r;
    select(base, bit);
    waitNotBusy(base);
    out(base, 1, 0);
    out(base, 2, 0);
    out(base, 3, 0);
    out(base, 4, static_cast<uint8_t>(limit));
    out(base, 5, static_cast<uint8_t>(limit >> 8));
    out(base, 6, static_cast<uint8_t>(0xA0 | bit));
    out(base, 7, 0xA0);
    waitNotBusy(base);
    uint8_t st = in(base, 7);
    if ((st & 0x08) && (in(base, 2) & 3) == 1) {
      r.packetAsked = true;
      for (int k = 0; k < 6; ++k) bus.out16(base, static_cast<uint16_t>(pkt[2 * k] | pkt[2 * k + 1] << 8));
    }
    uint32_t offset = 0;
    for (int guard = 0; guard < 10000; ++guard) {
      if (!waitNotBusy(base)) break;
      st = in(base, 7);
      uint8_t reason = in(base, 2) & 3;
      if (st == 0xFF || !(st & 0x08)) break;
      uint16_t count = static_cast<uint16_t>(in(base, 5) << 8 | in(base, 4));
      r.blocks.push_back({reason, count});
      if (count == 0) break;
      for (uint32_t i = 0; i < count; i += 2) {
        if (reason == 2) {
          uint16_t w = bus.in16(base);
          r.dataIn.push_back(static_cast<uint8_t>(w));
          if (i + 1 < count) r.dataIn.push_back(static_cast<uint8_t>(w >> 8));
        } else if (reason == 0) {
          auto byteAt = [&](uint32_t at) -> uint8_t { return image && at < image->size() ? (*image)[at] : 0; };
          bus.out16(base, static_cast<uint16_t>(byteAt(offset + i) | byteAt(offset + i + 1) << 8));
        } else {
          break;
        }
      }
      offset += count;
    }
    r.status = in(base, 7);
    r.reason = in(base, 2) & 3;
    r.error = in(base, 1);
    return r;
  }

  ide::IdeBus& bus;
  VirtualClock& clock;
};

inline const uint8_t inquiryCdb[12] = {0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0};
inline const uint8_t testUnitReadyCdb[12] = {};
