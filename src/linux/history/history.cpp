#include "linux/history/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/history/sha256.h"
#include "host/stdoutcheck.h"

namespace {

std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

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

std::string historyLine(const FlashEntry& entry, std::time_t when) {
  char stamp[32];
  std::tm utc;
  gmtime_r(&when, &utc);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string digest = "?";
  uint64_t size = 0;
  std::string sizeText = "? bytes";
  if (!entry.hostPath.empty() && sha256OfFile(entry.hostPath, digest, size)) sizeText = std::to_string(size) + " bytes";
  std::string route = entry.route.empty() ? "-" : entry.route;
  return std::string(stamp) + " | " + printable(entry.position) + " | " + printable(route) + " | " +
         printable(entry.inquiryText) + " | " + printable(entry.fileName) + " | " + sizeText + " | sha256 " + digest +
         " | new revision " + printable(entry.revision) + " | " + printable(entry.outcome);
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

int printHistory(const std::string& path) {
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!file) {
    if (path.empty() || errno == ENOENT) {
      std::printf("No flash recorded yet%s%s.\n", path.empty() ? "" : " in ", path.c_str());
      return 0;
    }
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    if (std::fwrite(buffer, 1, got, stdout) != got) {
      noteStandardOutputError(errno);
      break;
    }
  bool ok = !std::ferror(file);
  std::fclose(file);
  if (std::fflush(stdout) != 0) noteStandardOutputError(errno);
  return ok ? 0 : 1;
}
