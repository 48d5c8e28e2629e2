#include "linux/history/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/history/line.h"
#include "host/stdoutcheck.h"

namespace {

// Longest that the history may hold a flash up.
constexpr std::chrono::seconds historyWaitLimit{1};

// Like mkdir -p; the state folders are the user's own (0700).
bool makeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    std::string folder = path.substr(0, at);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string notRegular(const std::string& path) { return path + " is not a regular file"; }

// What a look at the file found; problem is "" when all went well.
struct Result {
  std::string problem;
  bool notRegular = false;
  std::string text;  // what a read found
  int error = 0;     // errno of a failed open
};

// Opens without waiting for anyone (a FIFO nobody reads, a device); only a
// regular file is kept open.
int openRegular(const std::string& path, int flags, Result& result) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    int error = errno;
    // A FIFO without a reader, a folder.
    if (error == ENXIO || error == EISDIR) result = {notRegular(path), true, "", error};
    else result = {path + ": " + std::strerror(error), false, "", error};
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    result = {notRegular(path), true, "", 0};
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

void appendLine(const std::string& path, std::string line, Result& result) {
  int fd = openRegular(path, O_RDWR | O_APPEND, result);
  bool created = false;
  if (fd < 0 && result.error == ENOENT) {
    std::string folder = folderOf(path);
    result = {};
    if (!folder.empty() && !makeFolders(folder)) {
      result.problem = path + ": " + std::strerror(errno);
      return;
    }
    fd = openRegular(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL, result);
    created = fd >= 0;
    if (fd < 0 && result.error == EEXIST) fd = openRegular(path, O_RDWR | O_APPEND, result = {});
  }
  if (fd < 0) return;
  // A last line without its line end (a cut write, an editor) keeps its own.
  struct stat st;
  char last = '\n';
  if (fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
  if (last != '\n') line.insert(0, "\n");
  if (!writeAll(fd, line) || ::fsync(fd) != 0) result.problem = path + ": " + std::strerror(errno);
  ::close(fd);
  if (!created || !result.problem.empty()) return;
  // The new file's name is on the disk only once its folder is.
  std::string folder = folderOf(path);
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// The whole file; a missing one reads as empty.
void readAll(const std::string& path, Result& result) {
  int fd = openRegular(path, O_RDONLY, result);
  if (fd < 0) {
    if (result.error == ENOENT) result = {};
    return;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result.problem = path + ": " + std::strerror(errno);
    if (n <= 0) break;
    result.text.append(buffer, size_t(n));
  }
  ::close(fd);
}

}  // namespace

// One look at the file at a time, on a thread of its own: a file system that
// hangs (a dead network mount) then holds that thread, not the flash.
struct FileHistory::Writer {
  std::mutex mutex;
  std::condition_variable done;
  bool busy = false;

  // False when the look has not ended within the limit (it goes on alone,
  // and every later look is refused).
  static bool run(const std::shared_ptr<Writer>& writer, std::function<void(Result&)> look,
                  const std::shared_ptr<Result>& result) {
    std::unique_lock<std::mutex> lock(writer->mutex);
    if (writer->busy) return false;
    writer->busy = true;
    std::thread([writer, look, result] {
      Result found;
      look(found);
      std::lock_guard<std::mutex> lock(writer->mutex);
      *result = found;
      writer->busy = false;
      writer->done.notify_all();
    }).detach();
    return writer->done.wait_for(lock, historyWaitLimit, [&] { return !writer->busy; });
  }
};

std::string historyPath() {
  const char* chosen = std::getenv("MERIDOX_HISTORY");
  if (chosen && *chosen) return chosen;
  // The XDG base directory rules ignore a relative XDG_STATE_HOME.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::string(state) + "/meridox/history";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/meridox/history";
  return "";
}

FileHistory::FileHistory(std::string path, Notice notice, std::function<std::time_t()> now)
    : path_(std::move(path)), notice_(std::move(notice)), now_(std::move(now)), writer_(std::make_shared<Writer>()) {}

FileHistory::~FileHistory() = default;

void FileHistory::tell(const std::string& problem) {
  if (told_) return;
  told_ = true;
  if (notice_) notice_("Flash history not written (" + problem + ").");
}

void FileHistory::record(const FlashEntry& entry) {
  if (off_) return;
  if (path_.empty()) return tell("no MERIDOX_HISTORY, XDG_STATE_HOME or HOME to put it in");
  std::string line = historyLine(entry, now_()) + "\n";
  auto result = std::make_shared<Result>();
  std::string path = path_;
  if (!Writer::run(writer_, [path, line](Result& r) { appendLine(path, line, r); }, result)) {
    off_ = true;
    return tell(path_ + ": no answer within a second");
  }
  if (result->notRegular) off_ = true;
  if (!result->problem.empty()) tell(result->problem);
}

std::vector<std::string> FileHistory::startupNotices() {
  if (path_.empty()) return {};
  auto result = std::make_shared<Result>();
  std::string path = path_;
  if (!Writer::run(writer_, [path](Result& r) { readAll(path, r); }, result)) {
    off_ = told_ = true;
    return {"Flash history not read (" + path_ + ": no answer within a second)."};
  }
  if (result->notRegular) {
    off_ = told_ = true;
    return {"Flash history not kept (" + result->problem + ")."};
  }
  return unfinishedFlashNotices(result->text);
}

int printHistory(const std::string& path) {
  if (path.empty()) {
    std::printf("No flash recorded yet.\n");
    return 0;
  }
  Result result;
  readAll(path, result);
  if (!result.problem.empty()) {
    std::fprintf(stderr, "%s\n", result.problem.c_str());
    return 3;
  }
  if (result.text.empty()) {
    std::printf("No flash recorded yet in %s.\n", path.c_str());
    return 0;
  }
  std::string shown = historyForReading(result.text);
  if (std::fwrite(shown.data(), 1, shown.size(), stdout) != shown.size() || std::fflush(stdout) != 0)
    noteStandardOutputError(errno);
  return 0;
}
