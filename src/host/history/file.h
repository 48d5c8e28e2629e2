// The flash history file, as every hosted build keeps it: appended to before
// and after each download, read at start-up for flashes that never
// finished, printed by --history. Its lines are line.h's.
#pragma once
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/history/line.h"
#include "host/machine.h"

// Where this system keeps the history (each hosted build says).
struct HistoryPlace {
  std::string path;     // "" when the environment names none
  std::string unnamed;  // the variables that would have named it, for the line that says so
  std::string lineEnd;  // "\n", "\r\n"
};

class FileHistory : public FlashHistory {
 public:
  using Notice = std::function<void(const std::string&)>;
  // notice gets one line, once, when the file cannot be written.
  FileHistory(
      HistoryPlace place, Notice notice, std::function<std::time_t()> now = [] { return std::time(nullptr); });
  ~FileHistory() override;
  // Appends the entry's line and syncs it to the disk. Gives up after a
  // second (the flash goes on, without a history from then on).
  void record(const FlashEntry& entry) override;
  // At start-up: a line per drive of this PC (pcName, Machine::pcName)
  // whose last flash never finished. A path that is not a regular file (a
  // FIFO, a device, a folder) gets its one line here, and no history is kept.
  std::vector<std::string> startupNotices(const std::string& pcName = "");
  // After startupNotices: the drive against its last OK flash (line.h's
  // HistoryAtStart::check), its line appended and its notice told.
  std::string driveFound(const std::string& position, const std::string& route, const std::string& inquiryText,
                         const std::string& boot) override;
  bool runsConfirmed(const std::string& position, const std::string& route, const std::string& inquiryText,
                     const std::string& revision) override {
    return found_ && found_->runsConfirmed(position, route, inquiryText, revision);
  }

  struct Looker;

 private:
  void tell(const std::string& problem);
  void append(const std::string& line);

  HistoryPlace place_;
  Notice notice_;
  std::function<std::time_t()> now_;
  std::shared_ptr<Looker> looker_;
  std::unique_ptr<HistoryAtStart> found_;  // what the start-up's look found; nullptr: nothing read
  bool told_ = false;
  bool off_ = false;
};

// meridox --history: the history on standard output (a flash that never
// finished reads NOT FINISHED), or a line saying there is none yet (status
// 0); a path that cannot be read gets a line on standard error, status 3.
// json: one JSON document instead, {"format": 1, "history": PATH,
// "attempts": [...]} (HistoryView::json), an error as {"format": 1, "error": ...}.
int printHistory(const std::string& path, bool json = false);
