// The flash history: SHA-256, where the file goes, the line, appending.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "linux/history/history.h"
#include "host/history/sha256.h"
#include "support/testplatform.h"

namespace {

std::string sha(const std::string& text) {
  Sha256 s;
  s.add(text.data(), text.size());
  return s.hexDigest();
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

TEST(HistoryPath, ChosenFileThenXdgStateHomeThenHome) {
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
  for (const Saved& v : saved) set(v.name, v.had ? v.value.c_str() : nullptr);
}

FlashEntry entry(const std::string& hostPath) {
  return {"Secondary Slave ", "/dev/sg1 (sr0, ata1)", "TALVERO CRW-4816A       1.00", "SUB\\ROM.BIN", hostPath, "1.10",
          "FAIL or FLASH-ROM Not Support [51][03]"};
}

TEST(FileHistory, AppendsOneLinePerAttemptAndCreatesItsFolder) {
  TempDir dir;
  std::string rom = dir.write("rom.bin", std::vector<uint8_t>{'a', 'b', 'c'});
  std::string path = dir.str() + "/state/meridox/history";
  std::vector<std::string> notices;
  FileHistory history(path, [&](const std::string& line) { notices.push_back(line); }, [] { return std::time_t(1797501302); });
  history.record(entry(rom));
  FlashEntry simulated = entry("");
  simulated.route = "simulated";
  simulated.fileName = "BAD\nNAME";
  simulated.outcome = "OK";
  history.record(simulated);

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "2026-12-17T09:55:02Z | Secondary Slave  | /dev/sg1 (sr0, ata1) | TALVERO CRW-4816A       1.00 | SUB\\ROM.BIN | "
            "3 bytes | sha256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad | new revision 1.10 | FAIL or "
            "FLASH-ROM Not Support [51][03]\n"
            "2026-12-17T09:55:02Z | Secondary Slave  | simulated | TALVERO CRW-4816A       1.00 | BAD?NAME | ? bytes | "
            "sha256 ? | new revision 1.10 | OK\n");
  EXPECT_TRUE(notices.empty());
  struct stat st;
  ASSERT_EQ(stat((dir.str() + "/state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FileHistory, AFileThatCannotBeWrittenSaysSoOnceAndGoesOn) {
  TempDir dir;
  std::string blocker = dir.write("plain", std::vector<uint8_t>{1});
  for (std::string path : {blocker + "/history", std::string()}) {
    std::vector<std::string> notices;
    FileHistory history(path, [&](const std::string& line) { notices.push_back(line); });
    history.record(entry(""));
    history.record(entry(""));
    ASSERT_EQ(notices.size(), 1u) << path;
    EXPECT_EQ(notices[0], path.empty() ? "Flash history not written (no MERIDOX_HISTORY, XDG_STATE_HOME or HOME to put it in)."
                                       : "Flash history not written (" + path + ": Not a directory).");
  }
}

}  // namespace
