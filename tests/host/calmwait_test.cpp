// The drive layer through CalmPorts, as the real program runs it: the same
// protocol and outcome, fewer polls of a busy drive, the same time limits.
#include <algorithm>

#include "drive/download.h"
#include "drive/drivetest.h"
#include "host/calmports.h"

namespace {

using ide::Position;

class CalmWait : public DriveTest {
 protected:
  // A download to a fresh drive that programs its flash for busyMs; returns
  // the compact trace, and the number of busy Status reads in busyPolls.
  Trace download(bool calm, uint32_t busyMs, size_t& busyPolls) {
    bus = std::make_unique<ide::IdeBus>();
    ide::CdrwConfig config;
    config.busyMs = busyMs;
    drive = addCdrw(Position::primaryMaster, config);
    CalmPorts calmPorts(bus.get(), &pc.clock);
    pc.machine.ports = calm ? static_cast<PortIo*>(&calmPorts) : bus.get();
    inquireDrive(primaryBase, masterBit, inquiryData);
    image = loadImage();
    currentBasePort = primaryBase;
    currentDeviceBit = masterBit;
    record();
    result = runPacketCommand(primaryBase, masterBit, downloadPacket);
    status = portIn8(primaryBase + regStatus);
    naps = calmPorts.naps();
    pc.machine.ports = bus.get();
    busyPolls = size_t(std::count_if(bus->trace().begin(), bus->trace().end(), [](const ide::BusAccess& a) {
      return !a.write && a.port == primaryBase + regStatus && a.value == 0x80;
    }));
    return compactTrace(bus->trace());
  }
  ide::CdrwDevice* drive = nullptr;
  std::vector<uint8_t> image;
  uint16_t result = 0;
  uint8_t status = 0;
  uint32_t naps = 0;
};

TEST_F(CalmWait, DownloadSeesTheSameProtocolWithFewerBusyPolls) {
  size_t plainPolls = 0, calmPolls = 0;
  Trace plain = download(false, 3000, plainPolls);
  ASSERT_EQ(result, 1);
  ASSERT_EQ(status, downloadSuccessStatus);
  EXPECT_EQ(naps, 0u);

  Trace calm = download(true, 3000, calmPolls);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(status, downloadSuccessStatus);
  EXPECT_TRUE(drive->lastReceived() == image);
  EXPECT_TRACE(calm, plain);
  EXPECT_GT(naps, 0u);
  // 3 s of programming: a poll every 2 virtual milliseconds (Status, then the
  // key) without naps, every 7 with 5 ms naps.
  EXPECT_GT(plainPolls, 1400u);
  EXPECT_LT(calmPolls, 600u) << "plain " << plainPolls;
}

TEST_F(CalmWait, StuckDriveStillRunsEveryWaitToItsLimit) {
  ide::CdrwConfig config;
  config.fault = ide::CdrwFault::stuckBusy;
  addCdrw(Position::primaryMaster, config);
  CalmPorts calmPorts(bus.get(), &pc.clock);
  pc.machine.ports = &calmPorts;
  inquireDrive(primaryBase, masterBit, inquiryData);
  loadImage();
  uint32_t before = pc.clock.now();
  EXPECT_EQ(runPacketCommand(primaryBase, masterBit, downloadPacket), 1);
  uint32_t spent = pc.clock.now() - before;
  // 5 s after the packet, 10 s packet wait, 10 s, 60 s DSC wait, 5 s
  // completion, each overrun by at most one nap.
  EXPECT_GT(spent, 90000u);
  EXPECT_LT(spent, 90100u);
  EXPECT_EQ(portIn8(primaryBase + regStatus), statusBsy);
  pc.machine.ports = bus.get();
}

}  // namespace
