#include "windows/history.h"

#include <windows.h>

#include <cstdlib>

#include "linux/history/history.h"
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
      CloseHandle(file);
    }
  }
  if (problem.empty() || told_) return;
  told_ = true;
  if (notice_) notice_("Flash history not written (" + problem + ").");
}
