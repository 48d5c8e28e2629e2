#include "host/history/file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/files.h"
#include "host/history/line.h"
#include "host/stdoutcheck.h"
#include "platform/pc.h"

namespace {

// Longest that the history may hold a flash up.
constexpr std::chrono::seconds historyWaitLimit{1};

std::string notRegular(const std::string& path) { return path + " is not a regular file"; }

// Longest line kept: a written one is far shorter; anything longer (a
// forged or broken file, a hole in a sparse one) is passed over.
constexpr size_t longestLine = 64 * 1024;

// What a look at the file found; problem is "" when all went well.
struct Result {
  std::string problem;
  bool notRegular = false;
  HistoryAtStart found;  // what a start-up's look found
};

void appendLine(const HistoryPlace& place, const std::string& line, Result& result) {
  std::string error;
  switch (host::appendSynced(place.path, line + place.lineEnd, place.lineEnd, error)) {
    case host::Appended::done:
      break;
    case host::Appended::notRegular:
      result = {notRegular(place.path), true, {}};
      break;
    case host::Appended::failed:
      result = {place.path + ": " + error, false, {}};
      break;
  }
}

// Each line of the file in order, without its line end (CR LF, Windows',
// too), as readableHistoryLine shows it; a missing file has none. In memory
// of a line at most, whatever the file's size; a set stop ends the read.
void readLines(const std::string& path, const std::function<void(const std::string&)>& each, Result& result,
               const std::atomic<bool>* stop = nullptr) {
  std::string line;
  bool passingOver = false;  // in a line longer than longestLine
  auto end = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!passingOver) each(readableHistoryLine(line));
    line.clear();
    passingOver = false;
  };
  std::string error;
  host::WholeRead read = host::readFileInPieces(
      path,
      [&](const char* piece, size_t bytes) {
        for (const char* at = piece; at < piece + bytes;) {
          const char* newline = static_cast<const char*>(std::memchr(at, '\n', piece + bytes - at));
          const char* stopAt = newline ? newline : piece + bytes;
          if (!passingOver) {
            line.append(at, stopAt);
            if (line.size() > longestLine) {
              passingOver = true;
              line.clear();
            }
          }
          if (newline) end();
          at = stopAt + (newline ? 1 : 0);
        }
        return !(stop && *stop);
      },
      error);
  switch (read) {
    case host::WholeRead::done:
    case host::WholeRead::tooLarge:
      break;
    case host::WholeRead::missing:
      return;
    case host::WholeRead::folder:
    case host::WholeRead::notRegular:
      result = {notRegular(path), true, {}};
      return;
    case host::WholeRead::failed:
      result = {path + ": " + error, false, {}};
      return;
  }
  if (!line.empty() || passingOver) end();  // a last line without its line end
}

}  // namespace

// One look at the file at a time, on a thread of its own: a file system that
// hangs (a dead network mount) then holds that thread, not the flash. A look
// that outlasts the limit is told to stop, and ends at its next piece of the
// file unless the system holds it.
struct FileHistory::Looker {
  std::mutex mutex;
  std::condition_variable done;
  bool busy = false;

  // False when the look has not ended within the limit (it goes on alone,
  // and every later look is refused).
  static bool run(const std::shared_ptr<Looker>& looker, std::function<void(Result&, const std::atomic<bool>&)> look,
                  const std::shared_ptr<Result>& result) {
    std::unique_lock<std::mutex> lock(looker->mutex);
    if (looker->busy) return false;
    looker->busy = true;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread([looker, look, result, stop] {
      Result found;
      look(found, *stop);
      std::lock_guard<std::mutex> lock(looker->mutex);
      *result = found;
      looker->busy = false;
      looker->done.notify_all();
    }).detach();
    if (looker->done.wait_for(lock, historyWaitLimit, [&] { return !looker->busy; })) return true;
    *stop = true;
    return false;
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

void FileHistory::record(const FlashEntry& entry) { append(historyLine(entry, now_())); }

void FileHistory::append(const std::string& line) {
  if (off_) return;
  if (place_.path.empty()) return tell("no " + place_.unnamed + " to put it in");
  auto result = std::make_shared<Result>();
  HistoryPlace place = place_;
  if (!Looker::run(
          looker_, [place, line](Result& r, const std::atomic<bool>&) { appendLine(place, line, r); }, result)) {
    off_ = true;
    return tell(place_.path + ": no answer within a second");
  }
  if (result->notRegular) off_ = true;
  if (!result->problem.empty()) tell(result->problem);
}

std::vector<std::string> FileHistory::startupNotices(const std::string& pcName) {
  if (place_.path.empty()) return {};
  auto result = std::make_shared<Result>();
  std::string path = place_.path;
  auto look = [path, pcName](Result& r, const std::atomic<bool>& stop) {
    r.found = HistoryAtStart(pcName);
    readLines(
        path, [&](const std::string& line) { r.found.add(line); }, r, &stop);
  };
  if (!Looker::run(looker_, look, result)) {
    off_ = told_ = true;
    return {"Flash history not read, nor written in this run (" + path + ": no answer within a second)."};
  }
  if (result->notRegular) {
    off_ = told_ = true;
    return {"Flash history not kept (" + result->problem + ")."};
  }
  if (!result->problem.empty()) return {"Flash history not read (" + result->problem + ")."};
  found_ = std::make_unique<HistoryAtStart>(std::move(result->found));
  return found_->unfinishedNotices();
}

std::string FileHistory::driveFound(const std::string& position, const std::string& route,
                                    const std::string& inquiryText, const std::string& boot) {
  if (!found_) return "";
  HistoryAtStart::Check check = found_->check(position, route, inquiryText, boot, now_());
  if (!check.line.empty()) append(check.line);
  if (notice_)
    for (const std::string& line : wrapNotice(check.notice)) notice_(line);
  return check.state;
}

int printHistory(const std::string& path, bool json) {
  auto show = [](const std::string& text) {
    if (!writeStandardText(stdout, text) || std::fflush(stdout) != 0) noteStandardOutputError(errno);
  };
  auto quoted = [](const std::string& text) {
    std::string out(text.size() * 6 + 3, '\0');
    out.resize(jsonString(&out[0], static_cast<int>(out.size()), text.data(), static_cast<int>(text.size())));
    return out;
  };
  const char* noneYet = "{\"format\": 1, \"history\": null, \"attempts\": []}\n";
  if (path.empty()) {
    show(json ? noneYet : "No flash recorded yet.\n");
    return 0;
  }
  HistoryView view;
  bool any = false;
  Result result;
  readLines(
      path, [&](const std::string& line) { view.learn(line), any = true; }, result);
  if (!result.problem.empty()) {
    if (json) show("{\"format\": 1, \"error\": " + quoted(result.problem) + "}\n");
    else writeStandardText(stderr, result.problem + "\n");
    return 3;
  }
  std::string head = "{\"format\": 1, \"history\": " + quoted(path) + ", \"attempts\": [";
  if (!any) {
    show(json ? head + "]}\n" : "No flash recorded yet in " + path + ".\n");
    return 0;
  }
  bool written = true, first = true;
  if (json) written = writeStandardText(stdout, head);
  readLines(
      path,
      [&](const std::string& line) {
        std::string shown = json ? view.json(line) : view.show(line);
        if (json && !shown.empty()) shown = (first ? "\n  " : ",\n  ") + shown, first = false;
        if (written && !shown.empty() && !writeStandardText(stdout, shown)) written = false;
      },
      result);
  if (json && written) written = writeStandardText(stdout, "\n]}\n");
  if (!written || std::fflush(stdout) != 0) noteStandardOutputError(errno);
  return 0;
}
