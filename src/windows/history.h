// The flash history on Windows: the same lines as on Linux, appended to
// MERIDOX_HISTORY, else %LOCALAPPDATA%\meridox\history.txt.
#pragma once
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "host/machine.h"

// "" when neither is set.
std::string windowsHistoryPath();

class WindowsFileHistory : public FlashHistory {
 public:
  using Notice = std::function<void(const std::string&)>;
  // notice gets one line, once, when the file cannot be written.
  WindowsFileHistory(std::string path, Notice notice,
                     std::function<std::time_t()> now = [] { return std::time(nullptr); });
  // Creates the file's folders when missing, then appends the line (and its
  // CR LF) in one write to a file opened for appending only, so that runs
  // side by side never interleave within a line, and flushes it to the disk.
  void record(const FlashEntry& entry) override;
  // At start-up: a line per drive whose last flash never finished. A path
  // that is not a regular file (a folder, a device) gets its one line here,
  // and no history is kept.
  std::vector<std::string> startupNotices();

 private:
  std::string path_;
  Notice notice_;
  std::function<std::time_t()> now_;
  bool told_ = false;
  bool off_ = false;
};

// meridox --history: the history on standard output (a flash that never
// finished reads NOT FINISHED), or a line saying there is none yet (status
// 0); a path that cannot be read gets a line on standard error, status 3.
int printHistory(const std::string& path);
