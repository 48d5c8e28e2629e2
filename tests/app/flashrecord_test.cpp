// What the program hands the flash history for each download attempt.
#include "apptest.h"

namespace {

struct RecordedHistory : FlashHistory {
  void record(const FlashEntry& entry) override { entries.push_back(entry); }
  std::vector<FlashEntry> entries;
};

TEST_F(AppTest, EachDownloadAttemptIsRecordedWithTheDriveBeforeItTheFileAndTheOutcome) {
  addCdrw(sim::primaryMaster, mainProduct);
  addCdrw(sim::secondarySlave, mainProduct, sim::CdrwFault::refuse, "1.05");
  addCdrw(sim::secondaryMaster, otherProduct);  // another model: no attempt
  std::string path = writeImage("IMG.BIN", mainProduct);
  RecordedHistory history;
  pc.machine.flashHistory = &history;
  pc.machine.positions[0].route = "/dev/sg1 (sr0, ata1)";
  pc.machine.positions[3].route = "simulated";
  pc.display.isInteractive = false;

  run({"img.bin", "/RUN"});
  ASSERT_EQ(history.entries.size(), 2u);
  const FlashEntry& first = history.entries[0];
  EXPECT_EQ(first.position, "Primary   Master");
  EXPECT_EQ(first.route, "/dev/sg1 (sr0, ata1)");
  EXPECT_EQ(first.inquiryText, "TALVERO CRW-4816A       1.00");
  EXPECT_EQ(first.fileName, "img.bin");  // as typed; the host file it opened beside it
  EXPECT_EQ(first.hostPath, path);
  EXPECT_EQ(first.revision, "2.00");
  const FlashEntry& second = history.entries[1];
  EXPECT_EQ(second.position, "Secondary Slave ");
  EXPECT_EQ(second.route, "simulated");
  EXPECT_EQ(second.inquiryText, "TALVERO CRW-4816A       1.05");
  // The outcome exactly as the drive's line shows it.
  size_t at = pc.display.stdoutText.find("[Secondary Slave ] TALVERO CRW-4816A       1.05 ");
  ASSERT_NE(at, std::string::npos) << pc.display.stdoutText;
  std::string shown = pc.display.stdoutText.substr(at + 48);
  EXPECT_EQ(second.outcome + "\n", shown);
  EXPECT_EQ(first.outcome, "OK");
  EXPECT_EQ(second.outcome.rfind("FAIL or FLASH-ROM Not Support [", 0), 0u);
}

}  // namespace
