// Discovery: the printed report per position and the drive table it leaves.
#include "drive/discovery.h"

#include "drivetest.h"

namespace {

using ide::Position;

// Reads the report back from the teletype capture, where teletypeAttrs runs parallel to
// teletypeText: one attribute per character, line ends included. An index found in the text
// therefore works on the attributes directly.
class DiscoveryTest : public DriveTest {
 protected:
  std::vector<std::string> lines() const { return pc.display.teletypeLines(); }

  // Attribute of the character at column col (0-based) of report line n.
  uint8_t attrAt(int n, size_t col) const {
    const std::string& text = pc.display.teletypeText;
    size_t pos = 0;
    // Each pass moves pos just past the next line feed. n must name a printed line: a failed find
    // returns npos, and npos + 1 wraps to 0, the top of the report.
    for (int line = 0; line < n; ++line) pos = text.find('\n', pos) + 1;
    // A carriage return after the line feed has its own attribute but is not a column of the line.
    if (text[pos] == '\r') ++pos;
    return pc.display.teletypeAttrs.at(pos + col);
  }
};

TEST_F(DiscoveryTest, ReportLineForEveryDeviceKind) {
  useMachine(R"(
    primary-master   cdrw  vendor="TALVERO " product="CRW-4816A       " revision="1.00"
    primary-slave    empty
    secondary-master cdrom vendor="OTHERCO " product="DVD-ROM 16X     " revision="2.10"
    secondary-slave  disk
  )");
  discoverDrives();
  // The brackets hold Status, then the high and low byte count registers. EB 14 is the signature
  // of a packet device after a reset; FF in all three is a floating bus.
  std::vector<std::string> expected = {
      "[00][EB][14] Primary   Master OK : TALVERO CRW-4816A       1.00",
      "[FF][FF][FF] Primary   Slave  NOT  ",
      "[00][EB][14] Secondary Master OK : OTHERCO DVD-ROM 16X     2.10",
      "[51][7F][FF] Secondary Slave  NOT  ",  // byte count as the INQUIRY before left it on the cable
      "",
      "Found 1 Drive(s)",
  };
  EXPECT_EQ(lines(), expected);

  // Position text grey, verdict white, model yellow.
  EXPECT_EQ(attrAt(0, 0), 0x07);
  // Columns 29 to 34 are the verdict " OK : " and 35 to 62 the 28 INQUIRY characters (vendor 8,
  // product 16, revision 4), so the checks sit on both sides of each colour change.
  EXPECT_EQ(attrAt(0, 28), 0x07);
  EXPECT_EQ(attrAt(0, 29), 0x0F);
  EXPECT_EQ(attrAt(0, 34), 0x0F);
  EXPECT_EQ(attrAt(0, 35), 0x0E);
  EXPECT_EQ(attrAt(0, 62), 0x0E);
  EXPECT_EQ(attrAt(1, 29), 0x0F);
  EXPECT_EQ(attrAt(5, 0), 0x07);

  EXPECT_EQ(driveCount, 1);
  EXPECT_EQ(driveTable[0].basePort, primaryBase);
  EXPECT_EQ(driveTable[0].deviceBit, masterBit);
  // The other maker's drive was put in the next slot before its vendor was known.
  EXPECT_EQ(driveTable[1].basePort, secondaryBase);
  EXPECT_EQ(driveTable[1].deviceBit, masterBit);
  // The scan leaves the last position probed as current, here the disk, not the drive it counted.
  EXPECT_EQ(currentBasePort, secondaryBase);
  EXPECT_EQ(currentDeviceBit, slaveBit);
}

// driveCount rises only for a TALVERO drive. The OTHERCO drive goes into slot 0 and the count
// stays 0, so the TALVERO drive found later lands in slot 0 too and slot 1 stays empty.
TEST_F(DiscoveryTest, LaterMakerDriveOverwritesOtherVendorsSlot) {
  useMachine(R"(
    primary-master   cdrom vendor="OTHERCO " product="DVD-ROM 16X     " revision="2.10"
    secondary-slave  cdrw  vendor="TALVERO " product="CRW-2000        " revision="1.20"
  )");
  discoverDrives();
  std::vector<std::string> expected = {
      "[00][EB][14] Primary   Master OK : OTHERCO DVD-ROM 16X     2.10",
      "[FF][FF][FF] Primary   Slave  NOT  ",
      "[FF][FF][FF] Secondary Master NOT  ",
      "[00][EB][14] Secondary Slave  OK : TALVERO CRW-2000        1.20",
      "",
      "Found 1 Drive(s)",
  };
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(driveCount, 1);
  EXPECT_EQ(driveTable[0].basePort, secondaryBase);
  EXPECT_EQ(driveTable[0].deviceBit, slaveBit);
  EXPECT_EQ(driveTable[1].basePort, 0);
}

TEST_F(DiscoveryTest, FourMakerDrivesInProbeOrder) {
  useMachine(R"(
    primary-master   cdrw product="CRW-4816A       "
    primary-slave    cdrw product="CRW-4816A       "
    secondary-master cdrw product="CRW-2000        "
    secondary-slave  cdrw product="CRW-2000        "
  )");
  discoverDrives();
  EXPECT_EQ(driveCount, 4);
  const DriveEntry order[4] = {
      {primaryBase, masterBit}, {primaryBase, slaveBit}, {secondaryBase, masterBit}, {secondaryBase, slaveBit}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(driveTable[i].basePort, order[i].basePort) << i;
    EXPECT_EQ(driveTable[i].deviceBit, order[i].deviceBit) << i;
  }
  EXPECT_EQ(lines().at(1), "[00][EB][14] Primary   Slave  OK : TALVERO CRW-4816A       1.00");
  EXPECT_EQ(lines().back(), "Found 4 Drive(s)");
}

TEST_F(DiscoveryTest, NoMakerDrive) {
  useMachine(R"(
    secondary-master cdrom vendor="OTHERCO " product="DVD-ROM 16X     " revision="2.10"
  )");
  discoverDrives();
  // OK means that the position answered INQUIRY, whatever its vendor, so an OK line and a count of
  // 0 can stand together.
  std::vector<std::string> expected = {
      "[FF][FF][FF] Primary   Master NOT  ",
      "[FF][FF][FF] Primary   Slave  NOT  ",
      "[00][EB][14] Secondary Master OK : OTHERCO DVD-ROM 16X     2.10",
      "[FF][FF][FF] Secondary Slave  NOT  ",
      "TALVERO Drive Not Found !!",
      "",
      "",
      "Found 0 Drive(s)",
  };
  EXPECT_EQ(lines(), expected);
  size_t notFound = pc.display.teletypeText.find("TALVERO Drive");
  EXPECT_EQ(pc.display.teletypeAttrs.at(notFound), 0x0E);
  EXPECT_EQ(driveCount, 0);
  // Slot 0 keeps the other maker's drive; the run on it is the caller's choice.
  EXPECT_EQ(driveTable[0].basePort, secondaryBase);
}

TEST_F(DiscoveryTest, EmptyChannelsAnswerAtOnce) {
  record();
  uint32_t before = pc.clock.now();
  discoverDrives();
  // Virtual milliseconds. FF has the BSY bit set, so a wait that took it for a busy drive would
  // run to its time limit.
  EXPECT_LT(pc.clock.now() - before, 20u) << "no wait on a floating bus";
  EXPECT_EQ(lines().at(0), "[FF][FF][FF] Primary   Master NOT  ");
  EXPECT_EQ(lines().at(1), "[FF][FF][FF] Primary   Slave  NOT  ");
  EXPECT_EQ(lines().back(), "Found 0 Drive(s)");
  // Per position: Device, DEVICE RESET, one Status poll, Status and the byte count.
  Trace expected = {"out8 1F6 A0", "out8 1F7 08", "in8 1F7 FF", "in8 1F7 FF", "in8 1F5 FF", "in8 1F4 FF"};
  Trace actual = compactTrace(bus->trace());
  actual.resize(6);
  EXPECT_TRACE(actual, expected);
  // Four positions with six accesses each; an INQUIRY sent to an empty position would raise the
  // total.
  EXPECT_EQ(bus->trace().size(), 24u);
}

TEST_F(DiscoveryTest, InquiryTextShowsOnlyVisibleBytes) {
  ide::CdrwConfig config;
  config.identity.product = std::string("A\0B\x80 C!~\x7F", 9) + "       ";
  addCdrw(Position::primaryMaster, config);
  discoverDrives();
  EXPECT_EQ(lines().at(0), "[00][EB][14] Primary   Master OK : TALVERO A B  C!~\x7F       1.00");
  EXPECT_EQ(driveCount, 1);
}

}  // namespace
