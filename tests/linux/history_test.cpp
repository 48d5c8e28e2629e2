// The flash history file: where it goes, appending, what a start-up and
// --history read from it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/historyentry.h"
#include "host/history/line.h"
#include "linux/history/history.h"
#include "support/testplatform.h"

namespace {

// A file that cannot be opened reads as "", so a missing history shows up as a text mismatch and
// not as an error of its own.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}


// An empty MERIDOX_HISTORY counts as unset: the third row falls past it and past the relative
// "rel" to HOME. With nothing set, a user gets "" while root still gets its fixed path.
TEST(HistoryPath, ChosenFileThenRootsOwnThenXdgStateHomeThenHome) {
  struct Case {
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
    // Tells a variable that was unset from one set to "", which value alone cannot.
    bool had;
    std::string value;
  } saved[] = {{"MERIDOX_HISTORY", false, ""}, {"XDG_STATE_HOME", false, ""}, {"HOME", false, ""}};
  // The text is copied into a std::string because the setenv calls below may invalidate the
  // pointer getenv returned.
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
    EXPECT_EQ(historyPath(false), c.path);
    // Root never makes folders in a home (sudo -E keeps the user's): only
    // a chosen file moves its history.
    EXPECT_EQ(historyPath(true), c.chosen && *c.chosen ? c.chosen : "/var/lib/meridox/history");
  }
  // The loop above uses EXPECT, which carries on after a failure, so this restoring is reached
  // even when a row is wrong.
  for (const Saved& v : saved) set(v.name, v.had ? v.value.c_str() : nullptr);
}

class FileHistoryTest : public ::testing::Test {
 protected:
  // Only the path is replaced in what historyPlace() gives. The clock is fixed so that whole lines
  // can be compared, and the notice callback writes into this fixture, so the returned object must
  // not outlive the test.
  FileHistory history(const std::string& path) {
    HistoryPlace place = historyPlace();
    place.path = path;
    return FileHistory(place, [this](const std::string& line) { notices.push_back(line); },
                       [] { return std::time_t(1797501302); });
  }
  TempDir dir;
  std::vector<std::string> notices;
};

TEST_F(FileHistoryTest, AppendsEachLineAndCreatesItsFolder) {
  std::string path = dir.str() + "/state/meridox/history";
  FileHistory h = history(path);
  EXPECT_TRUE(h.startupNotices().empty());  // no file yet
  h.record(entry("STARTED"));
  h.record(entry("OK"));
  EXPECT_EQ(readText(path), historyLine(entry("STARTED"), 1797501302) + "\n" + historyLine(entry("OK"), 1797501302) + "\n");
  EXPECT_TRUE(notices.empty());
  // The mode is checked on the topmost folder that record() had to create, not just on the one
  // holding the file. ASSERT keeps st from being read unfilled.
  struct stat st;
  ASSERT_EQ(stat((dir.str() + "/state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A last line cut short keeps its own line; the next start names the
  // unfinished attempt.
  std::ofstream(path, std::ios::app) << "2026-12-17T10:00:00Z | attempt x";
  h.record(entry("STARTED", "1a2b3c4d-2"));
  std::string text = readText(path);
  EXPECT_NE(text.find("attempt x\n" + historyLine(entry("STARTED", "1a2b3c4d-2"), 1797501302) + "\n"), std::string::npos)
      << text;
  // A fresh object reads the file as a new start would. The first STARTED was closed by its OK and
  // the cut line adds nothing, so exactly one notice is due.
  ASSERT_EQ(history(path).startupNotices().size(), 1u);
}

// Nothing but a regular file is written: one line, and no history at all.
TEST_F(FileHistoryTest, AFifoADeviceOrAFolderIsNotAHistory) {
  // A blocking open of a FIFO waits for its other end, so the type has to be found out without one
  // or this test hangs.
  std::string fifo = dir.str() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (std::string path : {fifo, std::string("/dev/null"), dir.mkdir("folder")}) {
    SCOPED_TRACE(path);
    notices.clear();
    // Found at start-up.
    FileHistory atStart = history(path);
    // Asking for the start-up notices first is what keeps the following record() silent: the
    // problem has already been told.
    EXPECT_EQ(atStart.startupNotices(), std::vector<std::string>{"Flash history not kept (" + path + " is not a regular file)."});
    atStart.record(entry("STARTED"));
    EXPECT_TRUE(notices.empty());
    // Found when the first line is written (the file changed since).
    FileHistory later = history(path);
    // Here startupNotices() is not called, so the first record() reports the problem and the
    // second adds no repeat.
    later.record(entry("STARTED"));
    later.record(entry("OK"));
    EXPECT_EQ(notices, std::vector<std::string>{"Flash history not written (" + path + " is not a regular file)."});
  }
}

TEST_F(FileHistoryTest, AFileThatCannotBeWrittenSaysSoOnceAndGoesOn) {
  // A one-byte regular file used as a parent folder makes the path fail with "Not a directory";
  // this fails for root too, unlike a permission bit.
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
  // A lone STARTED line with no result after it; the last row expects it printed as NOT FINISHED.
  std::string cut = historyLine(entry("STARTED"), 1797501302) + "\n";
  struct Case {
    std::string path;
    // 0 when there is merely nothing recorded, 3 when the path cannot be read as a history; the
    // message then goes to stderr and stdout stays empty.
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
  // Must exist before the loop runs: without it "plain/history" would be just a missing file and
  // give status 0.
  dir.write("plain", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(printHistory(c.path), c.status);
    // Fetching the text also ends that capture, so both streams are fetched in each pass before
    // the next one starts capturing again.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

}  // namespace
