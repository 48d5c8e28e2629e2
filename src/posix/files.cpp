// The stand-in PC's files on a POSIX system (the boot's id is each
// system's own: src/linux/bootid.cpp).
#include "host/files.h"
#include "host/stdoutcheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool writeAllTo(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string pathRoot(const std::string& path, const std::string&, size_t& used) {
  // A DOS name may separate its parts with '\' as well.
  used = !path.empty() && (path[0] == '/' || path[0] == '\\') ? 1 : 0;
  return used ? "/" : "";
}

PathKind pathKind(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathKind::missing;
  if (S_ISDIR(st.st_mode)) return PathKind::folder;
  return S_ISREG(st.st_mode) ? PathKind::file : PathKind::other;
}

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

int openForReading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Reads of a regular file never wait; anything else reads as it would.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

long readFile(int file, void* buffer, size_t bytes) {
  for (;;) {
    ssize_t n = ::read(file, buffer, bytes);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

int64_t seekFile(int file, int64_t offset, int from) {
  off_t at = ::lseek(file, offset, from == 1 ? SEEK_CUR : from == 2 ? SEEK_END : SEEK_SET);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

void closeFile(int file) { ::close(file); }

bool fileIdentity(int file, FileIdentity& out) {
  struct stat st;
  if (::fstat(file, &st) != 0) return false;
  out.device = static_cast<uint64_t>(st.st_dev);
  out.file = static_cast<uint64_t>(st.st_ino);
  out.size = static_cast<uint64_t>(st.st_size);
  out.modified = nanoseconds(st.st_mtim);
  out.changed = nanoseconds(st.st_ctim);
  return true;
}

namespace {

// A regular file opened to read: done with fd open and st filled, else why
// not, with nothing left open.
WholeRead openRegularFile(const std::string& path, int& fd, struct stat& st, std::string& error) {
  // Non-blocking, so that a FIFO cannot hold the open; it is refused below.
  fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return WholeRead::missing;
    error = std::strerror(errno);
    return WholeRead::failed;
  }
  WholeRead result = WholeRead::done;
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    result = WholeRead::failed;
  } else if (S_ISDIR(st.st_mode)) {
    result = WholeRead::folder;
  } else if (!S_ISREG(st.st_mode)) {
    result = WholeRead::notRegular;
  }
  if (result != WholeRead::done) {
    ::close(fd);
    fd = -1;
  }
  return result;
}

}  // namespace

WholeRead readFileWhole(const std::string& path, uint64_t limit, std::vector<uint8_t>& content, uint64_t& size,
                        std::string& error) {
  content.clear();
  size = 0;
  int fd;
  struct stat st;
  WholeRead result = openRegularFile(path, fd, st, error);
  if (result != WholeRead::done) return result;
  if (static_cast<uint64_t>(st.st_size) > limit) {
    size = static_cast<uint64_t>(st.st_size);
    result = WholeRead::tooLarge;
  } else {
    content.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < content.size()) {
      ssize_t n = ::read(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::strerror(errno);
        result = WholeRead::failed;
        break;
      }
      if (n == 0) break;  // shrunk meanwhile: what is there
      done += static_cast<size_t>(n);
    }
    content.resize(done);
    size = done;
  }
  ::close(fd);
  if (result != WholeRead::done) content.clear();
  return result;
}

namespace {

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

bool writeFileWhole(const std::string& path, const std::vector<uint8_t>& content, std::string& error) {
  // Written beside the old contents, synced, and renamed over them.
  std::string target = path;
  struct stat old;
  bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    // rename would replace a file this user may not write.
    if (::access(target.c_str(), W_OK) != 0) {
      error = std::strerror(errno);
      return false;
    }
  }
  // A name of its own, created here (O_EXCL): never a file or link someone
  // planted, and never the temporary file of another run on the same target.
  std::string temporary = target + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  mode_t mode = exists ? old.st_mode & 07777 : 0666 & ~currentUmask();
  bool ok = ::fchmod(fd, mode) == 0 && writeAllTo(fd, content) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    error = std::strerror(saved);
    return false;
  }
  // The rename itself reaches the disk with the folder.
  std::string folder = target.find('/') == std::string::npos ? "." : target.substr(0, target.rfind('/') + 1);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

WholeRead readFileInPieces(const std::string& path, const std::function<bool(const char* piece, size_t bytes)>& each,
                           std::string& error) {
  int fd;
  struct stat st;
  WholeRead result = openRegularFile(path, fd, st, error);
  if (result != WholeRead::done) return result;
  char piece[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      result = WholeRead::failed;
    }
    if (n <= 0 || !each(piece, static_cast<size_t>(n))) break;
  }
  ::close(fd);
  return result;
}

namespace {

// Like mkdir -p; the folders are the user's own (0700).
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

// Opens without waiting for anyone (a FIFO nobody reads, a device); only a
// regular file is kept open. -1 with errno, or -2 for one that is not regular.
int openRegular(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return errno == ENXIO || errno == EISDIR ? -2 : -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -2;
  }
  return fd;
}

}  // namespace

Appended appendSynced(const std::string& path, const std::string& text, const std::string& lineEnd,
                      std::string& error) {
  int fd = openRegular(path, O_RDWR | O_APPEND);
  bool created = false;
  if (fd == -1 && errno == ENOENT) {
    std::string folder = folderOf(path);
    if (!folder.empty() && !makeFolders(folder)) {
      error = std::strerror(errno);
      return Appended::failed;
    }
    fd = openRegular(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL);
    created = fd >= 0;
    if (fd == -1 && errno == EEXIST) fd = openRegular(path, O_RDWR | O_APPEND);
  }
  if (fd == -2) return Appended::notRegular;
  if (fd < 0) {
    error = std::strerror(errno);
    return Appended::failed;
  }
  struct stat st;
  char last = '\n';
  off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  if (before > 0 && ::pread(fd, &last, 1, before - 1) != 1) last = '\n';
  std::string bytes = last == '\n' ? text : lineEnd + text;
  bool ok = writeAllTo(fd, std::vector<uint8_t>(bytes.begin(), bytes.end())) && ::fsync(fd) == 0;
  if (!ok) {
    error = std::strerror(errno);
    // What did reach the file is a torn line: the file ends where it did.
    struct stat now;
    if (before >= 0 && ::fstat(fd, &now) == 0 && now.st_size > before) (void)::ftruncate(fd, before);
  }
  ::close(fd);
  if (!ok) return Appended::failed;
  if (created) {
    // The new file's name is on the disk only once its folder is.
    std::string folder = folderOf(path);
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return Appended::done;
}

bool namesAreUnicode() { return false; }

std::string upperCased(const std::string& utf8) {
  std::string out = utf8;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool environmentValue(const char* name, std::string& value) {
  const char* set = std::getenv(name);
  if (!set) return false;
  value = set;
  return true;
}

}  // namespace host

namespace host {

Locked takeLock(const std::string& path, const std::string& program, int& handle, std::string& holder,
                std::string& error) {
  handle = -1;
  holder.clear();
  // Read-only is enough for flock: a lock file another user made still locks.
  bool writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    error = std::strerror(errno);
    return Locked::failed;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "not a regular file";
    return Locked::failed;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int saved = errno;
    if (saved == EWOULDBLOCK) {
      char text[81] = {};
      ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      holder = lockHolderOf(text, n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    error = std::strerror(saved);
    return saved == EWOULDBLOCK ? Locked::heldElsewhere : Locked::failed;
  }
  if (writable) {
    std::string me = lockFileText(program, static_cast<unsigned long>(::getpid()), "\n");
    if (::ftruncate(fd, 0) == 0) writeAllTo(fd, std::vector<uint8_t>(me.begin(), me.end()));
  }
  handle = fd;
  return Locked::taken;
}

void releaseLock(int handle) {
  if (handle >= 0) ::close(handle);
}

}  // namespace host

void readerGone() {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGPIPE, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);
}

void guardStandardDescriptors() {
  // Read-only, so that a write to a closed output still fails as it would have.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

bool writeStandardText(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}
