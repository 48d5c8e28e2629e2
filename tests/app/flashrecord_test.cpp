// What the program hands the flash history for each download attempt: an
// entry before the download and one with its outcome, and the file as the
// load read it.
#include <cstdio>

#include "apptest.h"
#include "host/history/sha256.h"

namespace {

struct RecordedHistory : FlashHistory {
  void record(const FlashEntry& entry) override { entries.push_back(entry); }
  std::vector<FlashEntry> entries;
};

std::string sha256Of(const std::vector<uint8_t>& bytes) {
  Sha256 sha;
  sha.add(bytes.data(), bytes.size());
  return sha.hexDigest();
}

class FlashRecord : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    pc.machine.flashHistory = &history;
    pc.display.isInteractive = false;
  }
  RecordedHistory history;
  std::unique_ptr<PortTrigger> trigger;
};

TEST_F(FlashRecord, EachDownloadIsRecordedBeforeAndAfterWithTheDriveTheFileAndTheOutcome) {
  addCdrw(sim::primaryMaster, mainProduct);
  addCdrw(sim::secondarySlave, mainProduct, sim::CdrwFault::refuse, "1.05");
  addCdrw(sim::secondaryMaster, otherProduct);  // another model: no attempt
  writeImage("IMG.BIN", mainProduct);
  pc.machine.positions[0].route = "/dev/sg1 (sr0, ata1)";
  pc.machine.positions[3].route = "simulated";
  pc.machine.bootId = "boot-7";

  run({"img.bin", "/RUN"});
  ASSERT_EQ(history.entries.size(), 4u);
  const FlashEntry& started = history.entries[0];
  const FlashEntry& first = history.entries[1];
  EXPECT_EQ(started.outcome, "STARTED");
  EXPECT_EQ(first.outcome, "OK");
  EXPECT_EQ(first.position, "Primary   Master");
  EXPECT_EQ(first.route, "/dev/sg1 (sr0, ata1)");
  EXPECT_EQ(first.inquiryText, "TALVERO CRW-4816A       1.00");
  EXPECT_EQ(first.fileName, "img.bin");  // as typed
  EXPECT_EQ(first.revision, "2.00");
  EXPECT_EQ(first.fileBytes, image.size());
  EXPECT_EQ(first.sentBytes, 524288u);
  EXPECT_EQ(first.sha256, sha256Of(image));
  EXPECT_EQ(started.boot, "boot-7");  // the boot the attempt ran in
  EXPECT_EQ(first.boot, "boot-7");
  // The two entries of one download pair up; another download's do not.
  EXPECT_EQ(started.attempt, first.attempt);
  EXPECT_FALSE(first.attempt.empty());
  EXPECT_EQ(history.entries[2].outcome, "STARTED");
  EXPECT_EQ(history.entries[2].attempt, history.entries[3].attempt);
  EXPECT_NE(history.entries[2].attempt, first.attempt);

  const FlashEntry& second = history.entries[3];
  EXPECT_EQ(second.position, "Secondary Slave ");
  EXPECT_EQ(second.route, "simulated");
  EXPECT_EQ(second.inquiryText, "TALVERO CRW-4816A       1.05");
  // The outcome exactly as the drive's line shows it.
  size_t at = pc.display.stdoutText.find("[Secondary Slave ] TALVERO CRW-4816A       1.05 ");
  ASSERT_NE(at, std::string::npos) << pc.display.stdoutText;
  std::string shown = pc.display.stdoutText.substr(at + 48);
  EXPECT_EQ(second.outcome + "\n", shown);
  EXPECT_EQ(second.outcome.rfind("FAIL or FLASH-ROM Not Support [", 0), 0u);
}

// The file is replaced (another image, as a copy or an update would) while
// the first drive takes the image (well inside its data-out phase): both drives get the image the load read,
// and the history names that one, not the file now under its name.
TEST_F(FlashRecord, AFileReplacedAfterTheLoadIsNotWhatTheHistoryNames) {
  sim::CdrwDevice* first = addCdrw(sim::primaryMaster, mainProduct);
  sim::CdrwDevice* second = addCdrw(sim::secondaryMaster, mainProduct);
  std::string path = writeImage("IMG.BIN", mainProduct);
  std::vector<uint8_t> loaded = image;
  std::vector<uint8_t> other = sim::makeBinaryRom({talveroVendor, mainProduct, "3.00"}, 77);
  other.resize(600000, 0x5A);
  std::string replacement = dir.write("NEW.BIN", other);
  trigger = std::make_unique<PortTrigger>(*bus, 0x1F0, 16, [&](int k) {
    if (k == 1000) ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
  });
  ports = trigger.get();

  EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 1);
  EXPECT_EQ(readFile(path), other);
  EXPECT_EQ(readFile(first->config().flashPath), loaded);
  EXPECT_EQ(readFile(second->config().flashPath), loaded);
  ASSERT_EQ(history.entries.size(), 4u);
  for (const FlashEntry& e : history.entries) {
    EXPECT_EQ(e.sha256, sha256Of(loaded));
    EXPECT_EQ(e.fileBytes, loaded.size());
  }
}

// More than the image: the whole file's size and SHA-256, and what was sent.
TEST_F(FlashRecord, ALargerFileIsRecordedWholeBesideWhatWasSent) {
  addCdrw(sim::primaryMaster, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  std::vector<uint8_t> file = image;
  file.resize(600000, 0xA5);
  dir.write("IMG.BIN", file);
  EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 1);
  ASSERT_EQ(history.entries.size(), 2u);
  EXPECT_EQ(history.entries[1].fileBytes, 600000u);
  EXPECT_EQ(history.entries[1].sentBytes, 524288u);
  EXPECT_EQ(history.entries[1].sha256, sha256Of(file));
}

}  // namespace
