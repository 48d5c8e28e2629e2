// The PC's two legacy IDE channels as every level names them: the
// command-block bases and their registers, the Device Control / Alternate
// Status ports, and the four drive positions (two per channel).
#pragma once
#include <cstdint>

constexpr int ideChannelCount = 2;
constexpr uint16_t primaryBase = 0x1F0;
constexpr uint16_t secondaryBase = 0x170;
constexpr uint16_t ideChannelBases[ideChannelCount] = {primaryBase, secondaryBase};
// A command block is base + 0 .. base + 7.
constexpr uint16_t commandBlockPorts = 8;

// Register offsets from the command-block base.
constexpr uint16_t regData = 0;
constexpr uint16_t regFeatures = 1;
constexpr uint16_t regInterruptReason = 2;  // read
constexpr uint16_t regSectorCount = 2;      // write
constexpr uint16_t regSectorNumber = 3;
constexpr uint16_t regByteCountLow = 4;
constexpr uint16_t regByteCountHigh = 5;
constexpr uint16_t regDevice = 6;
constexpr uint16_t regStatus = 7;   // read
constexpr uint16_t regCommand = 7;  // write

// Device Control (write) and Alternate Status (read) of the channel at base:
// 0x3F6 and 0x376.
constexpr uint16_t controlPortOf(uint16_t base) { return static_cast<uint16_t>(base + 0x206); }
constexpr uint16_t ideControlPorts[ideChannelCount] = {controlPortOf(primaryBase), controlPortOf(secondaryBase)};

// The channel (0 primary, 1 secondary) a port belongs to, command block or
// control port; -1 for any other port.
constexpr int ideChannelOfPort(uint16_t port) {
  for (int c = 0; c < ideChannelCount; ++c)
    if ((port >= ideChannelBases[c] && port < ideChannelBases[c] + commandBlockPorts) || port == ideControlPorts[c])
      return c;
  return -1;
}

// Device register bit 4 picks the device of a channel.
constexpr uint8_t masterBit = 0x00;
constexpr uint8_t slaveBit = 0x10;

// Positions 0..3: primary master, primary slave, secondary master, secondary slave.
constexpr int idePositionCount = 2 * ideChannelCount;
constexpr uint16_t idePositionBase(int position) { return ideChannelBases[position / 2]; }
constexpr uint8_t idePositionDeviceBit(int position) { return position % 2 ? slaveBit : masterBit; }
// Each 16 characters wide, so that lines of several positions align.
constexpr const char* idePositionNames[idePositionCount] = {"Primary   Master", "Primary   Slave ",
                                                            "Secondary Master", "Secondary Slave "};
