// The flash history on Linux: its lines (host/history/line.h) appended to a file.
#pragma once
#include <ctime>
#include <functional>
#include <string>

#include "host/history/line.h"
#include "host/machine.h"

// MERIDOX_HISTORY, else $XDG_STATE_HOME/meridox/history, else
// $HOME/.local/state/meridox/history; "" when none of them is set.
std::string historyPath();

class FileHistory : public FlashHistory {
 public:
  using Notice = std::function<void(const std::string&)>;
  // notice gets one line, once, when the file cannot be written.
  FileHistory(std::string path, Notice notice, std::function<std::time_t()> now = [] { return std::time(nullptr); });
  // Creates the file's folder when missing, then appends the line in one
  // write (O_APPEND, so runs side by side never interleave within a line).
  void record(const FlashEntry& entry) override;

 private:
  std::string path_;
  Notice notice_;
  std::function<std::time_t()> now_;
  bool told_ = false;
};
