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
  EXPECT_EQ(
      sha("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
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
  big.pc = "ACME Box 9";
  FlashEntry unknown = entry("OK");
  unknown.sha256.clear();
  unknown.route.clear();
  unknown.boot.clear();
  struct Case {
    FlashEntry e;
    std::string line;
    // clang-format off
  } cases[] = {
      {entry("STARTED"), "2026-12-17T09:55:02Z | boot b0 | pc ? | attempt 1a2b3c4d-1 | Secondary Slave  | /dev/sg1 (sr0, ata1) | "
                         "TALVERO CRW-4816A       1.00 | SUB\\x5CROM.BIN | 3 bytes | sha256 " + digest +
                         " | new revision 1.10 | STARTED"},
      // More than the image: the whole file's size and digest, and what was sent.
      {big, "2026-12-17T09:55:02Z | boot b0 | pc ACME Box 9 | attempt 1a2b3c4d-1 | Secondary Slave  | /dev/sg1 (sr0, ata1) | "
            "TALVERO CRW-4816A       1.00 | SUB\\x5CROM.BIN | 600000 bytes, 524288 sent | sha256 " + digest +
            " | new revision 1.10 | OK"},
      {unknown, "2026-12-17T09:55:02Z | boot ? | pc ? | attempt 1a2b3c4d-1 | Secondary Slave  | - | TALVERO CRW-4816A       1.00 | "
                "SUB\\x5CROM.BIN | ? bytes | sha256 ? | new revision 1.10 | OK"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(historyLine(c.e, 1797501302), c.line);
}

// Whatever a field holds, the line splits at " | " into the same twelve fields,
// one line, and valid UTF-8 stays as it is.
TEST(HistoryLine, FieldsAreEscapedSoThatEveryLineSplitsAlike) {
  struct Case {
    std::string raw, escaped;
    // clang-format off
  } cases[] = {
      {"A | B.BIN", "A \\x7C B.BIN"},
      {"back\\slash", "back\\x5Cslash"},
      {"line\nbreak\r\t\x7F", "line\\x0Abreak\\x0D\\x09\\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},            // é €: valid UTF-8
      {"\xFF\xC3(\xC0\xAF\xED\xA0\x80", "\\xFF\\xC3(\\xC0\\xAF\\xED\\xA0\\x80"},  // stray, cut, overlong, surrogate
      {"end\xE2\x82", "end\\xE2\\x82"},                                     // cut at the end
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(escapeHistoryField(c.raw), c.escaped);
    FlashEntry e = entry(c.raw);
    e.fileName = c.raw;
    e.position = c.raw;
    e.pc = c.raw;
    std::string line = historyLine(e, 1797501302);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    std::vector<std::string> fields = splitHistoryLine(line);
    ASSERT_EQ(fields.size(), 12u) << line;
    EXPECT_EQ(fields[2], "pc " + c.escaped);
    EXPECT_EQ(fields[4], c.escaped);
    EXPECT_EQ(fields[7], c.escaped);
    EXPECT_EQ(fields[11], c.escaped);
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
  const std::string oldForm =
      "2026-12-01T08:00:00Z | Primary   Master | simulated | x | R.BIN | 3 bytes | sha256 ? | "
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

namespace {

// A drive found at a later start, against the history of its flashes: what
// is appended (once), said and listed.
TEST(HistoryAtStart, AFlashIsConfirmedWaitsOrIsNotTakenOnce) {
  const std::string old = "TALVERO CRW-4816A       1.00", flashed = "TALVERO CRW-4816A       1.10";
  const std::string master = "Primary   Master", route = "simulated";
  auto line = [&](const std::string& outcome, const std::string& attempt, const std::string& boot,
                  const std::string& position = "Primary   Master") {
    FlashEntry e = entry(outcome, attempt);
    e.position = position;
    e.route = route;
    e.inquiryText = old;
    e.boot = boot;
    return historyLine(e, 1797501302);
  };
  std::vector<std::string> ok = {line("STARTED", "a-1", "b1"), line("OK", "a-1", "b1")};
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string position, inquiry, bootNow;
    std::string outcome, state, said;  // outcome "": nothing appended
    // clang-format off
  } cases[] = {
      {"runs the new revision", ok, master, flashed, "b2", "CONFIRMED", "",
       "[Primary   Master] TALVERO CRW-4816A now runs 1.10, as flashed on 2026-12-17 from SUB\\x5CROM.BIN."},
      {"the new revision in the same boot", ok, master, flashed, "b1", "CONFIRMED", "", "now runs 1.10"},
      {"no restart yet", ok, master, old, "b1", "", "waiting for a restart",
       "flashed 1.10 on 2026-12-17 from SUB\\x5CROM.BIN, the PC has not been restarted since: power it off and on"},
      {"restarted, the old revision", ok, master, old, "b2", "NOT TAKEN", "NOT TAKEN",
       "still runs 1.00 after a restart (flashed 1.10 on 2026-12-17 from SUB\\x5CROM.BIN): switch the PC off fully"},
      {"a drive moved to another position", ok, "Secondary Master", flashed, "b2", "", "", ""},
      {"another route", ok, master, flashed, "b2", "", "", ""},
      {"already confirmed", {ok[0], ok[1], line("CONFIRMED", "a-1", "b2")}, master, flashed, "b3", "", "", ""},
      {"not taken before", {ok[0], ok[1], line("NOT TAKEN", "a-1", "b2")}, master, old, "b3", "", "NOT TAKEN", ""},
      {"a later OK attempt counts", {ok[0], ok[1], line("CONFIRMED", "a-1", "b2"), line("OK", "a-2", "b2")}, master,
       old, "b2", "", "waiting for a restart", "flashed 1.10"},
      {"a failed attempt only", {line("STARTED", "a-1", "b1"), line("FAIL or FLASH-ROM Not Support [51][03]", "a-1", "b1")},
       master, old, "b2", "", "", ""},
      {"a line without a boot (written before)", {ok[0], ok[1].substr(0, 23) + ok[1].substr(33)}, master, old, "b2", "",
       "", ""},
      {"cut and forged lines", {ok[0], ok[1], ok[1].substr(0, 60), "x | boot b | attempt a-1 | OK"}, master, old, "b2",
       "NOT TAKEN", "NOT TAKEN", "still runs 1.00"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryAtStart found;
    for (const std::string& l : c.lines) found.add(l);
    std::string checkedRoute = std::string(c.what) == "another route" ? "/dev/sg1" : route;
    HistoryAtStart::Check check = found.check(c.position, checkedRoute, c.inquiry, c.bootNow, 1797601302);
    EXPECT_EQ(check.state, c.state);
    EXPECT_NE(check.notice.find(c.said), std::string::npos) << check.notice;
    if (c.said.empty()) {
      EXPECT_EQ(check.notice, "");
    }
    if (c.outcome.empty()) {
      EXPECT_EQ(check.line, "");
      continue;
    }
    // The attempt's line again, found so at this start, in this boot.
    std::vector<std::string> fields = splitHistoryLine(check.line);
    ASSERT_EQ(fields.size(), 12u) << check.line;
    EXPECT_EQ(fields[0], "2026-12-18T13:41:42Z");
    EXPECT_EQ(fields[1], "boot " + c.bootNow);
    EXPECT_EQ(fields[2], "pc ?");
    EXPECT_EQ(fields[3], "attempt a-1");
    EXPECT_EQ(fields[6], c.inquiry);
    EXPECT_EQ(fields[10], "new revision 1.10");
    EXPECT_EQ(fields[11], c.outcome);
    // Once: a second look in this run, and the next start, append nothing.
    EXPECT_EQ(found.check(c.position, checkedRoute, c.inquiry, c.bootNow, 1797601302).line, "");
    HistoryAtStart next;
    for (const std::string& l : c.lines) next.add(l);
    next.add(check.line);
    HistoryAtStart::Check again = next.check(c.position, checkedRoute, c.inquiry, c.bootNow + "x", 1797601302);
    EXPECT_EQ(again.line, "");
    EXPECT_EQ(again.state, c.state);
  }
}

// A drive is known across a restart by where it hangs: the kernel's device
// names (/dev/sg3, sr3) follow the order it found the drives in that boot.
TEST(HistoryAtStart, ADriveIsKnownByWhereItHangsNotByItsDeviceNames) {
  FlashEntry ok = entry("OK", "a-1");
  ok.route = "/dev/sg3 (sr3, usb 1-1)";
  const struct {
    const char* routeNow;
    bool same;
    // clang-format off
  } cases[] = {
      {"/dev/sg3 (sr3, usb 1-1)", true},
      {"/dev/sg2 (sr2, usb 1-1)", true},
      {"/dev/sr12 (sg0, usb 1-1)", true},
      {"/dev/sg3 (sr3, usb 1-2)", false},
      {"/dev/sg3 (sr3, ata1)", false},
      {"ports 0x1F0", false},
      {"/dev/sg3", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.routeNow);
    HistoryAtStart found;
    found.add(historyLine(ok, 1797501302));
    HistoryAtStart::Check check = found.check(ok.position, c.routeNow, "TALVERO CRW-4816A       1.10", "b2", 0);
    EXPECT_EQ(check.line.find("| CONFIRMED") != std::string::npos, c.same) << check.line;
    // The line keeps the route the drive had then.
    if (c.same) {
      EXPECT_NE(check.line.find("| /dev/sg3 (sr3, usb 1-1) |"), std::string::npos) << check.line;
    }
  }
}

// Two drives of one model each answer for their own attempt, and a
// confirmation never hides a later attempt that did not finish.
TEST(HistoryAtStart, TwoDrivesOfOneModelAndAnUnfinishedAttempt) {
  auto line = [](const std::string& outcome, const std::string& attempt, const std::string& position) {
    FlashEntry e = entry(outcome, attempt);
    e.position = position;
    e.route = "simulated";
    return historyLine(e, 1797501302);
  };
  HistoryAtStart found;
  for (const std::string& l : {line("STARTED", "a-1", "Primary   Master"), line("OK", "a-1", "Primary   Master"),
                               line("STARTED", "a-2", "Secondary Master"), line("OK", "a-2", "Secondary Master"),
                               line("STARTED", "b-1", "Primary   Master")})
    found.add(l);
  HistoryAtStart::Check first = found.check("Primary   Master", "simulated", "TALVERO CRW-4816A       1.10", "b1", 0);
  HistoryAtStart::Check second = found.check("Secondary Master", "simulated", "TALVERO CRW-4816A       1.00", "b9", 0);
  EXPECT_NE(first.line.find("| attempt a-1 | Primary   Master |"), std::string::npos) << first.line;
  EXPECT_NE(first.line.find("| CONFIRMED"), std::string::npos);
  EXPECT_NE(second.line.find("| attempt a-2 | Secondary Master |"), std::string::npos) << second.line;
  EXPECT_NE(second.line.find("| NOT TAKEN"), std::string::npos);
  found.add(first.line);
  ASSERT_EQ(found.unfinishedNotices().size(), 1u);
  EXPECT_NE(found.unfinishedNotices()[0].find("[Primary   Master]"), std::string::npos);
}

// One history, two PCs (a stick's): each start looks at its own PC's lines,
// so one PC's success never hides another's unfinished flash; lines from
// before the PC was named count as every PC's.
TEST(HistoryAtStart, ADrivesLinesAreItsOwnPCs) {
  auto line = [](const std::string& outcome, const std::string& attempt, const std::string& pc) {
    FlashEntry e = entry(outcome, attempt);
    e.pc = pc;
    return historyLine(e, 1797501302);
  };
  std::vector<std::string> lines = {line("STARTED", "a-1", "ACME | Box"), line("STARTED", "b-1", "OTHER Tower"),
                                    line("OK", "b-1", "OTHER Tower")};
  HistoryAtStart first("ACME | Box"), second("OTHER Tower"), unnamed("");
  for (const std::string& l : lines) first.add(l), second.add(l), unnamed.add(l);
  ASSERT_EQ(first.unfinishedNotices().size(), 1u);
  EXPECT_TRUE(second.unfinishedNotices().empty());
  EXPECT_TRUE(unnamed.unfinishedNotices().empty());  // "pc ?" is neither
  // The check of the other PC's drive finds its OK flash; this PC's does not.
  EXPECT_FALSE(
      second.check("Secondary Slave ", "/dev/sg1 (sr0, ata1)", "TALVERO CRW-4816A       1.10", "b1", 0).line.empty());
  EXPECT_TRUE(
      first.check("Secondary Slave ", "/dev/sg1 (sr0, ata1)", "TALVERO CRW-4816A       1.10", "b1", 0).line.empty());
  // A line without a PC field (an older MERIDOX's) is every PC's.
  std::string old = line("STARTED", "c-1", "x");
  old.erase(old.find(" | pc x"), 7);
  HistoryAtStart any("OTHER Tower");
  any.add(old);
  EXPECT_EQ(any.unfinishedNotices().size(), 1u);
}

// What the stick asks before it flashes: the drive runs the revision now,
// and a CONFIRMED line (read, or appended at this start) found it so.
TEST(HistoryAtStart, RunsConfirmedOnlyWhatAConfirmedLineFound) {
  FlashEntry ok = entry("OK", "a-1");
  ok.route = "simulated";
  HistoryAtStart found;
  found.add(historyLine(ok, 1797501302));
  const std::string now110 = "TALVERO CRW-4816A       1.10", now100 = "TALVERO CRW-4816A       1.00";
  EXPECT_FALSE(found.runsConfirmed("Secondary Slave ", "simulated", now110, "1.10"));  // not confirmed yet
  HistoryAtStart::Check check = found.check("Secondary Slave ", "simulated", now110, "b2", 0);
  EXPECT_NE(check.line.find("| CONFIRMED"), std::string::npos);
  EXPECT_TRUE(found.runsConfirmed("Secondary Slave ", "simulated", now110, "1.10"));
  EXPECT_FALSE(found.runsConfirmed("Secondary Slave ", "simulated", now110, "1.20"));  // another file
  EXPECT_FALSE(found.runsConfirmed("Primary   Master", "simulated", now110, "1.10"));  // another drive
  HistoryAtStart read;
  read.add(historyLine(ok, 1797501302));
  read.add(check.line);
  EXPECT_TRUE(read.runsConfirmed("Secondary Slave ", "simulated", now110, "1.10"));
  EXPECT_FALSE(read.runsConfirmed("Secondary Slave ", "simulated", now100, "1.10"));  // flashed back since
}

TEST(HistoryReading, EachOkAttemptShowsItsState) {
  auto line = [](const std::string& outcome, const std::string& attempt, const std::string& position,
                 const std::string& pc = "") {
    FlashEntry e = entry(outcome, attempt);
    e.position = position;
    e.pc = pc;
    return historyLine(e, 1797501302) + "\n";
  };
  const std::string pm = "Primary   Master", ps = "Primary   Slave ", sm = "Secondary Master";
  const std::string fail = "FAIL or FLASH-ROM Not Support [51][03]";
  // Primary Slave: an OK, a failed try, then another OK that replaces the first (which can no longer be
  // confirmed: only a drive's newest OK is); the same position on another PC is another drive.
  std::string text = line("OK", "a-1", pm) + line("OK", "a-2", ps) + line("OK", "a-3", sm) +
                     line("CONFIRMED", "a-1", pm) + line("NOT TAKEN", "a-3", sm) + line(fail, "a-4", ps) +
                     line("OK", "a-5", ps) + line("OK", "a-6", ps, "other pc");
  EXPECT_EQ(historyForReading(text), line("OK, confirmed", "a-1", pm) + line("OK, flashed again", "a-2", ps) +
                                         line("OK, NOT TAKEN", "a-3", sm) + line(fail, "a-4", ps) +
                                         line("OK, waiting for a restart", "a-5", ps) +
                                         line("OK, waiting for a restart", "a-6", ps, "other pc"));
}

TEST(HistoryNotice, WrapsWithinTheColumnsAtBlanks) {
  std::string text =
      "[Primary   Master] TALVERO CRW-4816A still runs 1.00 after a restart (flashed 1.10 on 2026-12-17 "
      "from CRW4816A.BIN): switch the PC off fully; " +
      std::string(100, 'x') + " end.";
  std::vector<std::string> lines = wrapNotice(text);
  ASSERT_GE(lines.size(), 3u);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 79u) << lines[i];
    if (i) {
      EXPECT_EQ(lines[i].substr(0, 2), "  ");
    }
    joined += (i ? " " + lines[i].substr(2) : lines[i]);
  }
  // Nothing lost but the blanks it broke at (a word longer than a line is cut).
  std::string squeezed = joined, original = text;
  std::erase(squeezed, ' ');
  std::erase(original, ' ');
  EXPECT_EQ(squeezed, original);
  EXPECT_EQ(wrapNotice("short"), std::vector<std::string>{"short"});
  EXPECT_TRUE(wrapNotice("").empty());
}

}  // namespace
