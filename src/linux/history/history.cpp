#include "linux/history/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/history/line.h"

namespace {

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

}  // namespace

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
    : path_(std::move(path)), notice_(std::move(notice)), now_(std::move(now)) {}

void FileHistory::record(const FlashEntry& entry) {
  std::string line = historyLine(entry, now_()) + "\n";
  std::string problem;
  if (path_.empty()) {
    problem = "no MERIDOX_HISTORY, XDG_STATE_HOME or HOME to put it in";
  } else {
    std::string folder = folderOf(path_);
    int fd = -1;
    if (folder.empty() || makeFolders(folder)) fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      problem = path_ + ": " + std::strerror(errno);
    } else {
      ssize_t written = ::write(fd, line.data(), line.size());
      if (written != static_cast<ssize_t>(line.size()))
        problem = path_ + ": " + (written < 0 ? std::strerror(errno) : "short write");
      ::close(fd);
    }
  }
  if (problem.empty() || told_) return;
  told_ = true;
  if (notice_) notice_("Flash history not written (" + problem + ").");
}
