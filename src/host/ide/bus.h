// The two legacy IDE channels as the hosted builds run them: command blocks
// 0x1F0-0x1F7 and 0x170-0x177, Device Control / Alternate Status at 0x3F6 and
// 0x376, two positions per channel. A position holds a simulated drive model
// or a real drive reached through passthrough (host/passthrough/device.h).
//
// Writes of Features, Sector Count, Sector Number, Byte Count and Device go
// to both devices of the channel (as on the cable); Device bit 4 selects the
// one that answers reads, Command and Data. A position without a device (or
// whose device stopped answering) floats: every register reads 0xFF (0xFFFF
// for Data).
//
// Accesses to any other port, and accesses of the wrong width (Data is the
// only 16-bit register), read as all ones and count as bad accesses.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/ide/simdevice.h"
#include "host/machine.h"

namespace ide {

enum Position { primaryMaster = 0, primarySlave = 1, secondaryMaster = 2, secondarySlave = 3 };

struct BusAccess {
  bool write;
  uint8_t width;  // 8 or 16
  uint16_t port;
  uint16_t value;  // value written, or value read
  bool operator==(const BusAccess&) const = default;
};

// "in8 1F7 50", "out16 1F0 0012": handy when a trace comparison fails.
std::string describe(const BusAccess& access);

class IdeBus : public PortIo {
 public:
  ~IdeBus() override;

  // Takes ownership; nullptr leaves the position empty.
  void attach(Position position, std::unique_ptr<IdeDevice> device);
  IdeDevice* device(Position position) const;
  template <class T>
  T* deviceAs(Position position) const {
    return dynamic_cast<T*>(device(position));
  }

  uint8_t in8(uint16_t port) override;
  uint16_t in16(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  void out16(uint16_t port, uint16_t value) override;

  // Register trace (off until switched on).
  void setRecording(bool on) { recording_ = on; }
  const std::vector<BusAccess>& trace() const { return trace_; }
  void clearTrace() { trace_.clear(); }

  // Accesses outside the IDE ports or of the wrong width, recorded whether
  // or not the trace is on.
  const std::vector<BusAccess>& badAccesses() const { return bad_; }

 private:
  struct Channel {
    std::unique_ptr<IdeDevice> devices[2];
    uint8_t selected = 0;
    uint8_t deviceControl = 0;
  };
  // Channel and register of a port: register 0..7, or 8 for Device Control.
  bool decode(uint16_t port, int& channel, int& reg) const;
  IdeDevice* selectedDevice(int channel) const;
  uint8_t readReg(int channel, int reg);
  void writeReg(int channel, int reg, uint8_t value);
  void record(bool write, uint8_t width, uint16_t port, uint16_t value);
  void recordBad(bool write, uint8_t width, uint16_t port, uint16_t value);

  Channel channels_[2];
  bool recording_ = false;
  std::vector<BusAccess> trace_;
  std::vector<BusAccess> bad_;
};

}  // namespace ide
