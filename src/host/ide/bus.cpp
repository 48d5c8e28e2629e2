#include "host/ide/bus.h"

#include <cstdio>

#include "platform/ideports.h"

namespace ide {

namespace {

// The control port, decoded as a register past the command block.
constexpr int regControl = commandBlockPorts;

}  // namespace

std::string describe(const BusAccess& a) {
  char text[32];
  if (a.width == 16) std::snprintf(text, sizeof text, "%s16 %03X %04X", a.write ? "out" : "in", a.port, a.value);
  else std::snprintf(text, sizeof text, "%s8 %03X %02X", a.write ? "out" : "in", a.port, a.value);
  return text;
}

IdeBus::~IdeBus() = default;

void IdeBus::attach(Position position, std::unique_ptr<IdeDevice> device) {
  channels_[idePositionChannel(position)].devices[idePositionDevice(position)] = std::move(device);
}

IdeDevice* IdeBus::device(Position position) const {
  return channels_[idePositionChannel(position)].devices[idePositionDevice(position)].get();
}

bool IdeBus::decode(uint16_t port, int& channel, int& reg) const {
  channel = ideChannelOfPort(port);
  if (channel < 0) return false;
  reg = port == ideControlPorts[channel] ? regControl : port - ideChannelBases[channel];
  return true;
}

IdeDevice* IdeBus::selectedDevice(int channel) const {
  IdeDevice* d = channels_[channel].devices[channels_[channel].selected].get();
  return d && d->answers() ? d : nullptr;
}

uint8_t IdeBus::readReg(int channel, int reg) {
  IdeDevice* d = selectedDevice(channel);
  if (!d) return statusFloating;
  // Alternate Status reads the Status register without side effects.
  return d->readRegister(reg == regControl ? regStatus : static_cast<uint8_t>(reg));
}

void IdeBus::writeReg(int channel, int reg, uint8_t value) {
  Channel& ch = channels_[channel];
  if (reg == regControl) {
    bool wasReset = ch.deviceControl & controlSrst;
    ch.deviceControl = value;
    // Software reset takes effect when SRST is released.
    if (wasReset && !(value & controlSrst))
      for (auto& d : ch.devices)
        if (d) d->softReset();
    return;
  }
  if (reg == regCommand) {
    if (IdeDevice* d = selectedDevice(channel)) d->writeCommand(value);
    return;
  }
  if (reg == regDevice) ch.selected = deviceOfSelect(value);
  for (auto& d : ch.devices)
    if (d && d->answers()) d->writeRegister(static_cast<uint8_t>(reg), value);
}

void IdeBus::record(bool write, uint8_t width, uint16_t port, uint16_t value) {
  if (recording_) trace_.push_back(BusAccess{write, width, port, value});
}

void IdeBus::recordBad(bool write, uint8_t width, uint16_t port, uint16_t value) {
  bad_.push_back(BusAccess{write, width, port, value});
  record(write, width, port, value);
}

uint8_t IdeBus::in8(uint16_t port) {
  int channel, reg;
  if (!decode(port, channel, reg) || reg == regData) {
    recordBad(false, 8, port, 0xFF);
    return 0xFF;
  }
  uint8_t value = readReg(channel, reg);
  record(false, 8, port, value);
  return value;
}

uint16_t IdeBus::in16(uint16_t port) {
  int channel, reg;
  if (!decode(port, channel, reg) || reg != regData) {
    recordBad(false, 16, port, 0xFFFF);
    return 0xFFFF;
  }
  IdeDevice* d = selectedDevice(channel);
  uint16_t value = d ? d->readData() : 0xFFFF;
  record(false, 16, port, value);
  return value;
}

void IdeBus::out8(uint16_t port, uint8_t value) {
  int channel, reg;
  if (!decode(port, channel, reg) || reg == regData) {
    recordBad(true, 8, port, value);
    return;
  }
  record(true, 8, port, value);
  writeReg(channel, reg, value);
}

void IdeBus::out16(uint16_t port, uint16_t value) {
  int channel, reg;
  if (!decode(port, channel, reg) || reg != regData) {
    recordBad(true, 16, port, value);
    return;
  }
  record(true, 16, port, value);
  if (IdeDevice* d = selectedDevice(channel)) d->writeData(value);
}

}  // namespace ide
