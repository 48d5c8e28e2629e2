#include "host/history/file.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "host/files.h"
#include "host/history/line.h"
#include "host/stdoutcheck.h"

namespace {

// Longest that the history may hold a flash up.
constexpr std::chrono::seconds historyWaitLimit{1};

std::string notRegular(const std::string& path) { return path + " is not a regular file"; }

// What a look at the file found; problem is "" when all went well.
struct Result {
  std::string problem;
  bool notRegular = false;
  std::string text;  // what a read found, lines ending "\n"
};

void appendLine(const HistoryPlace& place, const std::string& line, Result& result) {
  std::string error;
  switch (host::appendSynced(place.path, line + place.lineEnd, place.lineEnd, error)) {
    case host::Appended::done: break;
    case host::Appended::notRegular: result = {notRegular(place.path), true, ""}; break;
    case host::Appended::failed: result = {place.path + ": " + error, false, ""}; break;
  }
}

// The whole file; a missing one reads as empty.
void readAll(const std::string& path, Result& result) {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  std::string error;
  switch (host::readFileWhole(path, UINT32_MAX, bytes, size, error)) {
    case host::WholeRead::done: break;
    case host::WholeRead::missing: return;
    case host::WholeRead::folder:
    case host::WholeRead::notRegular: result = {notRegular(path), true, ""}; return;
    case host::WholeRead::tooLarge: result = {path + ": too large to read", false, ""}; return;
    case host::WholeRead::failed: result = {path + ": " + error, false, ""}; return;
  }
  // CR LF line ends (Windows) read as LF.
  for (uint8_t b : bytes)
    if (b != '\r') result.text += static_cast<char>(b);
}

}  // namespace

// One look at the file at a time, on a thread of its own: a file system that
// hangs (a dead network mount) then holds that thread, not the flash.
struct FileHistory::Looker {
  std::mutex mutex;
  std::condition_variable done;
  bool busy = false;

  // False when the look has not ended within the limit (it goes on alone,
  // and every later look is refused).
  static bool run(const std::shared_ptr<Looker>& looker, std::function<void(Result&)> look,
                  const std::shared_ptr<Result>& result) {
    std::unique_lock<std::mutex> lock(looker->mutex);
    if (looker->busy) return false;
    looker->busy = true;
    std::thread([looker, look, result] {
      Result found;
      look(found);
      std::lock_guard<std::mutex> lock(looker->mutex);
      *result = found;
      looker->busy = false;
      looker->done.notify_all();
    }).detach();
    return looker->done.wait_for(lock, historyWaitLimit, [&] { return !looker->busy; });
  }
};

FileHistory::FileHistory(HistoryPlace place, Notice notice, std::function<std::time_t()> now)
    : place_(std::move(place)), notice_(std::move(notice)), now_(std::move(now)), looker_(std::make_shared<Looker>()) {}

FileHistory::~FileHistory() = default;

void FileHistory::tell(const std::string& problem) {
  if (told_) return;
  told_ = true;
  if (notice_) notice_("Flash history not written (" + problem + ").");
}

void FileHistory::record(const FlashEntry& entry) {
  if (off_) return;
  if (place_.path.empty()) return tell("no " + place_.unnamed + " to put it in");
  std::string line = historyLine(entry, now_());
  auto result = std::make_shared<Result>();
  HistoryPlace place = place_;
  if (!Looker::run(looker_, [place, line](Result& r) { appendLine(place, line, r); }, result)) {
    off_ = true;
    return tell(place_.path + ": no answer within a second");
  }
  if (result->notRegular) off_ = true;
  if (!result->problem.empty()) tell(result->problem);
}

std::vector<std::string> FileHistory::startupNotices() {
  if (place_.path.empty()) return {};
  auto result = std::make_shared<Result>();
  std::string path = place_.path;
  if (!Looker::run(looker_, [path](Result& r) { readAll(path, r); }, result)) {
    off_ = told_ = true;
    return {"Flash history not read (" + path + ": no answer within a second)."};
  }
  if (result->notRegular) {
    off_ = told_ = true;
    return {"Flash history not kept (" + result->problem + ")."};
  }
  if (!result->problem.empty()) return {"Flash history not read (" + result->problem + ")."};
  return unfinishedFlashNotices(result->text);
}

int printHistory(const std::string& path) {
  auto show = [](const std::string& text) {
    if (!writeStandardText(stdout, text) || std::fflush(stdout) != 0) noteStandardOutputError(errno);
  };
  if (path.empty()) {
    show("No flash recorded yet.\n");
    return 0;
  }
  Result result;
  readAll(path, result);
  if (!result.problem.empty()) {
    writeStandardText(stderr, result.problem + "\n");
    return 3;
  }
  if (result.text.empty()) {
    show("No flash recorded yet in " + path + ".\n");
    return 0;
  }
  show(historyForReading(result.text));
  return 0;
}
