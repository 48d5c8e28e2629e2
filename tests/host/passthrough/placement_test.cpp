// Which channels stay on the ports, where the kernel's drives go among the
// IDE positions, and how the ports reach each channel.
#include <gtest/gtest.h>

#include "host/ide/bus.h"
#include "host/ide/virtualclock.h"
#include "host/passthrough/placement.h"
#include "host/passthrough/standin.h"
#include "linux/sg/kernelview.h"

using onlinux::DriveInfo;

namespace {

std::function<std::unique_ptr<passthrough::ScsiEndpoint>(std::string&)> openStandIn(
    const DriveInfo& info, const std::vector<std::string>& refused) {
  // Both captures are copies because the opener can run after the caller's lists are gone, as in
  // the left-out test, where standIns gets temporaries and placeFound runs two statements later.
  return [info, refused](std::string& problem) -> std::unique_ptr<passthrough::ScsiEndpoint> {
    for (const auto& r : refused)
      if (r == info.node) {
        problem = info.label() + ": no access";
        return nullptr;
      }
    return std::make_unique<StandInDrive>(ide::CdrwConfig{}, info);
  };
}

using CablePosition = std::function<int(const DriveInfo&)>;

// The drives as the system would list them, each opened as a stand-in.
std::vector<passthrough::FoundDrive> standIns(const std::vector<DriveInfo>& drives,
                                              const std::vector<std::string>& refused = {},
                                              const CablePosition& cable = nullptr) {
  std::vector<passthrough::FoundDrive> found;
  // Keeps the order of the list, which placement follows when it fills positions. The -1 means the
  // drive has no legacy position of its own; without a cable function that holds for every drive.
  for (const DriveInfo& info : drives)
    found.push_back({info.label(), cable ? cable(info) : -1, openStandIn(info, refused)});
  return found;
}

// Turns the placement into one string per position, with "-" for a null drive. The static_cast is
// valid only because openStandIn made the drives in these tests; an endpoint of another class must
// not be passed through here.
std::vector<std::string> placedNodes(const passthrough::Placement& p) {
  std::vector<std::string> nodes;
  for (const auto& d : p.drives) nodes.push_back(d ? static_cast<const StandInDrive&>(*d).info().node : "-");
  return nodes;
}

TEST(PlaceFound, FillsThePositionsOfChannelsLeftFreeInOrder) {
  // portChannel is true for a channel kept on the ports, which takes both of its positions out of
  // use. In the second row positions 0 and 1 are closed, so sg1 and sg2 land on 2 and 3 and sg3
  // finds no place.
  struct Case {
    bool portChannel[2];
    std::vector<std::string> placed;
  } cases[] = {
      {{false, false}, {"/dev/sg1", "/dev/sg2", "/dev/sg3", "-"}},
      {{true, false}, {"-", "-", "/dev/sg1", "/dev/sg2"}},
      {{false, true}, {"/dev/sg1", "/dev/sg2", "-", "-"}},
      {{true, true}, {"-", "-", "-", "-"}},
  };
  for (const Case& c : cases) {
    auto p = passthrough::placeFound(standIns({testDrive("sg1"), testDrive("sg2"), testDrive("sg3")}), c.portChannel);
    EXPECT_EQ(placedNodes(p), c.placed);
  }
  // False for both channels means that neither stays on the ports, so all four positions are open.
  bool free[2] = {false, false};
  auto p = passthrough::placeFound(standIns({testDrive("sg1"), testDrive("sg2", "usb 2-1")}), free);
  EXPECT_EQ(p.lines,
            (std::vector<std::string>{"Primary   Master: /dev/sg1 (ata1)", "Primary   Slave : /dev/sg2 (usb 2-1)"}));
}

// A drive that did not open is left out; with the model the system told,
// it is kept for the run to count. One whose model is unknown is not.
TEST(PlaceFound, ARefusedDriveOfAKnownModelIsKeptAsLeftOut) {
  bool free[2] = {false, false};
  // sg1 and sg3 both refuse, but only sg1 gets an inquiry text below. That is why leftOut holds
  // one entry and not two, and why sg2 moves up to position 0.
  auto found = standIns({testDrive("sg1"), testDrive("sg2"), testDrive("sg3")}, {"/dev/sg1", "/dev/sg3"});
  const std::string text = "TALVERO CRW-4816A       1.00";
  found[0].inquiryText = text;
  auto p = passthrough::placeFound(found, free);
  EXPECT_EQ(placedNodes(p), (std::vector<std::string>{"/dev/sg2", "-", "-", "-"}));
  // An assertion that ends the test, since the next lines index leftOut[0].
  ASSERT_EQ(p.leftOut.size(), 1u);
  EXPECT_EQ(p.leftOut[0].where, "/dev/sg1 (ata1)");
  EXPECT_EQ(p.leftOut[0].inquiryText, text);
}

TEST(PlaceFound, RefusedDrivesGiveALineAndDrivesPastFourAreNamed) {
  bool free[2] = {false, false};
  std::vector<DriveInfo> six;
  // Six drives with one refused leave five for four positions: sg0, sg2, sg3 and sg4 are placed
  // and sg5 is left over.
  for (int i = 0; i < 6; ++i) six.push_back(testDrive("sg" + std::to_string(i)));
  auto p = passthrough::placeFound(standIns(six, {"/dev/sg1"}), free);
  EXPECT_EQ(placedNodes(p), (std::vector<std::string>{"/dev/sg0", "/dev/sg2", "/dev/sg3", "/dev/sg4"}));
  // The refusal stands where sg1 was in the found order, between the lines of sg0 and sg2, while
  // the leftover drives share one line at the end.
  EXPECT_EQ(p.lines, (std::vector<std::string>{"Primary   Master: /dev/sg0 (ata1)", "/dev/sg1 (ata1): no access",
                                               "Primary   Slave : /dev/sg2 (ata1)", "Secondary Master: /dev/sg3 (ata1)",
                                               "Secondary Slave : /dev/sg4 (ata1)",
                                               "No IDE position left for: /dev/sg5 (ata1)"}));
}

TEST(PlaceFound, LegacyDrivesKeepTheirPositionAndTheOthersFillTheRest) {
  // In host:channel:target:lun order: a USB drive, the primary slave, the secondary master.
  std::vector<DriveInfo> found = {testDrive("sg0", "usb 2-1"), testDrive("sg1"), testDrive("sg2", "ata2"),
                                  testDrive("sg3", "usb 2-2")};
  // Positions count from 0 as primary master, primary slave, secondary master, secondary slave. So
  // sg1 owns the primary slave, sg2 the secondary master, and the two USB drives own none.
  CablePosition legacy = [](const DriveInfo& info) {
    return info.node == "/dev/sg1" ? 1 : info.node == "/dev/sg2" ? 2 : -1;
  };
  // In the second row position 1 is closed, so sg1 loses its claim and queues with the others. sg2
  // keeps position 2, sg0 comes first in the queue and takes 3, and sg1 and sg3 are left over. The
  // lines follow the found order, not the position order, so the slave is named before the master.
  struct Case {
    bool portChannel[2];
    std::vector<std::string> placed;
    std::vector<std::string> lines;
  } cases[] = {
      {{false, false},
       {"/dev/sg0", "/dev/sg1", "/dev/sg2", "/dev/sg3"},
       {"Primary   Master: /dev/sg0 (usb 2-1)", "Primary   Slave : /dev/sg1 (ata1)",
        "Secondary Master: /dev/sg2 (ata2)", "Secondary Slave : /dev/sg3 (usb 2-2)"}},
      // The primary channel stays on the ports: its legacy drive fills like any other.
      {{true, false},
       {"-", "-", "/dev/sg2", "/dev/sg0"},
       {"Secondary Slave : /dev/sg0 (usb 2-1)", "Secondary Master: /dev/sg2 (ata2)",
        "No IDE position left for: /dev/sg1 (ata1), /dev/sg3 (usb 2-2)"}},
  };
  for (const Case& c : cases) {
    auto p = passthrough::placeFound(standIns(found, {}, legacy), c.portChannel);
    EXPECT_EQ(placedNodes(p), c.placed);
    EXPECT_EQ(p.lines, c.lines);
  }
  // A legacy drive that cannot be opened leaves its own position empty.
  bool free[2] = {false, false};
  // Position 1 stays reserved although its drive failed: sg3 still goes to position 3 and does not
  // move up.
  auto p = passthrough::placeFound(standIns(found, {"/dev/sg1"}, legacy), free);
  EXPECT_EQ(placedNodes(p), (std::vector<std::string>{"/dev/sg0", "-", "/dev/sg2", "/dev/sg3"}));
}

TEST(ChooseChannelRoutes, PortPathOnlyForAReachableChannelWithADeviceBesideTheKernelsDrives) {
  using passthrough::LegacyChannel;
  // The flags are, in order: claimed by the kernel, ports reachable, device present. A refused
  // channel is neither claimed nor reachable.
  const LegacyChannel claimed{true, false, false}, refused{false, false, false}, empty{false, true, false},
      device{false, true, true};
  // With no list and no kernel drives both channels go to the ports, whatever their state. With a
  // list neither does, even with a device on both and a drive count of 0. Between these, only a
  // channel with the device flag set stays on the ports.
  struct Case {
    const char* what;
    bool listed;
    size_t kernelDrives;
    LegacyChannel channels[2];
    bool portChannel[2];
    bool passthrough;
  } cases[] = {
      {"no kernel drives: the ports alone", false, 0, {claimed, refused}, {true, true}, false},
      {"no kernel drives, free channels", false, 0, {empty, device}, {true, true}, false},
      {"kernel drives, both channels claimed", false, 2, {claimed, claimed}, {false, false}, true},
      {"kernel drives, ioperm refused", false, 1, {refused, refused}, {false, false}, true},
      {"kernel drives, a device on the free primary", false, 1, {device, empty}, {true, false}, true},
      {"kernel drives, a device on the free secondary", false, 1, {claimed, device}, {false, true}, true},
      {"MERIDOX_DRIVES: the kernel's drives alone", true, 0, {device, device}, {false, false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    passthrough::ChannelRoutes r = passthrough::chooseChannelRoutes(c.listed, c.kernelDrives, c.channels);
    EXPECT_EQ(r.portChannel[0], c.portChannel[0]);
    EXPECT_EQ(r.portChannel[1], c.portChannel[1]);
    EXPECT_EQ(r.passthrough, c.passthrough);
  }
  // A claimed channel is always said; a refused one only while it reads as empty.
  EXPECT_TRUE(passthrough::reportChannelLine(claimed, true));
  EXPECT_TRUE(passthrough::reportChannelLine(refused, false));
  EXPECT_FALSE(passthrough::reportChannelLine(refused, true));
}

TEST(PlaceListed, PositionsInOrderWithDashesForEmptyOnes) {
  // Plays the system's lookup of a listed node: it either fills named or returns false with a
  // problem, which placement turns into a "left empty" line.
  passthrough::Describer describe = [](const std::string& node, passthrough::NamedDrive& named, std::string& problem) {
    if (node == "/dev/sda") {
      problem = node + ": not an optical drive (SCSI peripheral type 0)";
      return false;
    }
    // Drops the five characters of "/dev/", so "/dev/sg1" becomes "sg1".
    DriveInfo info = testDrive(node.substr(5));
    info.node = node;
    if (node == "/dev/sr0") info.hctl = "sg1";  // the same drive as /dev/sg1
    // The first field is the identity by which two names of one drive are recognised. With sg1
    // already placed, sr0 carries the same value and its position stays empty.
    named = {info.hctl, info.label(), openStandIn(info, {})};
    return true;
  };
  // An empty error means the list is accepted. Blank entries count like dashes and spaces are
  // trimmed, so " - , ,, /dev/sg3 " has four entries and sg3 gets position 3. Dashes count towards
  // the limit too: five entries fail although only two name a drive. Repeating the same name
  // rejects the whole list, while a second name for one drive only empties that position.
  struct Case {
    const char* list;
    std::vector<std::string> placed;
    std::vector<std::string> lines;
    const char* error;
  } cases[] = {
      {"/dev/sg1,-,/dev/sg2",
       {"/dev/sg1", "-", "/dev/sg2", "-"},
       {"Primary   Master: /dev/sg1 (ata1)", "Secondary Master: /dev/sg2 (ata1)"},
       ""},
      {" - , ,, /dev/sg3 ", {"-", "-", "-", "/dev/sg3"}, {"Secondary Slave : /dev/sg3 (ata1)"}, ""},
      {"/dev/sda,/dev/sg1",
       {"-", "/dev/sg1", "-", "-"},
       {"Primary   Master: /dev/sda: not an optical drive (SCSI peripheral type 0); left empty",
        "Primary   Slave : /dev/sg1 (ata1)"},
       ""},
      {"/dev/sg1,/dev/sr0",
       {"/dev/sg1", "-", "-", "-"},
       {"Primary   Master: /dev/sg1 (ata1)",
        "Primary   Slave : /dev/sr0 (ata1) is the drive already at Primary   Master; left empty"},
       ""},
      {"/dev/sg1,-,-,-,/dev/sg2",
       {},
       {},
       "MERIDOX_DRIVES names 5 positions; there are four (primary master, primary slave, secondary master, "
       "secondary slave)"},
      {"/dev/sg1,/dev/sg1", {}, {}, "MERIDOX_DRIVES names /dev/sg1 twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    passthrough::Placement p;
    std::string error;
    bool ok = passthrough::placeListed(c.list, describe, p, error);
    EXPECT_EQ(error, c.error);
    // The result and the message must agree: success exactly when no error is expected.
    EXPECT_EQ(ok, *c.error == 0);
    // After a rejected list the placement is not looked at.
    if (!ok) continue;
    EXPECT_EQ(placedNodes(p), c.placed);
    EXPECT_EQ(p.lines, c.lines);
  }
}

TEST(RoutedPorts, EachChannelGoesToItsOwnBackEnd) {
  ide::IdeBus primary, secondary, rest;
  // Recording has to be on before the first access, because the trace sizes are compared below.
  primary.setRecording(true);
  secondary.setRecording(true);
  passthrough::RoutedPorts ports(&primary, &secondary, &rest);
  // 0x1F6 and 0x3F6 lie in the primary channel's command and control blocks, 0x170 and 0x376 in
  // the secondary's. Each bus should therefore see two accesses, one per block.
  ports.out8(0x1F6, 0xA0);
  ports.out8(0x3F6, 0x08);
  ports.in16(0x170);
  ports.in8(0x376);
  ports.in8(0x80);  // neither channel
  EXPECT_EQ(primary.trace().size(), 2u);
  EXPECT_EQ(secondary.trace().size(), 2u);
  // The third bus does not answer at 0x80 either, so its bad-access list shows that the read was
  // handed on to it.
  EXPECT_EQ(rest.badAccesses().size(), 1u);
  EXPECT_TRUE(primary.badAccesses().empty());
}

}  // namespace
