// DOS file services over the host file system: a handle table of our own,
// every part of a name found without regard to case as DOS would, wildcard
// search.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/checksumfile.h"
#include "host/files.h"
#include "host/history/sha256.h"
#include "host/hostview.h"
#include "host/state.h"
#include "host/vgatext.h"
#include "platform/pc.h"
#include "platform/token.h"

namespace {
struct OpenFile {
  int fd = -1;
  std::string dosName, hostPath;
  host::FileIdentity atOpen;
  // Every byte read so far, at its offset: what the program was given.
  std::vector<uint8_t> given;
  std::vector<bool> wasGiven;
  // A read failed: what the program took for the end may not have been.
  bool readFailed = false;
  // Read-ahead for token reading; the file position is fd's minus the unread part.
  std::vector<uint8_t> buffer;
  size_t pos = 0, len = 0;
};

constexpr int16_t firstHandle = 5;  // 0-4 are DOS's standard devices
constexpr size_t readAhead = 16384;

std::map<int16_t, OpenFile> files;
CriticalErrorHandler criticalHandler = nullptr;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string joinPath(const std::string& dir, const std::string& name) {
  return isSeparator(dir.back()) ? dir + name : dir + "/" + name;
}

bool isDirectory(const std::string& path) { return host::pathKind(path) == host::PathKind::folder; }

bool isRegularFile(const std::string& path) { return host::pathKind(path) == host::PathKind::file; }

std::vector<std::string> directoryEntries(const std::string& dir) { return host::folderNames(dir); }

// any: an entry of whatever kind, a link that leads nowhere included.
enum class Kind { directory, file, any };

bool isKind(const std::string& path, Kind kind) {
  if (kind == Kind::any) return true;
  return kind == Kind::directory ? isDirectory(path) : isRegularFile(path);
}

// The entry of dir that a DOS name part means: the exact name when it is of
// the wanted kind, else the first (in byte order) that differs only in case.
// A host folder may hold both SUB and sub; DOS never could, so the kind
// decides between them before the order does.
std::string findPart(const std::string& dir, const std::string& part, Kind kind) {
  std::string exact = joinPath(dir, part);
  if (part == "." || part == ".." || (kind != Kind::any && isKind(exact, kind))) return exact;
  std::vector<std::string> names = directoryEntries(dir);
  if (kind == Kind::any && std::find(names.begin(), names.end(), part) != names.end()) return exact;
  for (const std::string& name : names)
    if (equalNoCase(name, part) && isKind(joinPath(dir, name), kind)) return joinPath(dir, name);
  return std::string();
}

// Host path of a DOS path whose last part is of the given kind; "" when any
// part cannot be found. '\' and '/' both separate parts; a path that names
// a root (host::pathRoot: a leading separator, on Windows a drive letter)
// starts there, any other at the machine's DOS folder.
std::string resolveDosPath(const std::string& given, Kind lastKind) {
  std::string dosName = host::namesAreUnicode() ? utf8OfProgramText(given) : given;
  std::string current = platform_detail::current ? platform_detail::current->dosDirectory : std::string();
  if (current.empty()) current = ".";
  size_t used = 0;
  std::string path = host::pathRoot(dosName, current, used);
  if (path.empty()) path = current;
  std::vector<std::string> parts;
  std::string part;
  for (char c : dosName.substr(used) + '/') {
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

// A read that keeps what it gives the program.
long readKept(OpenFile& f, uint8_t* to, size_t bytes) {
  int64_t at = host::seekFile(f.fd, 0, 1);
  long n = host::readFile(f.fd, to, bytes);
  if (n < 0) f.readFailed = true;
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
    long n = readKept(f, f.buffer.data(), readAhead);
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
  for (auto& [handle, f] : files) host::closeFile(f.fd);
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
  int fd = host::openForReading(path);
  if (fd < 0) return -1;
  int16_t handle = firstHandle;
  while (files.count(handle)) {
    if (handle == INT16_MAX) {
      host::closeFile(fd);
      return -1;
    }
    ++handle;
  }
  files[handle].fd = fd;
  files[handle].dosName = name;
  files[handle].hostPath = path;
  if (!host::fileIdentity(fd, files[handle].atOpen)) {
    dosClose(handle);
    return -1;
  }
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
    long n = readKept(*f, out + done, bytes - done);
    if (n < 0) return done ? int32_t(done) : -1;
    if (n == 0) break;
    done += uint32_t(n);
  }
  return int32_t(done);
}

int32_t dosSeek(int16_t handle, int32_t offset, int whence) {
  OpenFile* f = fileOf(handle);
  if (!f) return -1;
  int how = whence == dosSeekCur ? 1 : whence == dosSeekEnd ? 2 : 0;
  int64_t delta = offset;
  if (how == 1) delta -= int64_t(f->len - f->pos);  // the read-ahead is not yet consumed
  f->pos = f->len = 0;
  int64_t at = host::seekFile(f->fd, delta, how);
  if (at < 0 || at > INT32_MAX) return -1;
  return int32_t(at);
}

void dosClose(int16_t handle) {
  auto it = files.find(handle);
  if (it == files.end()) return;
  host::closeFile(it->second.fd);
  files.erase(it);
}

int32_t dosReadToken(int16_t handle, char* buffer, int32_t capacity, bool* afterLineEnd) {
  OpenFile* f = fileOf(handle);
  ByteSource source = {nextByteOf, putBackByte, f};
  return readToken(f ? &source : nullptr, buffer, capacity, afterLineEnd);
}

const char* confirmFileRead(int16_t handle) {
  static std::string problem;
  platform_detail::lastReadFile = {};
  OpenFile* f = fileOf(handle);
  if (!f) return "not open";
  if (f->readFailed) return "could not be read whole";
  // The whole file through the same open file: its SHA-256 is that of the
  // bytes the load read when the file proves unchanged after it.
  if (platform_detail::beforeReadCheck) platform_detail::beforeReadCheck();
  Sha256 sha;
  std::vector<uint8_t> buffer(65536);
  uint64_t total = 0;
  bool same = host::seekFile(f->fd, 0, 0) == 0;
  f->pos = f->len = 0;
  for (;;) {
    long n = host::readFile(f->fd, buffer.data(), buffer.size());
    if (n < 0) return "cannot be read again";
    if (n == 0) break;
    sha.add(buffer.data(), size_t(n));
    for (size_t i = 0; i < size_t(n) && total + i < f->given.size(); ++i)
      if (f->wasGiven[total + i] && f->given[total + i] != buffer[i]) same = false;
    total += uint64_t(n);
  }
  // Timestamps tell a change apart only from one tick of the clock on, so
  // the bytes are compared too.
  host::FileIdentity now;
  if (!same || !host::fileIdentity(f->fd, now) || !(now == f->atOpen) || total != f->atOpen.size ||
      total < f->given.size())
    return "changed while it was read";
  std::string digest = sha.hexDigest();

  std::string sumPath = resolveDosPath(f->dosName + ".sha256", Kind::file);
  // A checksum beside the file that is no file (a folder, FIFO, device, a
  // link that leads nowhere or in a loop) was meant as one: never skipped.
  if (sumPath.empty()) {
    std::string other = resolveDosPath(f->dosName + ".sha256", Kind::any);
    if (!other.empty()) {
      std::string sumName = lastPathPart(other);
      if (host::namesAreUnicode()) sumName = cp437WhereItCan(sumName);
      return (problem = sumName + " cannot be read: it is not a regular file").c_str();
    }
  }
  if (!sumPath.empty()) {
    // The program's form of the name, as the line that names the ROM file has it.
    std::string sumName = lastPathPart(sumPath);
    if (host::namesAreUnicode()) sumName = cp437WhereItCan(sumName);
    std::vector<uint8_t> content;
    uint64_t size = 0;
    std::string error;
    // Longer than any checksum file of one file: not one.
    host::WholeRead read = host::readFileWhole(sumPath, 4096, content, size, error);
    if (host::namesAreUnicode()) error = cp437WhereItCan(error);
    if (read == host::WholeRead::failed) return (problem = sumName + ": " + error).c_str();
    std::string text(content.begin(), content.end());
    std::string expected = read == host::WholeRead::done ? checksumFileDigest(text, lastPathPart(f->hostPath)) : "";
    if (expected.empty())
      return (problem = sumName + " is not sha256sum's line or certutil's output for this file").c_str();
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
  if (host::namesAreUnicode()) namePart = utf8OfProgramText(namePart);
  for (const std::string& n : directoryEntries(dir)) {
    if (!all && !wildcardMatch(namePart.c_str(), n.c_str())) continue;
    if (!isRegularFile(joinPath(dir, n))) continue;
    std::string shown = host::namesAreUnicode() ? cp437WhereItCan(n) : n;
    // A name the screen cannot show could be neither read nor typed there.
    bool ascii = std::all_of(n.begin(), n.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (host::namesAreUnicode() && shown == n && !ascii) continue;
    if (!found(shown.c_str(), context)) return;
  }
}

void upperCaseFileName(char* name, size_t capacity) {
  std::string upper = host::upperCased(host::namesAreUnicode() ? utf8OfProgramText(name) : name);
  if (host::namesAreUnicode()) upper = cp437WhereItCan(upper);
  if (upper.size() < capacity) std::memcpy(name, upper.c_str(), upper.size() + 1);
}
