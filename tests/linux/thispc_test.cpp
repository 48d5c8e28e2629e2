// The recipe of this PC against a sysfs of our own and legacy ports of our
// own: which back end each channel and position gets, and the route records.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "host/ide/virtualclock.h"
#include "host/passthrough/standin.h"
#include "linux/sg/kernelview.h"
#include "linux/sg/sgendpoint.h"
#include "linux/thispc.h"

namespace onlinux {

namespace {

// The two legacy channels as a simulated bus behind ioperm's answers.
class StandInLegacyPorts : public LegacyIdePorts {
 public:
  uint8_t in8(uint16_t port) override { return ++accesses, bus.in8(port); }
  uint16_t in16(uint16_t port) override { return ++accesses, bus.in16(port); }
  void out8(uint16_t port, uint8_t value) override { ++accesses, bus.out8(port, value); }
  void out16(uint16_t port, uint16_t value) override { ++accesses, bus.out16(port, value); }
  const std::string& channelLine(int channel) const override { return lines[channel]; }
  bool channelUsable(int channel) const override { return usable[channel]; }
  bool channelClaimed(int channel) const override { return claimed[channel]; }
  bool channelHeldElsewhere(int channel) const override { return heldElsewhere[channel]; }

  ide::IdeBus bus;
  bool usable[2] = {true, true};
  bool claimed[2] = {false, false};
  bool heldElsewhere[2] = {false, false};
  std::string lines[2];
  int accesses = 0;
};

const std::string piix = "pci0000:00/0000:00:01.1";
const std::string claimedLine = "Primary IDE channel (0x1F0) is in use by kernel driver ata_piix; leaving it alone.";
const std::string claimedLine2 = "Secondary IDE channel (0x170) is in use by kernel driver ata_piix; leaving it alone.";

class ThisPc : public ::testing::Test {
 protected:
  ThisPc() {
    // PIIX in legacy mode: ata1 the primary channel, ata2 the secondary.
    sys.addAtaPort(piix, "ata1", 1, {0x1F0, 0x3F6, 0x170, 0x376, 0, 0xC040});
    sys.addAtaPort(piix, "ata2", 2, {0x1F0, 0x3F6, 0x170, 0x376, 0, 0xC040});
    base.machine.clock = &clock;
    base.deviceOptions.downloadLength = loadedImageLength;
  }

  std::unique_ptr<AssembledMachine> assemble() {
    auto opener = [](const onlinux::DriveInfo& info, std::string&) -> std::unique_ptr<passthrough::ScsiEndpoint> {
      return std::make_unique<StandInDrive>(ide::CdrwConfig{}, info);
    };
    auto found = onlinux::placeableDrives(onlinux::findOpticalDrives(sys.root.string()), sys.root.string(), opener);
    return thisPc(base, std::move(legacyOwned), found);
  }

  std::vector<std::string> routes(const AssembledMachine& m) {
    std::vector<std::string> r;
    for (const DrivePosition& p : m.machine.positions) r.push_back(p.route + (p.real ? " (real)" : ""));
    return r;
  }

  // Which back end a position's port accesses reach: "ports", "passthrough" or "" (nothing there).
  std::string backEnd(AssembledMachine& m, int position) {
    if (m.bus && m.bus->deviceAs<passthrough::PassthroughDevice>(static_cast<ide::Position>(position)))
      return "passthrough";
    int before = legacy->accesses;
    m.machine.ports->in8(idePositionBase(position) + regStatus);
    return legacy->accesses != before ? "ports" : "";
  }

  TempDir dir;
  FakeSysfs sys{dir};
  ide::VirtualClock clock;
  MachineBase base;
  std::unique_ptr<StandInLegacyPorts> legacyOwned = std::make_unique<StandInLegacyPorts>();
  StandInLegacyPorts* legacy = legacyOwned.get();
};

TEST_F(ThisPc, AFreeChannelWithADeviceKeepsThePortsAndTheKernelsDrivesTakeTheOtherOne) {
  legacy->bus.attach(ide::primaryMaster, std::make_unique<ide::DiskDevice>(&clock));
  sys.addDevice(piix + "/ata2", "1:0:0:0", 5, "sg1", "sr0", "ata_piix");  // secondary master by its cable
  sys.addDevice("pci0000:00/0000:00:04.0/usb2/2-1/2-1:1.0", "2:0:0:0", 5, "sg2", "sr1", "usb-storage");
  auto m = assemble();

  ASSERT_TRUE(m->error.empty()) << m->error;
  EXPECT_EQ(routes(*m), (std::vector<std::string>{"ports 0x1F0 (real)", "ports 0x1F0 (real)",
                                                  "/dev/sg1 (sr0, ata2) (real)", "/dev/sg2 (sr1, usb 2-1) (real)"}));
  EXPECT_EQ(m->lines, (std::vector<std::string>{"Secondary Master: /dev/sg1 (sr0, ata2)",
                                                "Secondary Slave : /dev/sg2 (sr1, usb 2-1)"}));
  EXPECT_EQ(backEnd(*m, 0), "ports");
  EXPECT_EQ(backEnd(*m, 1), "ports");
  EXPECT_EQ(backEnd(*m, 2), "passthrough");
  EXPECT_EQ(backEnd(*m, 3), "passthrough");
  // The secondary channel's own ports are never touched once its positions are the kernel's.
  int before = legacy->accesses;
  m->machine.ports->out8(secondaryBase + regDevice, deviceSelectBase);
  m->machine.ports->in8(secondaryBase + regStatus);
  EXPECT_EQ(legacy->accesses, before);
  ASSERT_NE(m->routed, nullptr);
  EXPECT_EQ(m->legacyPorts.get(), legacy);
}

// A channel another MERIDOX holds (IopermPorts never touches its ports):
// its drives count as left out, model unknown.
TEST_F(ThisPc, AChannelAnotherMeridoxHoldsIsLeftOutUntouched) {
  legacy->bus.attach(ide::primaryMaster, std::make_unique<ide::DiskDevice>(&clock));
  legacy->usable[0] = false;
  legacy->heldElsewhere[0] = true;
  legacy->lines[0] =
      "Primary IDE channel (0x1F0): in use by MERIDOX pid 7 (/run/lock/meridox-ide-0x1f0.lock); its drives are left "
      "out.";
  auto m = assemble();
  ASSERT_TRUE(m->error.empty()) << m->error;
  EXPECT_EQ(m->lines, std::vector<std::string>{legacy->lines[0]});
  ASSERT_EQ(m->machine.leftOut.size(), 1u);
  EXPECT_EQ(m->machine.leftOut[0].where, "Primary IDE channel (0x1F0)");
  EXPECT_EQ(m->machine.leftOut[0].inquiryText, "");
}

TEST_F(ThisPc, ChannelsAKernelDriverHoldsGoToItsDrivesAtTheirCablePositions) {
  for (int c = 0; c < 2; ++c) legacy->usable[c] = false, legacy->claimed[c] = true;
  legacy->lines[0] = claimedLine;
  legacy->lines[1] = claimedLine2;
  sys.addDevice(piix + "/ata1", "1:0:1:0", 5, "sg1", "sr0", "ata_piix");  // primary slave by its cable
  sys.addDevice("pci0000:00/0000:00:04.0/usb2/2-1/2-1:1.0", "2:0:0:0", 5, "sg2", "sr1", "usb-storage");
  auto m = assemble();

  ASSERT_TRUE(m->error.empty()) << m->error;
  EXPECT_EQ(routes(*m),
            (std::vector<std::string>{"/dev/sg2 (sr1, usb 2-1) (real)", "/dev/sg1 (sr0, ata1) (real)", "", ""}));
  // Why each channel is not on the ports, then where the drives are.
  EXPECT_EQ(m->lines, (std::vector<std::string>{claimedLine, claimedLine2, "Primary   Slave : /dev/sg1 (sr0, ata1)",
                                                "Primary   Master: /dev/sg2 (sr1, usb 2-1)"}));
  EXPECT_EQ(backEnd(*m, 0), "passthrough");
  EXPECT_EQ(backEnd(*m, 1), "passthrough");
  EXPECT_EQ(backEnd(*m, 2), "");
  EXPECT_EQ(backEnd(*m, 3), "");
  EXPECT_EQ(legacy->accesses, 0) << "a claimed channel's ports are never touched";
}

TEST_F(ThisPc, WithoutKernelDrivesBothChannelsStayOnThePorts) {
  legacy->usable[1] = false;
  legacy->lines[1] =
      "Secondary IDE channel (0x170): no port access (ioperm: Operation not permitted); it reads as empty.";
  sys.addDevice(piix + "/ata1", "1:0:0:0", 0, "sg0", "", "ata_piix");  // a disk: not an optical drive
  auto m = assemble();

  ASSERT_TRUE(m->error.empty()) << m->error;
  EXPECT_EQ(routes(*m), (std::vector<std::string>{"ports 0x1F0 (real)", "ports 0x1F0 (real)", "", ""}));
  EXPECT_EQ(m->lines, (std::vector<std::string>{legacy->lines[1]}));
  EXPECT_EQ(m->bus, nullptr);
  EXPECT_EQ(m->routed, nullptr);
  EXPECT_EQ(backEnd(*m, 0), "ports");
  EXPECT_EQ(backEnd(*m, 2), "ports");  // unreachable, it answers as the back end reads it: empty
}

}  // namespace

}  // namespace onlinux
