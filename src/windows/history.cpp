#include "windows/history.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/files.h"
#include "host/history/line.h"
#include "host/stdoutcheck.h"
#include "windows/text.h"

std::string windowsHistoryPath() {
  const char* chosen = std::getenv("MERIDOX_HISTORY");
  if (chosen && *chosen) return chosen;
  const char* local = std::getenv("LOCALAPPDATA");
  if (local && *local) return std::string(local) + "\\meridox\\history.txt";
  return "";
}

WindowsFileHistory::WindowsFileHistory(std::string path, Notice notice, std::function<std::time_t()> now)
    : path_(std::move(path)), notice_(std::move(notice)), now_(std::move(now)) {}

void WindowsFileHistory::record(const FlashEntry& entry) {
  if (off_) return;
  std::string line = historyLine(entry, now_()) + "\r\n";
  std::string problem;
  if (path_.empty()) {
    problem = "no MERIDOX_HISTORY or LOCALAPPDATA to put it in";
  } else {
    std::wstring path = widePath(path_);
    // Like mkdir -p, for every folder above the file.
    for (size_t at = path.find_first_of(L"\\/", 1); at != std::wstring::npos; at = path.find_first_of(L"\\/", at + 1)) {
      std::wstring folder = path.substr(0, at);
      if (folder.size() == 2 && folder[1] == L':') continue;  // a drive letter
      CreateDirectoryW(folder.c_str(), nullptr);
    }
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      problem = path_ + ": " + windowsErrorText(GetLastError());
    } else {
      DWORD written = 0;
      if (!WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
        problem = path_ + ": " + windowsErrorText(GetLastError());
      else if (written != line.size())
        problem = path_ + ": short write";
      else if (!FlushFileBuffers(file))
        problem = path_ + ": " + windowsErrorText(GetLastError());
      CloseHandle(file);
    }
  }
  if (problem.empty() || told_) return;
  told_ = true;
  if (notice_) notice_("Flash history not written (" + problem + ").");
}

namespace {

// The history's text with its lines ending LF, as the reader takes them.
std::string withoutCarriageReturns(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes)
    if (b != '\r') text += static_cast<char>(b);
  return text;
}

}  // namespace

std::vector<std::string> WindowsFileHistory::startupNotices() {
  if (path_.empty()) return {};
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  std::string error;
  switch (host::readFileWhole(path_, UINT32_MAX, bytes, size, error)) {
    case host::WholeRead::done: return unfinishedFlashNotices(withoutCarriageReturns(bytes));
    case host::WholeRead::missing: return {};
    case host::WholeRead::folder:
    case host::WholeRead::notRegular:
      off_ = told_ = true;
      return {"Flash history not kept (" + path_ + " is not a regular file)."};
    case host::WholeRead::tooLarge:
    case host::WholeRead::failed: break;
  }
  return {"Flash history not read (" + path_ + (error.empty() ? "" : ": " + error) + ")."};
}

int printHistory(const std::string& path) {
  if (path.empty()) {
    std::printf("No flash recorded yet.\n");
    return 0;
  }
  if (host::pathKind(path) == host::PathKind::missing) {
    std::printf("No flash recorded yet in %s.\n", path.c_str());
    return 0;
  }
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  std::string error;
  switch (host::readFileWhole(path, UINT32_MAX, bytes, size, error)) {
    case host::WholeRead::done: break;
    case host::WholeRead::missing:
      std::printf("No flash recorded yet in %s.\n", path.c_str());
      return 0;
    case host::WholeRead::folder: std::fprintf(stderr, "%s: is a folder, not a history file\n", path.c_str()); return 3;
    case host::WholeRead::notRegular: std::fprintf(stderr, "%s: not a regular file\n", path.c_str()); return 3;
    case host::WholeRead::tooLarge: std::fprintf(stderr, "%s: too large to show\n", path.c_str()); return 3;
    case host::WholeRead::failed: std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str()); return 3;
  }
  std::string text = withoutCarriageReturns(bytes);
  if (text.empty()) {
    std::printf("No flash recorded yet in %s.\n", path.c_str());
    return 0;
  }
  std::string shown = historyForReading(text);
  if (std::fwrite(shown.data(), 1, shown.size(), stdout) != shown.size() || std::fflush(stdout) != 0)
    noteStandardOutputError(errno);
  return 0;
}
