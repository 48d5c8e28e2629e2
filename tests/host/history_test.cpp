// The flash history's lines: SHA-256, the fields and their escaping, how
// a history reads (pairs, unfinished flashes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/history/line.h"
#include "host/history/sha256.h"
#include "support/historyentry.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> unfinishedFlashNotices(const std::string& text) {
  HistoryAtStart found;
  for (const std::string& line : linesOf(text)) found.add(line);
  return found.unfinishedNotices();
}

std::string historyForReading(const std::string& text) {
  HistoryView view;
  for (const std::string& line : linesOf(text)) view.learn(line);
  std::string shown;
  for (const std::string& line : linesOf(text)) shown += view.show(line);
  return shown;
}

TEST(Sha256, KnownVectorsAcrossBlockAndPaddingBoundaries) {
  EXPECT_EQ(sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the block, padding takes a second one.
  EXPECT_EQ(sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
                "nopqrstu"),
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
  // A million 'a' in pieces that straddle the 64-byte blocks.
  Sha256 s;
  std::string piece(997, 'a');
  size_t left = 1000000;
  while (left) {
    size_t n = std::min(left, piece.size());
    s.add(piece.data(), n);
    left -= n;
  }
  EXPECT_EQ(s.hexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(HistoryLine, FieldsInOrder) {
  const std::string digest = sha("abc");
  FlashEntry big = entry("OK");
  big.fileBytes = 600000;
  big.sentBytes = 524288;
  FlashEntry unknown = entry("OK");
  unknown.sha256.clear();
  unknown.route.clear();
  unknown.boot.clear();
  struct Case {
    FlashEntry e;
    std::string line;
  } cases[] = {
      {entry("STARTED"), "2026-12-17T09:55:02Z | boot b0 | attempt 1a2b3c4d-1 | Secondary Slave  | /dev/sg1 (sr0, ata1) | "
                         "TALVERO CRW-4816A       1.00 | SUB\\x5CROM.BIN | 3 bytes | sha256 " + digest +
                         " | new revision 1.10 | STARTED"},
      // More than the image: the whole file's size and digest, and what was sent.
      {big, "2026-12-17T09:55:02Z | boot b0 | attempt 1a2b3c4d-1 | Secondary Slave  | /dev/sg1 (sr0, ata1) | "
            "TALVERO CRW-4816A       1.00 | SUB\\x5CROM.BIN | 600000 bytes, 524288 sent | sha256 " + digest +
            " | new revision 1.10 | OK"},
      {unknown, "2026-12-17T09:55:02Z | boot ? | attempt 1a2b3c4d-1 | Secondary Slave  | - | TALVERO CRW-4816A       1.00 | "
                "SUB\\x5CROM.BIN | ? bytes | sha256 ? | new revision 1.10 | OK"},
  };
  for (const Case& c : cases) EXPECT_EQ(historyLine(c.e, 1797501302), c.line);
}

// Whatever a field holds, the line splits at " | " into the same eleven fields,
// one line, and valid UTF-8 stays as it is.
TEST(HistoryLine, FieldsAreEscapedSoThatEveryLineSplitsAlike) {
  struct Case {
    std::string raw, escaped;
  } cases[] = {
      {"A | B.BIN", "A \\x7C B.BIN"},
      {"back\\slash", "back\\x5Cslash"},
      {"line\nbreak\r\t\x7F", "line\\x0Abreak\\x0D\\x09\\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},            // é €: valid UTF-8
      {"\xFF\xC3(\xC0\xAF\xED\xA0\x80", "\\xFF\\xC3(\\xC0\\xAF\\xED\\xA0\\x80"},  // stray, cut, overlong, surrogate
      {"end\xE2\x82", "end\\xE2\\x82"},                                     // cut at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeHistoryField(c.raw), c.escaped);
    FlashEntry e = entry(c.raw);
    e.fileName = c.raw;
    e.position = c.raw;
    std::string line = historyLine(e, 1797501302);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    std::vector<std::string> fields = splitHistoryLine(line);
    ASSERT_EQ(fields.size(), 11u) << line;
    EXPECT_EQ(fields[3], c.escaped);
    EXPECT_EQ(fields[6], c.escaped);
    EXPECT_EQ(fields[10], c.escaped);
  }
}

TEST(HistoryReading, StartedLinesPairWithTheirOutcome) {
  auto line = [](const std::string& outcome, const std::string& attempt, const std::string& inquiry,
                 const std::string& position = "Primary   Master") {
    FlashEntry e = entry(outcome, attempt);
    e.inquiryText = inquiry;
    e.position = position;
    return historyLine(e, 1797501302) + "\n";
  };
  const std::string old = "TALVERO CRW-4816A       1.00", flashed = "TALVERO CRW-4816A       1.10";
  const std::string oldForm = "2026-12-01T08:00:00Z | Primary   Master | simulated | x | R.BIN | 3 bytes | sha256 ? | "
                              "new revision 1.10 | OK\n";
  // Cut by a power loss: the next attempt finished, on the same drive.
  std::string retried = line("STARTED", "a-1", old) + line("STARTED", "b-1", old) + line("OK", "b-1", flashed);
  std::string cut = line("STARTED", "a-1", old) + line("OK", "a-1", flashed) + line("STARTED", "b-1", flashed);
  std::string twoDrives = line("STARTED", "a-1", old) + line("STARTED", "a-2", old, "Secondary Master") +
                          line("OK", "a-2", flashed, "Secondary Master");

  EXPECT_TRUE(unfinishedFlashNotices(oldForm + retried).empty());
  std::vector<std::string> notices = unfinishedFlashNotices(oldForm + cut);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "The flash of SUB\\x5CROM.BIN into [Primary   Master] " + flashed +
                            " started 2026-12-17T09:55:02Z and did not finish: that drive may need this file flashed "
                            "again before it is used.");
  notices = unfinishedFlashNotices(twoDrives);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("[Primary   Master]"), std::string::npos);

  // --history: the pair shows as its outcome, the unpaired STARTED as NOT FINISHED.
  std::string shown = historyForReading(oldForm + cut);
  EXPECT_EQ(shown, oldForm + line("OK, waiting for a restart", "a-1", flashed) + line("NOT FINISHED", "b-1", flashed));
  // A line written before the boot was recorded reads alike.
  std::string before = line("STARTED", "c-1", old, "Secondary Slave ");
  before.erase(before.find(" | boot b0"), std::string(" | boot b0").size());
  notices = unfinishedFlashNotices(before);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("into [Secondary Slave ]"), std::string::npos);
  EXPECT_EQ(historyForReading(before), before.substr(0, before.size() - 8) + "NOT FINISHED\n");
  // A last line without its line end still reads as a line.
  EXPECT_EQ(historyForReading(oldForm.substr(0, oldForm.size() - 1)), oldForm);
}

}  // namespace
