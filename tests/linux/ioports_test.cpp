#include <gtest/gtest.h>
#include <unistd.h>

#include "host/files.h"
#include "host/ide/bus.h"
#include "host/ide/simdevice.h"
#include "host/ide/virtualclock.h"
#include "linux/ioports/ioperm.h"
#include "platform/ideports.h"
#include "support/testplatform.h"

namespace onlinux {

namespace {
// A PC with an Intel PIIX IDE controller bound to ata_piix.
const char* piix =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0170-0177 : 0000:00:01.1\n"
    "    0170-0177 : ata_piix\n"
    "  01f0-01f7 : 0000:00:01.1\n"
    "    01f0-01f7 : ata_piix\n"
    "  0376-0376 : 0000:00:01.1\n"
    "    0376-0376 : ata_piix\n"
    "  03f6-03f6 : 0000:00:01.1\n"
    "    03f6-03f6 : ata_piix\n"
    "  03f8-03ff : serial\n"
    "0cf8-0cff : PCI conf1\n";

// The controller is there but no driver is bound to it.
const char* unbound =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0170-0177 : 0000:00:01.1\n"
    "  01f0-01f7 : 0000:00:01.1\n"
    "  0376-0376 : 0000:00:01.1\n"
    "  03f6-03f6 : 0000:00:01.1\n"
    "0d00-ffff : PCI Bus 0000:00\n";

// Only the secondary channel's control port is held; the floppy sits next to 0x3F6.
const char* partial =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0376-0376 : pata_legacy\n"
    "  03f2-03f5 : floppy\n"
    "  03f7-03f7 : floppy DIR\n";
}  // namespace

TEST(Ioports, FindsTheDriverThatHoldsAChannel) {
  struct Case {
    const char* text;
    uint16_t base;
    bool claimed;
    const char* driver;
  };
  const Case cases[] = {
      {piix, 0x1F0, true, "ata_piix"},
      {piix, 0x170, true, "ata_piix"},
      {unbound, 0x1F0, false, ""},
      {unbound, 0x170, false, ""},
      {partial, 0x1F0, false, ""},
      {partial, 0x170, true, "pata_legacy"},
      {"", 0x1F0, false, ""},
      {"garbage\n01f0\n : x\n", 0x1F0, false, ""},
      {"01f0-01f7 : ide0\n", 0x1F0, true, "ide0"},
      {"01f0-01f7 : ide0\n", 0x170, false, ""},
  };
  for (const Case& c : cases) {
    IoportsClaim claim = findIdeChannelClaim(c.text, c.base);
    EXPECT_EQ(claim.claimed, c.claimed) << c.text << " @" << std::hex << c.base;
    EXPECT_EQ(claim.driver, c.driver) << c.text;
  }
}

TEST(Ioports, ClaimedChannelsAreNeverTouched) {
  IopermPorts ports(piix);
  EXPECT_FALSE(ports.channelUsable(0));
  EXPECT_FALSE(ports.channelUsable(1));
  EXPECT_EQ(ports.channelLine(0), "Primary IDE channel (0x1F0) is in use by kernel driver ata_piix; leaving it alone.");
  EXPECT_EQ(ports.channelLine(1),
            "Secondary IDE channel (0x170) is in use by kernel driver ata_piix; leaving it alone.");
  for (uint16_t port : {0x1F0, 0x1F7, 0x3F6, 0x170, 0x177, 0x376, 0x80, 0x3F8}) {
    EXPECT_EQ(ports.in8(port), 0xFF) << port;
    EXPECT_EQ(ports.in16(port), 0xFFFF) << port;
    ports.out8(port, 0);  // dropped
    ports.out16(port, 0);
  }
}

// One channel, one MERIDOX: a channel whose lock another process holds is
// never touched, and its line names the holder as the holder wrote it.
TEST(Ioports, AChannelLockedElsewhereIsLeftOutAndNamesItsHolder) {
  TempDir locks;
  int held = -1;
  std::string holder, error;
  ASSERT_EQ(host::takeLock(ideChannelLockPath(locks.str(), 0x170), "MERIDOX", held, holder, error), host::Locked::taken)
      << error;
  {
    IopermPorts ports("", locks.str());
    EXPECT_FALSE(ports.channelHeldElsewhere(0));
    EXPECT_TRUE(ports.channelHeldElsewhere(1));
    EXPECT_FALSE(ports.channelUsable(1));
    EXPECT_EQ(ports.channelLine(1), "Secondary IDE channel (0x170): in use by MERIDOX pid " + std::to_string(getpid()) +
                                        " (" + locks.str() + "/meridox-ide-0x170.lock); its drives are left out.");
    EXPECT_EQ(ports.in8(0x177), 0xFF);
  }
  host::releaseLock(held);
  IopermPorts after("", locks.str());
  EXPECT_FALSE(after.channelHeldElsewhere(1));
}

// The register map every level routes by: each channel's eight command-block
// ports and its control port, nothing beside them (0x3F7 is the floppy's).
TEST(IdePorts, ChannelOfEachPort) {
  const struct {
    uint16_t port;
    int channel;
  } cases[] = {{0x1EF, -1}, {0x1F0, 0}, {0x1F7, 0},  {0x1F8, -1}, {0x3F6, 0},  {0x3F7, -1}, {0x16F, -1},
               {0x170, 1},  {0x177, 1}, {0x178, -1}, {0x376, 1},  {0x377, -1}, {0x206, -1}};
  for (const auto& c : cases) EXPECT_EQ(ideChannelOfPort(c.port), c.channel) << std::hex << c.port;
  for (int p = 0; p < idePositionCount; ++p) EXPECT_EQ(ideChannelOfPort(idePositionBase(p)), p / 2) << p;
  EXPECT_EQ(controlPortOf(primaryBase), 0x3F6);
  EXPECT_EQ(controlPortOf(secondaryBase), 0x376);
}

namespace {

// Reads every register as zero: an emulated controller with no drive on the channel.
struct ZeroPorts : PortIo {
  uint8_t in8(uint16_t) override { return 0; }
  uint16_t in16(uint16_t) override { return 0; }
  void out8(uint16_t, uint8_t) override {}
  void out16(uint16_t, uint16_t) override {}
};

TEST(IdeChannelHasDevice, PatternReadsBackOnlyWhereADeviceAnswers) {
  ide::VirtualClock clock;
  ide::IdeBus bus;
  bus.attach(ide::secondarySlave, std::make_unique<ide::AtapiDevice>(&clock, ide::DeviceIdentity{}));
  EXPECT_FALSE(ideChannelHasDevice(bus, 0x1F0));  // floating: all ones
  EXPECT_TRUE(ideChannelHasDevice(bus, 0x170));   // only the slave is there
  ZeroPorts zeros;
  EXPECT_FALSE(ideChannelHasDevice(zeros, 0x1F0));
  EXPECT_TRUE(bus.badAccesses().empty());
}

}  // namespace

}  // namespace onlinux
