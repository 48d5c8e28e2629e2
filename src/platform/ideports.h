// The ATA vocabulary every level shares: the PC's two legacy IDE channels
// (command-block bases and their registers, the Device Control / Alternate
// Status ports, the four drive positions) and the meaning of the bits the
// host and a device exchange through them.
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
constexpr uint16_t regError = 1;            // read
constexpr uint16_t regFeatures = 1;         // write
constexpr uint16_t regInterruptReason = 2;  // read (packet devices)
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

// Status register.
constexpr uint8_t statusBsy = 0x80;
constexpr uint8_t statusDrdy = 0x40;
constexpr uint8_t statusDsc = 0x10;
constexpr uint8_t statusDrq = 0x08;
constexpr uint8_t statusErr = 0x01;
// A position nothing drives reads as all ones.
constexpr uint8_t statusFloating = 0xFF;

// Features of PACKET: the data phase by DMA instead of PIO.
constexpr uint8_t featuresDma = 0x01;

// Error register: the command was aborted.
constexpr uint8_t errorAbort = 0x04;

// Device Control: bit 3 is always written set; SRST resets both devices of
// the channel while it is set.
constexpr uint8_t controlSrst = 0x04;
constexpr uint8_t deviceControlDefault = 0x08;  // nIEN and SRST clear

// Interrupt Reason: CoD (command or data) and IO (towards the host), and the
// four phases they make with DRQ.
constexpr uint8_t reasonCoD = 0x01;
constexpr uint8_t reasonIo = 0x02;
constexpr uint8_t reasonMask = reasonCoD | reasonIo;
constexpr uint8_t reasonDataOut = 0;
constexpr uint8_t reasonCommand = reasonCoD;
constexpr uint8_t reasonDataIn = reasonIo;
constexpr uint8_t reasonStatus = reasonCoD | reasonIo;

// Commands.
constexpr uint8_t commandDeviceReset = 0x08;
constexpr uint8_t commandPacket = 0xA0;
constexpr uint8_t commandIdentify = 0xEC;

// A reset leaves this signature in the byte-count registers of a packet
// (ATAPI) device.
constexpr uint8_t atapiSignatureHigh = 0xEB;
constexpr uint8_t atapiSignatureLow = 0x14;

// Device register: bits 7 and 5 are always written set, bit 4 picks the
// device of a channel.
constexpr uint8_t deviceSelectBase = 0xA0;
constexpr uint8_t masterBit = 0x00;
constexpr uint8_t slaveBit = 0x10;
// The device (0 master, 1 slave) a Device register value selects.
constexpr int deviceOfSelect(uint8_t value) { return (value & slaveBit) ? 1 : 0; }

// Positions 0..3: primary master, primary slave, secondary master, secondary slave.
constexpr int idePositionCount = 2 * ideChannelCount;
constexpr int idePositionChannel(int position) { return position / 2; }
constexpr int idePositionDevice(int position) { return position % 2; }
constexpr int idePositionAt(int channel, int device) { return 2 * channel + device; }
constexpr uint16_t idePositionBase(int position) { return ideChannelBases[idePositionChannel(position)]; }
constexpr uint8_t idePositionDeviceBit(int position) { return idePositionDevice(position) ? slaveBit : masterBit; }
// The position of a device bit on the channel at base (a base that is no
// channel counts as primary).
constexpr int idePositionOf(uint16_t base, uint8_t deviceBit) {
  return idePositionAt(base == secondaryBase ? 1 : 0, deviceOfSelect(deviceBit));
}
// Each 16 characters wide, so that lines of several positions align.
constexpr const char* idePositionNames[idePositionCount] = {"Primary   Master", "Primary   Slave ", "Secondary Master",
                                                            "Secondary Slave "};
