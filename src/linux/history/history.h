// The flash history: one line per download attempt, appended to a file.
#pragma once
#include <ctime>
#include <functional>
#include <string>

#include "host/machine.h"

// MERIDOX_HISTORY, else $XDG_STATE_HOME/meridox/history, else
// $HOME/.local/state/meridox/history; "" when none of them is set.
std::string historyPath();

// "2026-12-17T10:15:02Z | Primary   Master | /dev/sg1 (sr0, ata1) |
// TALVERO CRW-4816A       1.00 | ROM.BIN | 524288 bytes | sha256 <64 hex
// digits> | new revision 1.05 | OK" on one line, without a line end. Control
// characters (and so line breaks) in a field show as '?'.
std::string historyLine(const FlashEntry& entry, std::time_t when);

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

// meridox --history: the file on standard output, or a line saying there is
// none yet. Returns the exit status.
int printHistory(const std::string& path);
