// What the program hands the flash history for each download attempt: an
// entry before the download and one with its outcome, and the file as the
// load read it.
#include <cstdio>
#include <set>

#include "apptest.h"
#include "host/history/line.h"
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
  addCdrw(ide::primaryMaster, mainProduct);
  addCdrw(ide::secondarySlave, mainProduct, ide::CdrwFault::refuse, "1.05");
  addCdrw(ide::secondaryMaster, otherProduct);  // another model: no attempt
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
  ide::CdrwDevice* first = addCdrw(ide::primaryMaster, mainProduct);
  ide::CdrwDevice* second = addCdrw(ide::secondaryMaster, mainProduct);
  std::string path = writeImage("IMG.BIN", mainProduct);
  std::vector<uint8_t> loaded = image;
  std::vector<uint8_t> other = ide::makeBinaryRom({talveroVendor, mainProduct, "3.00"}, 77);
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
  addCdrw(ide::primaryMaster, mainProduct);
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

namespace {

// Each drive's STARTED entry holds the loaded image's length, its outcome
// what that drive took (a drive that took less never shortens the next
// one's), and a failed download gets the next step by what the drive got.
TEST_F(FlashRecord, WhatEachDriveTookAndTheNextStepByWhatItGot) {
  auto attach = [&](ide::Position position, uint32_t flashSize, uint32_t busyMs, ide::CdrwFault fault) {
    ide::CdrwConfig config;
    config.identity = {talveroVendor, mainProduct, "1.00"};
    config.flashSize = flashSize;
    config.busyMs = busyMs;
    config.fault = fault;
    bus->attach(position, std::make_unique<ide::CdrwDevice>(&pc.clock, config));
  };
  // In probe order; a refusal before any data empties the store, so it comes last.
  attach(ide::primaryMaster, 100000, 50, ide::CdrwFault::none);        // takes less, then refuses it
  attach(ide::primarySlave, 524288, 50, ide::CdrwFault::none);         // flashed
  attach(ide::secondaryMaster, 524288, 600000, ide::CdrwFault::none);  // busy past every wait
  attach(ide::secondarySlave, 524288, 50, ide::CdrwFault::refuse);     // refuses before any data
  writeImage("IMG.BIN", mainProduct);
  std::vector<std::string> atEnd;
  pc.machine.noticeAtEnd = [&](const std::string& line) { atEnd.push_back(line); };

  run({"IMG.BIN", "/RUN"});
  ASSERT_EQ(history.entries.size(), 8u);
  struct Expected {
    const char* position;
    uint32_t sent;
  } expected[] = {{"Primary   Master", 100000},
                  {"Primary   Slave ", 524288},
                  {"Secondary Master", 524288},
                  {"Secondary Slave ", 0}};
  for (int d = 0; d < 4; ++d) {
    const FlashEntry& started = history.entries[2 * d];
    const FlashEntry& outcome = history.entries[2 * d + 1];
    SCOPED_TRACE(started.position);
    EXPECT_EQ(started.position, expected[d].position);
    EXPECT_EQ(started.outcome, "STARTED");
    EXPECT_EQ(started.sentBytes, 524288u);  // the image, not the last drive's count
    EXPECT_EQ(outcome.sentBytes, expected[d].sent);
    // As the history file writes them: the second drive's STARTED line once
    // read "524288 bytes, 100000 sent", the first drive's count.
    std::string sent = expected[d].sent == 524288 ? "" : ", " + std::to_string(expected[d].sent) + " sent";
    EXPECT_NE(historyLine(started, 0).find(" | 524288 bytes | "), std::string::npos) << historyLine(started, 0);
    EXPECT_NE(historyLine(outcome, 0).find(" | 524288 bytes" + sent + " | "), std::string::npos)
        << historyLine(outcome, 0);
  }
  EXPECT_EQ(history.entries[3].outcome, "OK");
  std::string told;  // the lines unwrapped
  for (const std::string& line : atEnd) {
    EXPECT_LE(line.size(), 79u) << line;
    told += line.rfind("  ", 0) == 0 ? " " + line.substr(2) : "\n" + line;
  }
  size_t refused = told.find("[Primary   Master] TALVERO CRW-4816A       1.00: refused the 100000 bytes it took:");
  size_t nothing = told.find("[Secondary Slave ] TALVERO CRW-4816A       1.00: nothing was sent, it still");
  size_t silent = told.find(
      "[Secondary Master] TALVERO CRW-4816A       1.00: took 524288 bytes and gave no "
      "answer, or its answer was lost: do not restart or switch off the PC; flash the same "
      "file again first.");
  EXPECT_NE(refused, std::string::npos) << told;
  EXPECT_NE(nothing, std::string::npos) << told;
  EXPECT_NE(silent, std::string::npos) << told;
  EXPECT_EQ(told.find("Primary   Slave"), std::string::npos) << told;  // flashed: nothing to do
}

}  // namespace

namespace {

// A history that says which drives a CONFIRMED line found running the
// revision they report.
struct ConfirmedHistory : RecordedHistory {
  bool runsConfirmed(const std::string& position, const std::string&, const std::string& inquiryText,
                     const std::string& revision) override {
    return positions.count(position) && inquiryText.substr(inquiryText.size() - 4) == revision;
  }
  std::set<std::string> positions;
};

// Where the host flashes each drive once (the boot stick): an unattended
// run leaves out a drive that already runs the image's revision, confirmed;
// it counts as neither flashed nor failed. Elsewhere every drive is flashed.
TEST_F(FlashRecord, ADriveThatRunsTheImageConfirmedIsLeftOutWhereEachIsFlashedOnce) {
  ConfirmedHistory confirmed;
  pc.machine.flashHistory = &confirmed;
  struct Case {
    bool once;
    std::set<std::string> confirmed;
    int status;
    const char* closing;
    size_t downloads;
  } cases[] = {
      {true, {"Primary   Master"}, 1, "DOWNLOAD OK !! RESET YOUR PC !!", 1},
      {true, {"Primary   Master", "Secondary Master"}, 3, "NOTHING FLASHED !! EVERY DRIVE RUNS THIS FILE", 0},
      {false, {"Primary   Master", "Secondary Master"}, 1, "DOWNLOAD OK !! RESET YOUR PC !!", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closing);
    confirmed.entries.clear();
    confirmed.positions = c.confirmed;
    pc.display.stdoutText.clear();
    pc.display.teletypeText.clear();
    bus = std::make_unique<ide::IdeBus>();
    addCdrw(ide::primaryMaster, mainProduct, ide::CdrwFault::none, "2.00");  // the image's revision
    addCdrw(ide::secondaryMaster, mainProduct, ide::CdrwFault::none, "2.00");
    writeImage("IMG.BIN", mainProduct);
    pc.machine.flashOnce = c.once;
    EXPECT_EQ(run({"IMG.BIN", "/RUN"}), c.status);
    EXPECT_EQ(confirmed.entries.size(), 2 * c.downloads);
    const std::string& out = pc.display.stdoutText;
    for (const char* position : {"Primary   Master", "Secondary Master"}) {
      bool leftOut = c.once && c.confirmed.count(position);
      EXPECT_EQ(out.find(std::string("[") + position +
                         "] TALVERO CRW-4816A       2.00 RUNS 2.00 ALREADY, NOT FLASHED "
                         "AGAIN") != std::string::npos,
                leftOut)
          << out;
    }
    EXPECT_NE(pc.display.teletypeText.find(c.closing), std::string::npos) << pc.display.teletypeText;
  }
}

}  // namespace
