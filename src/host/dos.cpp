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
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/history/sha256.h"
#include "host/hostview.h"
#include "platform/pc.h"
#include "host/state.h"
#include "platform/token.h"

namespace {
struct OpenFile {
  int fd = -1;
  std::string dosName, hostPath;
  struct stat atOpen = {};
  // Every byte read so far, at its offset: what the program was given.
  std::vector<uint8_t> given;
  std::vector<bool> wasGiven;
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

// read(2) that keeps what it gives the program.
ssize_t readKept(OpenFile& f, uint8_t* to, size_t bytes) {
  off_t at = lseek(f.fd, 0, SEEK_CUR);
  ssize_t n;
  do n = read(f.fd, to, bytes);
  while (n < 0 && errno == EINTR);
  if (n > 0 && at >= 0) {
    size_t end = size_t(at) + size_t(n);
    if (f.given.size() < end) {
      f.given.resize(end);
      f.wasGiven.resize(end);
    }
    std::copy_n(to, n, f.given.begin() + at);
    std::fill_n(f.wasGiven.begin() + at, n, true);
  }
  return n;
}

OpenFile* fileOf(int16_t handle) {
  auto it = files.find(handle);
  return it == files.end() ? nullptr : &it->second;
}

// Next byte through the read-ahead, -1 at end of file or on error.
int nextByte(OpenFile& f) {
  if (f.pos == f.len) {
    if (f.buffer.size() != readAhead) f.buffer.resize(readAhead);
    ssize_t n = readKept(f, f.buffer.data(), readAhead);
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
ReadFile lastReadFile;
std::function<void()> beforeReadCheck;

void resetDos() {
  for (auto& [handle, f] : files) close(f.fd);
  files.clear();
  lastReadFile = {};
  beforeReadCheck = nullptr;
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
  files[handle].dosName = name;
  files[handle].hostPath = path;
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
    ssize_t n = readKept(*f, out + done, bytes - done);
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

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// What "sha256sum NAME > NAME.sha256" writes, for the file named fileName:
// 64 hex digits, blanks, an optional '*', the name (its last part compared
// without regard to case), one line. "" when text is not that.
std::string digestFromChecksumFile(std::string text, const std::string& fileName) {
  if (text.size() >= 1 && text.back() == '\n') text.pop_back();
  if (text.size() >= 1 && text.back() == '\r') text.pop_back();
  if (text.size() < 66 || text.find('\n') != std::string::npos) return "";
  std::string digest = text.substr(0, 64);
  if (!std::all_of(digest.begin(), digest.end(), isHexDigit)) return "";
  size_t at = 64;
  if (text[at] != ' ' && text[at] != '\t') return "";
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at < text.size() && text[at] == '*') ++at;
  std::string listed = text.substr(at);
  size_t slash = listed.find_last_of('/');
  if (slash != std::string::npos) listed.erase(0, slash + 1);
  if (!equalNoCase(listed, fileName)) return "";
  std::transform(digest.begin(), digest.end(), digest.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
  return digest;
}

std::string lastPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const char* confirmFileRead(int16_t handle) {
  static std::string problem;
  platform_detail::lastReadFile = {};
  OpenFile* f = fileOf(handle);
  if (!f) return "not open";
  // The whole file through the same open file: its SHA-256 is that of the
  // bytes the load read when the file proves unchanged after it.
  if (platform_detail::beforeReadCheck) platform_detail::beforeReadCheck();
  Sha256 sha;
  std::vector<uint8_t> buffer(65536);
  uint64_t total = 0;
  bool same = true;
  for (;;) {
    ssize_t n = pread(f->fd, buffer.data(), buffer.size(), off_t(total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return (problem = std::string("cannot be read again: ") + std::strerror(errno)).c_str();
    if (n == 0) break;
    sha.add(buffer.data(), size_t(n));
    for (size_t i = 0; i < size_t(n) && total + i < f->given.size(); ++i)
      if (f->wasGiven[total + i] && f->given[total + i] != buffer[i]) same = false;
    total += uint64_t(n);
  }
  // Timestamps tell a change apart only from one tick of the clock on, so
  // the bytes are compared too.
  struct stat now;
  if (!same || fstat(f->fd, &now) != 0 || !sameFile(now, f->atOpen) || total != uint64_t(f->atOpen.st_size) ||
      total < f->given.size())
    return "changed while it was read";
  std::string digest = sha.hexDigest();

  std::string sumPath = resolveDosPath(f->dosName + ".sha256", Kind::file);
  if (!sumPath.empty()) {
    std::string sumName = lastPart(sumPath);
    std::string text;
    int fd = open(sumPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    ssize_t n = 0;
    if (fd >= 0) {
      text.resize(4096);
      n = read(fd, text.data(), text.size());
      close(fd);
    }
    if (fd < 0 || n < 0) return (problem = sumName + ": " + std::strerror(errno)).c_str();
    // A file that fills the buffer is longer than any one line of sha256sum.
    bool whole = size_t(n) < text.size();
    text.resize(size_t(n));
    std::string expected = whole ? digestFromChecksumFile(text, lastPart(f->hostPath)) : "";
    if (expected.empty()) return (problem = sumName + " is not one line of sha256sum for this file").c_str();
    if (expected != digest) return (problem = "SHA-256 differs from " + sumName).c_str();
  }
  platform_detail::lastReadFile = {total, digest};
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
