// The flash history: SHA-256, where the file goes, the line, appending.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/history/history.h"
#include "platform/history/line.h"
#include "platform/sha256.h"
#include "support/testplatform.h"

namespace {

std::string sha(const std::string& text) {
  Sha256 s;
  s.add(text.data(), text.size());
  return s.hexDigest();
}

TEST(Sha256, KnownVectorsAcrossBlockAndPaddingBoundaries) {
  // An empty message still fills one block with padding and length.
  EXPECT_EQ(sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the block, padding takes a second one.
  EXPECT_EQ(sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 112 bytes leave 48 after the first block. With the padding byte and the 8-byte length that
  // makes 57, so the padding fits the second block, unlike the case above.
  EXPECT_EQ(sha("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
                "nopqrstu"),
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
  // A million 'a' in pieces that straddle the 64-byte blocks.
  Sha256 s;
  // 997 is 15 * 64 + 37, so the fill level of the block shifts with each call. After 1003 full
  // pieces 9 bytes remain, which the min() below turns into a short last piece.
  std::string piece(997, 'a');
  size_t left = 1000000;
  while (left) {
    size_t n = std::min(left, piece.size());
    s.add(piece.data(), n);
    left -= n;
  }
  EXPECT_EQ(s.hexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(HistoryPath, ChosenFileThenXdgStateHomeThenHome) {
  struct Case {
    // nullptr stands for an unset variable, "" for one that is set but empty. An empty chosen file
    // counts as none, and a chosen path is taken whole, without meridox/history added.
    const char *chosen, *state, *home, *path;
  } cases[] = {
      {"/srv/h", "/st", "/home/u", "/srv/h"},
      {nullptr, "/st", "/home/u", "/st/meridox/history"},
      {"", "rel", "/home/u", "/home/u/.local/state/meridox/history"},  // a relative XDG_STATE_HOME is ignored
      {nullptr, nullptr, nullptr, ""},
  };
  // Put back as found: other tests of this program may read them.
  struct Saved {
    const char* name;
    bool had;
    std::string value;
  } saved[] = {{"MERIDOX_HISTORY", false, ""}, {"XDG_STATE_HOME", false, ""}, {"HOME", false, ""}};
  // The value is copied into a std::string because the pointer from getenv() may not survive the
  // setenv() calls below.
  for (Saved& v : saved)
    if (const char* now = std::getenv(v.name)) v = {v.name, true, now};
  auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  for (const Case& c : cases) {
    set("MERIDOX_HISTORY", c.chosen);
    set("XDG_STATE_HOME", c.state);
    set("HOME", c.home);
    EXPECT_EQ(historyPath(), c.path);
  }
  // The checks above are EXPECTs, which do not leave the test, so this line is reached after a
  // mismatch too. A variable that was unset is removed again, not set to "".
  for (const Saved& v : saved) set(v.name, v.had ? v.value.c_str() : nullptr);
}

// The blank at the end of the position is part of the value, hence two spaces before the bar in
// the expected lines. The backslash in the file name comes out as \x5C, and digest and sizes all
// belong to the three bytes "abc".
FlashEntry entry(const std::string& outcome, const std::string& attempt = "1a2b3c4d-1") {
  FlashEntry e;
  e.attempt = attempt;
  e.position = "Secondary Slave ";
  e.route = "/dev/sg1 (sr0, ata1)";
  e.inquiryText = "TALVERO CRW-4816A       1.00";
  e.fileName = "SUB\\ROM.BIN";
  e.fileBytes = 3;
  e.sha256 = sha("abc");
  e.sentBytes = 3;
  e.revision = "1.10";
  e.outcome = outcome;
  return e;
}

// Binary mode keeps the bytes as they are on disk. A missing file reads as "", just like an empty
// one.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HistoryLine, FieldsInOrder) {
  const std::string digest = sha("abc");
  FlashEntry big = entry("OK");
  big.fileBytes = 600000;
  // Sent and file size now differ, which is what adds ", 524288 sent"; where both are 3 the line
  // says only "3 bytes".
  big.sentBytes = 524288;
  FlashEntry unknown = entry("OK");
  // Without a digest the size is not believed either: fileBytes is still 3, yet the line shows "?
  // bytes". The cleared route becomes "-".
  unknown.sha256.clear();
  unknown.route.clear();
  struct Case {
    FlashEntry e;
    std::string line;
  } cases[] = {
      {entry("STARTED"), "2026-12-17T09:55:02Z | attempt 1a2b3c4d-1 | Secondary Slave  | /dev/sg1 (sr0, ata1) | "
                         "TALVERO CRW-4816A       1.00 | SUB\\x5CROM.BIN | 3 bytes | sha256 " + digest +
                         " | new revision 1.10 | STARTED"},
      // More than the image: the whole file's size and digest, and what was sent.
      {big, "2026-12-17T09:55:02Z | attempt 1a2b3c4d-1 | Secondary Slave  | /dev/sg1 (sr0, ata1) | "
            "TALVERO CRW-4816A       1.00 | SUB\\x5CROM.BIN | 600000 bytes, 524288 sent | sha256 " + digest +
            " | new revision 1.10 | OK"},
      {unknown, "2026-12-17T09:55:02Z | attempt 1a2b3c4d-1 | Secondary Slave  | - | TALVERO CRW-4816A       1.00 | "
                "SUB\\x5CROM.BIN | ? bytes | sha256 ? | new revision 1.10 | OK"},
  };
  // The second argument is in seconds since the epoch: 1797501302 leaves 35702 seconds in its day,
  // the 09:55:02 of the expected lines, in UTC whatever the local zone.
  for (const Case& c : cases) EXPECT_EQ(historyLine(c.e, 1797501302), c.line);
}

// Whatever a field holds, the line splits at " | " into the same ten fields,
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
    // Escaping the bar alone is enough to break up " | " inside a field. The backslash must be
    // escaped as well, or a name that really contains \x7C would look like an escaped bar.
    EXPECT_EQ(escapeHistoryField(c.raw), c.escaped);
    FlashEntry e = entry(c.raw);
    e.fileName = c.raw;
    e.position = c.raw;
    std::string line = historyLine(e, 1797501302);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // Splitting does not undo the escapes. Fields 2, 5 and 9 are position, file name and outcome,
    // so the raw text is tried in the middle and at the end of the line.
    std::vector<std::string> fields = splitHistoryLine(line);
    ASSERT_EQ(fields.size(), 10u) << line;
    EXPECT_EQ(fields[2], c.escaped);
    EXPECT_EQ(fields[5], c.escaped);
    EXPECT_EQ(fields[9], c.escaped);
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
  // The inquiry text changes with the revision when a flash succeeds, so a STARTED line and its
  // outcome cannot be matched by it; the attempt does that.
  const std::string old = "TALVERO CRW-4816A       1.00", flashed = "TALVERO CRW-4816A       1.10";
  // This form has nine fields and no attempt. It must neither raise a notice nor be altered for
  // reading.
  const std::string oldForm = "2026-12-01T08:00:00Z | Primary   Master | simulated | x | R.BIN | 3 bytes | sha256 ? | "
                              "new revision 1.10 | OK\n";
  // Cut by a power loss: the next attempt finished, on the same drive.
  std::string retried = line("STARTED", "a-1", old) + line("STARTED", "b-1", old) + line("OK", "b-1", flashed);
  // Attempt a-1 is complete, b-1 has no outcome and nothing later at its position, so exactly one
  // notice is due.
  std::string cut = line("STARTED", "a-1", old) + line("OK", "a-1", flashed) + line("STARTED", "b-1", flashed);
  // The same model sits at both positions. The success of a-2 on the secondary master must not
  // settle a-1 on the primary master, so the position counts and not the inquiry text alone.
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
  // The STARTED line of a-1 disappears in favour of its outcome, while b-1 keeps its line and only
  // the last field changes.
  EXPECT_EQ(shown, oldForm + line("OK", "a-1", flashed) + line("NOT FINISHED", "b-1", flashed));
  // A last line without its line end still reads as a line.
  EXPECT_EQ(historyForReading(oldForm.substr(0, oldForm.size() - 1)), oldForm);
}

class FileHistoryTest : public ::testing::Test {
 protected:
  // The clock is fixed so that recorded lines can be compared with historyLine() at the same time.
  // The notice callback holds this, so the returned object must not outlive the fixture.
  FileHistory history(const std::string& path) {
    return FileHistory(path, [this](const std::string& line) { notices.push_back(line); },
                       [] { return std::time_t(1797501302); });
  }
  TempDir dir;
  std::vector<std::string> notices;
};

TEST_F(FileHistoryTest, AppendsEachLineAndCreatesItsFolder) {
  std::string path = dir.str() + "/state/meridox/history";
  FileHistory h = history(path);
  EXPECT_TRUE(h.startupNotices().empty());  // no file yet
  // Neither state nor state/meridox exists yet, so the first record has to create both levels.
  h.record(entry("STARTED"));
  h.record(entry("OK"));
  EXPECT_EQ(readText(path), historyLine(entry("STARTED"), 1797501302) + "\n" + historyLine(entry("OK"), 1797501302) + "\n");
  EXPECT_TRUE(notices.empty());
  struct stat st;
  ASSERT_EQ(stat((dir.str() + "/state").c_str(), &st), 0);
  // The mask removes the file type bits from st_mode. The created folder must be open to its owner
  // only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A last line cut short keeps its own line; the next start names the
  // unfinished attempt.
  std::ofstream(path, std::ios::app) << "2026-12-17T10:00:00Z | attempt x";
  h.record(entry("STARTED", "1a2b3c4d-2"));
  std::string text = readText(path);
  // The fragment had no line end, so record() must add one before its own line; otherwise the new
  // entry would be glued to "attempt x" and lost to the splitter.
  EXPECT_NE(text.find("attempt x\n" + historyLine(entry("STARTED", "1a2b3c4d-2"), 1797501302) + "\n"), std::string::npos)
      << text;
  // Only 1a2b3c4d-2 lacks an outcome. 1a2b3c4d-1 is paired, and the fragment is too short to be an
  // entry.
  ASSERT_EQ(history(path).startupNotices().size(), 1u);
}

// Nothing but a regular file is written: one line, and no history at all.
TEST_F(FileHistoryTest, AFifoADeviceOrAFolderIsNotAHistory) {
  std::string fifo = dir.str() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO opened in the ordinary way blocks until the other end is opened, which would hang the
  // test. /dev/null would accept every line and keep none, so a successful write proves nothing.
  for (std::string path : {fifo, std::string("/dev/null"), dir.mkdir("folder")}) {
    SCOPED_TRACE(path);
    notices.clear();
    // Found at start-up.
    FileHistory atStart = history(path);
    EXPECT_EQ(atStart.startupNotices(), std::vector<std::string>{"Flash history not kept (" + path + " is not a regular file)."});
    // The start-up notice has already told the user, so later records stay silent.
    atStart.record(entry("STARTED"));
    EXPECT_TRUE(notices.empty());
    // Found when the first line is written (the file changed since).
    FileHistory later = history(path);
    later.record(entry("STARTED"));
    // The second record must add nothing; the comparison below expects a single notice for both.
    later.record(entry("OK"));
    EXPECT_EQ(notices, std::vector<std::string>{"Flash history not written (" + path + " is not a regular file)."});
  }
}

TEST_F(FileHistoryTest, AFileThatCannotBeWrittenSaysSoOnceAndGoesOn) {
  // A plain file where a folder is needed makes creating the history fail with "Not a directory",
  // even for root. The empty path is what historyPath() returns when no variable helps.
  std::string blocker = dir.write("plain", std::vector<uint8_t>{1});
  for (std::string path : {blocker + "/history", std::string()}) {
    notices.clear();
    FileHistory h = history(path);
    h.record(entry("STARTED"));
    h.record(entry("OK"));
    ASSERT_EQ(notices.size(), 1u) << path;
    EXPECT_EQ(notices[0], path.empty() ? "Flash history not written (no MERIDOX_HISTORY, XDG_STATE_HOME or HOME to put it in)."
                                       : "Flash history not written (" + path + ": Not a directory).");
  }
}

TEST_F(FileHistoryTest, PrintingTheHistorySaysWhyWhenThereIsNone) {
  std::string fifo = dir.str() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string cut = historyLine(entry("STARTED"), 1797501302) + "\n";
  struct Case {
    std::string path;
    // 0 covers a history that is merely missing or empty, with the message on standard output; 3
    // means that the path cannot be a history, with the reason on standard error.
    int status;
    std::string out, err;
  } cases[] = {
      {dir.str() + "/missing", 0, "No flash recorded yet in " + dir.str() + "/missing.\n", ""},
      {dir.write("empty", ""), 0, "No flash recorded yet in " + dir.str() + "/empty.\n", ""},
      {"", 0, "No flash recorded yet.\n", ""},
      {dir.mkdir("folder"), 3, "", dir.str() + "/folder is not a regular file\n"},
      {fifo, 3, "", fifo + " is not a regular file\n"},
      {dir.str() + "/plain/history", 3, "", dir.str() + "/plain/history: Not a directory\n"},
      {dir.write("cut", cut), 0, historyLine(entry("NOT FINISHED"), 1797501302) + "\n", ""},
  };
  // The row with plain/history holds only a path, so it is enough to create this file before the
  // loop. The other files are written while the array is built.
  dir.write("plain", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(printHistory(c.path), c.status);
    // Fetching the text also ends the capture. Both streams must be fetched in each round, because
    // starting a second capture of the same stream aborts the test program.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

}  // namespace
