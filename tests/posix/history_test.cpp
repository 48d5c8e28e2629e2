// The flash history file: where it goes, appending, what a start-up and
// --history read from it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "host/history/line.h"
#include "posix/history/history.h"
#include "support/historyentry.h"
#include "support/testplatform.h"

namespace onposix {

namespace {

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
    bool had;
    std::string value;
  } saved[] = {{"MERIDOX_HISTORY", false, ""}, {"XDG_STATE_HOME", false, ""}, {"HOME", false, ""}};
  for (Saved& v : saved)
    if (const char* now = std::getenv(v.name)) v = {v.name, true, now};
  auto set = [](const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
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
  for (const Saved& v : saved) set(v.name, v.had ? v.value.c_str() : nullptr);
}

class FileHistoryTest : public ::testing::Test {
 protected:
  FileHistory history(const std::string& path) {
    HistoryPlace place = historyPlace();
    place.path = path;
    return FileHistory(
        place, [this](const std::string& line) { notices.push_back(line); }, [] { return std::time_t(1797501302); });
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
  EXPECT_EQ(readText(path),
            historyLine(entry("STARTED"), 1797501302) + "\n" + historyLine(entry("OK"), 1797501302) + "\n");
  EXPECT_TRUE(notices.empty());
  struct stat st;
  ASSERT_EQ(stat((dir.str() + "/state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A last line cut short keeps its own line; the next start names the
  // unfinished attempt.
  std::ofstream(path, std::ios::app) << "2026-12-17T10:00:00Z | attempt x";
  h.record(entry("STARTED", "1a2b3c4d-2"));
  std::string text = readText(path);
  EXPECT_NE(text.find("attempt x\n" + historyLine(entry("STARTED", "1a2b3c4d-2"), 1797501302) + "\n"),
            std::string::npos)
      << text;
  ASSERT_EQ(history(path).startupNotices().size(), 1u);
}

// Nothing but a regular file is written: one line, and no history at all.
TEST_F(FileHistoryTest, AFifoADeviceOrAFolderIsNotAHistory) {
  std::string fifo = dir.str() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (std::string path : {fifo, std::string("/dev/null"), dir.mkdir("folder")}) {
    SCOPED_TRACE(path);
    notices.clear();
    // Found at start-up.
    FileHistory atStart = history(path);
    EXPECT_EQ(atStart.startupNotices(),
              std::vector<std::string>{"Flash history not kept (" + path + " is not a regular file)."});
    atStart.record(entry("STARTED"));
    EXPECT_TRUE(notices.empty());
    // Found when the first line is written (the file changed since).
    FileHistory later = history(path);
    later.record(entry("STARTED"));
    later.record(entry("OK"));
    EXPECT_EQ(notices, std::vector<std::string>{"Flash history not written (" + path + " is not a regular file)."});
  }
}

TEST_F(FileHistoryTest, AFileThatCannotBeWrittenSaysSoOnceAndGoesOn) {
  std::string blocker = dir.write("plain", std::vector<uint8_t>{1});
  for (std::string path : {blocker + "/history", std::string()}) {
    notices.clear();
    FileHistory h = history(path);
    h.record(entry("STARTED"));
    h.record(entry("OK"));
    ASSERT_EQ(notices.size(), 1u) << path;
    EXPECT_EQ(notices[0], path.empty()
                              ? "Flash history not written (no MERIDOX_HISTORY, XDG_STATE_HOME or HOME to put it in)."
                              : "Flash history not written (" + path + ": Not a directory).");
  }
}

TEST_F(FileHistoryTest, PrintingTheHistorySaysWhyWhenThereIsNone) {
  std::string fifo = dir.str() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string cut = historyLine(entry("STARTED"), 1797501302) + "\n";
  struct Case {
    std::string path;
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
  dir.write("plain", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(printHistory(c.path), c.status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

// Read as a stream: a sparse multi-GB history costs a start-up no more
// memory than an empty one. Under an address-space limit far below the
// file's size the look ends (with the unfinished flash past the hole, or,
// on a slow disk, with the line that says the history is not read nor
// written), and a look given up writes nothing.
TEST_F(FileHistoryTest, ASparseMultiGigabyteHistoryUnderAMemoryLimit) {
  std::string path = dir.str() + "/sparse";
  std::string started = historyLine(entry("STARTED"), 1797501302) + "\n";
  { std::ofstream(path, std::ios::binary); }
  const off_t hole = off_t(3) << 30;
  ASSERT_EQ(truncate(path.c_str(), hole), 0);
  std::ofstream(path, std::ios::binary | std::ios::app) << "\n" << started;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    std::ifstream status("/proc/self/status");
    std::string word;
    unsigned long kB = 0;
    while (status >> word)
      if (word == "VmSize:" && status >> kB) break;
    limit.rlim_cur = (kB + 256 * 1024) * 1024;  // room for the look's thread, a quarter of a GB
    setrlimit(RLIMIT_AS, &limit);
    FileHistory h = history(path);
    std::vector<std::string> found = h.startupNotices();
    h.record(entry("STARTED", "later-1"));
    std::string text = found.size() == 1 ? found[0] : "lines: " + std::to_string(found.size());
    (void)!write(pipeEnds[1], text.data(), text.size());
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string text;
  char piece[512];
  for (ssize_t n; (n = read(pipeEnds[0], piece, sizeof piece)) > 0;) text.append(piece, size_t(n));
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  off_t before = hole + 1 + off_t(started.size());
  if (text.rfind("The flash of SUB\\x5CROM.BIN into [Secondary Slave ]", 0) == 0) {
    EXPECT_GT(st.st_size, before);  // read in time: the next line is written
  } else {
    EXPECT_EQ(text, "Flash history not read, nor written in this run (" + path + ": no answer within a second).");
    EXPECT_EQ(st.st_size, before);
  }
}

// What the file holds reaches the terminal escaped as a written field is:
// a forged line's control characters, at start-up and in --history. A line
// longer than any written one (64 KB) is passed over, the next one read.
TEST_F(FileHistoryTest, AForgedLineReachesNoTerminalRaw) {
  FlashEntry forged = entry("STARTED", "f-1");
  std::string line = historyLine(forged, 1797501302);
  std::string field = "SUB\\x5CROM.BIN";
  line.replace(line.find(field), field.size(), "\033]0;PWNED\007\033[2J\xFF");
  std::string path = dir.write("forged", std::string(100000, 'x') + "\n" + line + "\r\n");
  std::vector<std::string> found = history(path).startupNotices();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find("The flash of \\x1B]0;PWNED\\x07\\x1B[2J\\xFF into"), std::string::npos) << found[0];
  testing::internal::CaptureStdout();
  EXPECT_EQ(printHistory(path), 0);
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown.find('\033'), std::string::npos);
  EXPECT_EQ(shown.find("xxx"), std::string::npos);  // the long line left out
  EXPECT_NE(shown.find("\\x1B]0;PWNED\\x07\\x1B[2J\\xFF | 3 bytes"), std::string::npos) << shown;
  EXPECT_NE(shown.find("| NOT FINISHED\n"), std::string::npos) << shown;
}

// A full disk mid-line (here the file-size limit, which fails a write the
// same way) leaves the history as it was, with no torn fragment.
TEST_F(FileHistoryTest, AWriteCutShortLeavesNoFragment) {
  std::string first = historyLine(entry("STARTED"), 1797501302) + "\n";
  std::string path = dir.write("history", first);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {first.size() + 20, first.size() + 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    FileHistory h = history(path);
    h.record(entry("OK"));
    _exit(notices.size() == 1 && notices[0].find("File too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(readText(path), first);
}

}  // namespace

}  // namespace onposix
