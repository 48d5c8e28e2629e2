// DOS file services over the host file system: a handle table of our own,
// every part of a name found without regard to case as DOS would, wildcard
// search.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/hostview.h"
#include "platform/pc.h"
#include "platform/state.h"
#include "platform/token.h"

namespace {
struct OpenFile {
  int fd = -1;
  struct stat atOpen = {};
  // Read-ahead for token reading; the file position is fd's minus the unread part.
  std::vector<uint8_t> buffer;
  size_t pos = 0, len = 0;
};

constexpr int16_t firstHandle = 5;  // 0-4 are DOS's standard devices
constexpr size_t readAhead = 16384;

std::map<int16_t, OpenFile> files;
CriticalErrorHandler criticalHandler = nullptr;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
  return true;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> directoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

enum class Kind { directory, file };

bool isKind(const std::string& path, Kind kind) {
  return kind == Kind::directory ? isDirectory(path) : isRegularFile(path);
}

// The entry of dir that a DOS name part means: the exact name when it is of
// the wanted kind, else the first (in byte order) that differs only in case.
// A host folder may hold both SUB and sub; DOS never could, so the kind
// decides between them before the order does.
std::string findPart(const std::string& dir, const std::string& part, Kind kind) {
  std::string exact = joinPath(dir, part);
  if (part == "." || part == ".." || isKind(exact, kind)) return exact;
  for (const std::string& name : directoryEntries(dir))
    if (equalNoCase(name, part) && isKind(joinPath(dir, name), kind)) return joinPath(dir, name);
  return std::string();
}

// Host path of a DOS path whose last part is of the given kind; "" when any
// part cannot be found. '\' and '/' both separate parts; a path that starts
// with one starts at the root, any other at the machine's DOS folder.
std::string resolveDosPath(const std::string& dosName, Kind lastKind) {
  std::string path;
  if (!dosName.empty() && isSeparator(dosName[0])) {
    path = "/";
  } else {
    path = platform_detail::current ? platform_detail::current->dosDirectory : std::string();
    if (path.empty()) path = ".";
  }
  std::vector<std::string> parts;
  std::string part;
  for (char c : dosName + '/') {
    if (!isSeparator(c)) {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  if (parts.empty()) return lastKind == Kind::directory && isDirectory(path) ? path : std::string();
  for (size_t i = 0; i < parts.size(); ++i) {
    path = findPart(path, parts[i], i + 1 == parts.size() ? lastKind : Kind::directory);
    if (path.empty()) return path;
  }
  return path;
}

OpenFile* fileOf(int16_t handle) {
  auto it = files.find(handle);
  return it == files.end() ? nullptr : &it->second;
}

// Next byte through the read-ahead, -1 at end of file or on error.
int nextByte(OpenFile& f) {
  if (f.pos == f.len) {
    if (f.buffer.size() != readAhead) f.buffer.resize(readAhead);
    ssize_t n;
    do n = read(f.fd, f.buffer.data(), readAhead);
    while (n < 0 && errno == EINTR);
    f.pos = 0;
    f.len = n > 0 ? size_t(n) : 0;
    if (f.len == 0) return -1;
  }
  return f.buffer[f.pos++];
}

int nextByteOf(void* file) { return nextByte(*static_cast<OpenFile*>(file)); }
void putBackByte(void* file) { --static_cast<OpenFile*>(file)->pos; }

bool wildcardMatch(const char* pattern, const char* name) {
  // Iterative * and ? matching with one backtrack point.
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starP = ++pattern;
      starN = name;
    } else if (*pattern == '?' || std::toupper(uint8_t(*pattern)) == std::toupper(uint8_t(*name))) {
      ++pattern;
      ++name;
    } else if (starP) {
      pattern = starP;
      name = ++starN;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}
}  // namespace

namespace platform_detail {
std::string hostFileOf(const char* dosName) { return resolveDosPath(dosName, Kind::file); }

void resetDos() {
  for (auto& [handle, f] : files) close(f.fd);
  files.clear();
}
}  // namespace platform_detail

void dosSetCriticalErrorHandler(CriticalErrorHandler handler) { criticalHandler = handler; }

int16_t dosOpen(const char* name) {
  if (!name || !*name) return -1;
  std::string path = resolveDosPath(name, Kind::file);
  if (path.empty()) return -1;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int16_t handle = firstHandle;
  while (files.count(handle)) {
    if (handle == INT16_MAX) {
      close(fd);
      return -1;
    }
    ++handle;
  }
  files[handle].fd = fd;
  fstat(fd, &files[handle].atOpen);
  return handle;
}

int32_t dosRead(int16_t handle, FarPtr buffer, uint32_t bytes) {
  OpenFile* f = fileOf(handle);
  // DOS reads at most 64 KB - 1 at a time, within the first megabyte.
  if (bytes > 0xFFFF) bytes = 0xFFFF;
  uint8_t* out = static_cast<uint8_t*>(farToHost(buffer));
  if (!f || (bytes && (!out || !farToHost(farAt(buffer, bytes - 1))))) return -1;
  uint32_t done = 0;
  size_t buffered = std::min<size_t>(f->len - f->pos, bytes);
  if (buffered) {
    std::copy_n(f->buffer.data() + f->pos, buffered, out);
    f->pos += buffered;
    done = uint32_t(buffered);
  }
  while (done < bytes) {
    ssize_t n = read(f->fd, out + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? int32_t(done) : -1;
    if (n == 0) break;
    done += uint32_t(n);
  }
  return int32_t(done);
}

int32_t dosSeek(int16_t handle, int32_t offset, int whence) {
  OpenFile* f = fileOf(handle);
  if (!f) return -1;
  int how = whence == dosSeekCur ? SEEK_CUR : whence == dosSeekEnd ? SEEK_END : SEEK_SET;
  off_t delta = offset;
  if (how == SEEK_CUR) delta -= off_t(f->len - f->pos);  // the read-ahead is not yet consumed
  f->pos = f->len = 0;
  off_t at = lseek(f->fd, delta, how);
  if (at < 0 || at > INT32_MAX) return -1;
  return int32_t(at);
}

void dosClose(int16_t handle) {
  auto it = files.find(handle);
  if (it == files.end()) return;
  close(it->second.fd);
  files.erase(it);
}

int32_t dosReadToken(int16_t handle, char* buffer, int32_t capacity) {
  OpenFile* f = fileOf(handle);
  ByteSource source = {nextByteOf, putBackByte, f};
  return readToken(f ? &source : nullptr, buffer, capacity);
}

const char* confirmFileRead(int16_t handle) {
  OpenFile* f = fileOf(handle);
  struct stat now;
  if (!f || fstat(f->fd, &now) != 0) return "cannot be looked at again";
  const struct stat& then = f->atOpen;
  if (now.st_dev != then.st_dev || now.st_ino != then.st_ino || now.st_size != then.st_size ||
      now.st_mtim.tv_sec != then.st_mtim.tv_sec || now.st_mtim.tv_nsec != then.st_mtim.tv_nsec ||
      now.st_ctim.tv_sec != then.st_ctim.tv_sec || now.st_ctim.tv_nsec != then.st_ctim.tv_nsec)
    return "changed while it was read";
  return nullptr;
}

void dosFindFiles(const char* pattern, DosFoundFile found, void* context) {
  if (!pattern || !found) return;
  std::string p = pattern;
  size_t cut = p.size();
  while (cut > 0 && !isSeparator(p[cut - 1])) --cut;
  std::string dir = resolveDosPath(p.substr(0, cut), Kind::directory);
  if (dir.empty()) return;
  std::string namePart = p.substr(cut);
  // DOS: "*.*" also takes names without an extension.
  bool all = namePart == "*.*";
  for (const std::string& n : directoryEntries(dir)) {
    if (!all && !wildcardMatch(namePart.c_str(), n.c_str())) continue;
    if (!isRegularFile(joinPath(dir, n))) continue;
    if (!found(n.c_str(), context)) return;
  }
}
