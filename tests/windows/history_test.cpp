// The flash history on Windows: where it goes, and the lines it appends.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/history/file.h"
#include "windows/history/history.h"

namespace onwindows {

namespace {

// Checks historyPath against the environment and FileHistory against real files. The recording
// tests build a FileHistory from historyPlace's answer with just the path replaced, feed it sample
// entries, and compare the bytes on disk or the notices gathered through a callback. Their folder
// has one name per process, so a test that makes it removes it again at its end.
FlashEntry entry() {
  FlashEntry e;
  e.position = "Primary   Master";
  e.route = "simulated";
  e.inquiryText = "TALVERO CRW-4816A       1.00";
  e.fileName = "CRW4816A.BIN";
  e.revision = "1.10";
  e.attempt = "5f0c2a11-1";
  e.outcome = "OK";
  return e;
}

// GetTempPathW ends its answer with a backslash, so the name is joined on directly. The process ID
// keeps two runs at the same time apart.
std::string temporaryFolder() {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::wstring wide = std::wstring(folder) + L"meridox-history-" + std::to_wstring(GetCurrentProcessId());
  return std::string(wide.begin(), wide.end());
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

HistoryPlace placeAt(const std::string& path) {
  HistoryPlace place = historyPlace();
  place.path = path;
  return place;
}

TEST(WindowsHistory, PathFromTheEnvironment) {
  _putenv_s("MERIDOX_HISTORY", "D:\\logs\\flashes.txt");
  _putenv_s("LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local");
  EXPECT_EQ(historyPath(), "D:\\logs\\flashes.txt");
  // Setting a variable to an empty value with _putenv_s removes it, so the lookup falls through to
  // LOCALAPPDATA and, once that is gone too, to an empty path.
  _putenv_s("MERIDOX_HISTORY", "");
  EXPECT_EQ(historyPath(), "C:\\Users\\ann\\AppData\\Local\\meridox\\history.txt");
  _putenv_s("LOCALAPPDATA", "");
  EXPECT_EQ(historyPath(), "");
}

TEST(WindowsHistory, AppendsLinesWithCrLfAndMakesItsFolders) {
  std::string folder = temporaryFolder();
  std::string path = folder + "\\state\\meridox\\history.txt";
  std::vector<std::string> notices;
  // The clock is fixed: 1797502502 seconds after the start of 1970 is the 2026-12-17T10:15:02Z
  // that begins the lines below.
  FileHistory history(
      placeAt(path), [&](const std::string& line) { notices.push_back(line); }, [] { return std::time_t(1797502502); });
  history.record(entry());
  FlashEntry failed = entry();
  failed.outcome = "FAILED";
  history.record(failed);
  // Details that entry() does not fill in come out as ?, and runs of spaces inside a field are
  // kept.
  EXPECT_EQ(fileText(path),
            "2026-12-17T10:15:02Z | boot ? | pc ? | attempt 5f0c2a11-1 | Primary   Master | simulated | TALVERO "
            "CRW-4816A       "
            "1.00 | CRW4816A.BIN | ? bytes | sha256 ? | new revision 1.10 | OK\r\n"
            "2026-12-17T10:15:02Z | boot ? | pc ? | attempt 5f0c2a11-1 | Primary   Master | simulated | TALVERO "
            "CRW-4816A       "
            "1.00 | CRW4816A.BIN | ? bytes | sha256 ? | new revision 1.10 | FAILED\r\n");
  EXPECT_TRUE(notices.empty());

  // A last line cut short keeps its own line, and the next start names the
  // attempt that only began.
  std::ofstream(path, std::ios::binary | std::ios::app) << "cut";
  FlashEntry started = entry();
  started.attempt = "6d1e0b22-1";
  started.outcome = "STARTED";
  history.record(started);
  std::string after = fileText(path);
  EXPECT_NE(after.find("FAILED\r\ncut\r\n2026-12-17T10:15:02Z | boot ? | pc ? | attempt 6d1e0b22-1"), std::string::npos)
      << after;
  // A new FileHistory on the same file finds one open attempt: 5f0c2a11-1 has its outcome lines,
  // while 6d1e0b22-1 has nothing after STARTED.
  EXPECT_EQ(FileHistory(placeAt(path), nullptr).startupNotices().size(), 1u);
  // RemoveDirectoryA takes only empty folders, so the file goes first and then the folders from
  // the inside out.
  DeleteFileA(path.c_str());
  RemoveDirectoryA((folder + "\\state\\meridox").c_str());
  RemoveDirectoryA((folder + "\\state").c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST(WindowsHistory, AFileThatCannotBeWrittenIsToldOnce) {
  // A folder where the file should be.
  std::string folder = temporaryFolder();
  CreateDirectoryA(folder.c_str(), nullptr);
  std::vector<std::string> notices;
  FileHistory history(placeAt(folder), [&](const std::string& line) { notices.push_back(line); });
  history.record(entry());
  history.record(entry());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Flash history not written (" + folder + " is not a regular file).");
  // An empty path has its own reason, told by a second object into the same list, hence two
  // notices in all.
  FileHistory nowhere(placeAt(""), [&](const std::string& line) { notices.push_back(line); });
  nowhere.record(entry());
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1], "Flash history not written (no MERIDOX_HISTORY or LOCALAPPDATA to put it in).");
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

}  // namespace onwindows
