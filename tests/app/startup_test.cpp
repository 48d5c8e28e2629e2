// Start-up: the failure lines, the report, the selected-drive line, and the
// way out without a terminal.
#include "apptest.h"
#include "drive/atapi.h"
#include "image/store.h"
#include "screens/about.h"
#include "screens/exits.h"
#include "screens/mainscreen.h"

namespace {

const char noMemory[] = "Not enough memory to allocate buffer.\r\n";

// True when the XMS driver can hand out its whole memory again, that is when
// the program gave its block back.
bool xmsBlockReturned() {
  if (!xmsDetect()) return false;
  int16_t granted = 0;
  xmsAllocate(512, granted);
  return granted == 1;
}

TEST_F(AppTest, WithoutXmsDriverOnlyTheDriverLineIsPrinted) {
  pc.machine.xms.installed = false;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(pc.display.stdoutText, "There seems to be no XMS driver installed!\n");
  EXPECT_EQ(pc.display.teletypeText, "");
  EXPECT_EQ(pc.display.enterCount, 0);
}

TEST_F(AppTest, RefusedXmsBlockEndsBeforeTheBanner) {
  pc.machine.xms.freeKB = 256;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(pc.display.teletypeText, noMemory);
}

// 125,760 bytes are needed; each size fails a different one of the buffers.
class ShortConventionalMemory : public AppTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ShortConventionalMemory, EndsWithTheLineAndGivesTheBlockBack) {
  pc.machine.xms.freeKB = 512;  // exactly one block: a second allocation needs the first back
  pc.machine.conventionalKB = GetParam();
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(pc.display.teletypeText, noMemory);
  EXPECT_TRUE(xmsBlockReturned());
}

INSTANTIATE_TEST_SUITE_P(App, ShortConventionalMemory, ::testing::Values(10u, 40u, 100u, 122u));

TEST_F(AppTest, ReportShowsBannerDiscoveryAndTheSelectedDrive) {
  // The first drive sits at the secondary slave; its product has a NUL and a 0xFF.
  std::string product = std::string("CRW") + '\0' + "X" + '\xFF' + "Y         ";
  ASSERT_EQ(product.size(), 16u);
  addCdrw(ide::secondarySlave, product);
  EXPECT_EQ(run(), stillWaiting);

  auto lines = pc.display.teletypeLines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "MERIDOX O1.00");
  EXPECT_EQ(lines[2], "FLASH DOWNLOAD PROGRAM for ATAPI CD-RW ");
  EXPECT_EQ(lines[3], creditLine);
  EXPECT_EQ(lines[4], std::string("1999.8. ") + makerLine);
  EXPECT_EQ(lines[5], "");

  const std::string selectLine = "SELECT DRIVE [Secondary Slave ] TALVERO CRW X Y" + std::string(9, ' ') + "1.00";
  size_t at = pc.display.teletypeText.find("SELECT DRIVE ");
  ASSERT_NE(at, std::string::npos) << pc.display.teletypeText;
  EXPECT_EQ(pc.display.teletypeText.substr(at, selectLine.size() + 2), selectLine + "\n\r");
  // "SELECT DRIVE " plain, the position bright, the model plain again.
  EXPECT_EQ(pc.display.teletypeAttrs[at], 0x07);
  EXPECT_EQ(pc.display.teletypeAttrs[at + 13], 0x0F);
  EXPECT_EQ(pc.display.teletypeAttrs[at + 31], 0x0F);
  EXPECT_EQ(pc.display.teletypeAttrs[at + 32], 0x07);
  // A pause of half a second follows the line.
  EXPECT_GE(pc.clock.now(), 500u);
}

TEST_F(AppTest, WithoutAnyAtapiDeviceNoRegisterGoesToBaseZero) {
  bus->attach(ide::primaryMaster, std::make_unique<ide::DiskDevice>(&pc.clock));
  EXPECT_EQ(run(), stillWaiting);
  EXPECT_TRUE(bus->badAccesses().empty()) << ide::describe(bus->badAccesses().front());
  std::string selectLine = "SELECT DRIVE [Primary   Master] " + std::string(28, ' ') + "\n\r";
  EXPECT_NE(pc.display.teletypeText.find(selectLine), std::string::npos) << pc.display.teletypeText;
}

TEST(CriticalErrorHandler, FailsDiskErrorsAndReturnsOthersAsAccessDenied) {
  EXPECT_EQ(criticalErrorHandler(0x0000, 2, 0), criticalActionFail);
  EXPECT_EQ(criticalErrorHandler(0x7FFF, 2, 0), criticalActionFail);
  EXPECT_EQ(criticalErrorHandler(0x8000, 2, 0), criticalReturnAccessDenied);
}

}  // namespace
