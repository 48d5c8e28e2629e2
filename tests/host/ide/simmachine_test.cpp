// The whole program on a simulated machine, through SimTestMachine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/ide/romimage.h"
#include "support/simmachine.h"

namespace {

const char* demoLike = R"(
xms 16384
conventional 600
mouse no
primary-master   cdrw  flash=pm.flash busy=200
primary-slave    cdrom vendor="OTHERCO " product="DVD-ROM 16X" revision="2.10"
secondary-master cdrw  flash=sm.flash busy=200
secondary-slave  disk
)";

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST(SimTestMachine, StartUpFindsTheTalveroDrives) {
  TempDir dir;
  SimTestMachine m(demoLike, dir.str());
  EXPECT_FALSE(m.pc.machine.mouse);
  int status = m.runProgram({});
  EXPECT_NE(status, 0);
  auto lines = m.pc.display.teletypeLines();
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_TRUE(hasLine(lines, "Found 2 Drive(s)")) << all;
  EXPECT_TRUE(hasLine(lines, "OTHERCO DVD-ROM 16X     2.10")) << all;
  EXPECT_TRUE(m.bus().badAccesses().empty());
}

TEST(SimTestMachine, UnattendedRunFlashesBothDrivesAndLaterRunsSeeTheNewRevision) {
  TempDir dir;
  SimTestMachine m(demoLike, dir.str());
  auto image = ide::makeBinaryRom({"TALVERO ", "CRW-4816A", "1.10"}, 11);
  ASSERT_TRUE(ide::writeBytes(dir.str() + "/CRW4816A.BIN", image));
  EXPECT_EQ(m.runProgram({"CRW4816A.BIN", "/RUN"}), 1);
  EXPECT_EQ(readFile(dir.str() + "/pm.flash"), image);
  EXPECT_EQ(readFile(dir.str() + "/sm.flash"), image);
  EXPECT_EQ(m.cdrw(ide::primaryMaster)->downloads(), 1u);

  m.powerCycle();
  m.pc.display.teletypeText.clear();
  m.runProgram({});
  std::string all;
  for (const auto& l : m.pc.display.teletypeLines()) all += l + "\n";
  EXPECT_NE(all.find("TALVERO CRW-4816A       1.10"), std::string::npos) << all;
  EXPECT_EQ(all.find("TALVERO CRW-4816A       1.00"), std::string::npos) << all;
}

TEST(SimTestMachine, BadDescriptionThrowsTheParserLine) {
  TempDir dir;
  try {
    SimTestMachine m("mouse perhaps\n", dir.str());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "machine:1: mouse must be yes or no, not 'perhaps'");
  }
}

}  // namespace
