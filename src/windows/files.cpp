// The stand-in PC's files on Windows: Win32 calls on UTF-16 paths.
#include "host/files.h"
#include "host/stdoutcheck.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "windows/paths.h"
#include "windows/text.h"

namespace host {

namespace {

// Open files by the numbers the stand-in PC holds.
std::map<int, HANDLE> openFiles;
int nextFile = 3;

HANDLE handleOf(int file) {
  auto it = openFiles.find(file);
  return it == openFiles.end() ? INVALID_HANDLE_VALUE : it->second;
}

int64_t nanoseconds(LARGE_INTEGER time) { return time.QuadPart * 100; }  // FILETIME counts 100 ns

HANDLE openShared(const std::wstring& path, DWORD access, DWORD flags = 0) {
  // Others may go on reading, writing, renaming: the identity check sees it.
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

bool missingError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_BAD_NETPATH || error == ERROR_INVALID_DRIVE;
}

}  // namespace

bool namesAreUnicode() { return true; }

std::string upperCased(const std::string& utf8) {
  std::wstring wide = widePath(utf8);
  if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return narrowText(wide);
}

bool environmentValue(const char* name, std::string& value) {
  const wchar_t* set = _wgetenv(widePath(name).c_str());
  if (!set) return false;
  value = narrowText(set);
  return true;
}

std::string pathRoot(const std::string& path, const std::string& currentFolder, size_t& used) {
  return onwindows::pathRoot(path, currentFolder, used);
}

PathKind pathKind(const std::string& path) {
  DWORD attributes = GetFileAttributesW(widePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::folder;
  return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::other : PathKind::file;
}

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::wstring pattern = widePath(folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrowText(name));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

int openForReading(const std::string& path) {
  HANDLE handle = openShared(widePath(path), GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  int file = nextFile++;
  openFiles[file] = handle;
  return file;
}

long readFile(int file, void* buffer, size_t bytes) {
  HANDLE handle = handleOf(file);
  DWORD got = 0;
  if (handle == INVALID_HANDLE_VALUE) return -1;
  if (bytes > 0x40000000) bytes = 0x40000000;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(bytes), &got, nullptr))
    return GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  return static_cast<long>(got);
}

int64_t seekFile(int file, int64_t offset, int from) {
  HANDLE handle = handleOf(file);
  LARGE_INTEGER distance, at;
  distance.QuadPart = offset;
  DWORD method = from == 1 ? FILE_CURRENT : from == 2 ? FILE_END : FILE_BEGIN;
  if (handle == INVALID_HANDLE_VALUE || !SetFilePointerEx(handle, distance, &at, method)) return -1;
  return at.QuadPart;
}

void closeFile(int file) {
  auto it = openFiles.find(file);
  if (it == openFiles.end()) return;
  CloseHandle(it->second);
  openFiles.erase(it);
}

bool fileIdentity(int file, FileIdentity& out) {
  HANDLE handle = handleOf(file);
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  out.device = info.dwVolumeSerialNumber;
  out.file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  out.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    out.modified = nanoseconds(basic.LastWriteTime);
    out.changed = nanoseconds(basic.ChangeTime);
  } else {
    LARGE_INTEGER written, created;
    written.LowPart = info.ftLastWriteTime.dwLowDateTime;
    written.HighPart = static_cast<LONG>(info.ftLastWriteTime.dwHighDateTime);
    created.LowPart = info.ftCreationTime.dwLowDateTime;
    created.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
    out.modified = nanoseconds(written);
    out.changed = nanoseconds(created);
  }
  return true;
}

namespace {

// A disk file opened to read: done with handle open, else why not, with
// nothing left open.
WholeRead openRegularFile(const std::string& path, HANDLE& handle, std::string& error) {
  std::wstring wide = widePath(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES && missingError(GetLastError())) return WholeRead::missing;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return WholeRead::folder;
  handle = openShared(wide, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (missingError(e)) return WholeRead::missing;
    error = windowsErrorText(e);
    return WholeRead::failed;
  }
  if (GetFileType(handle) == FILE_TYPE_DISK) return WholeRead::done;
  CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
  return WholeRead::notRegular;
}

}  // namespace

WholeRead readFileWhole(const std::string& path, uint64_t limit, std::vector<uint8_t>& content, uint64_t& size,
                        std::string& error) {
  content.clear();
  size = 0;
  HANDLE handle;
  WholeRead result = openRegularFile(path, handle, error);
  if (result != WholeRead::done) return result;
  LARGE_INTEGER length;
  if (!GetFileSizeEx(handle, &length)) {
    error = windowsErrorText(GetLastError());
    result = WholeRead::failed;
  } else if (static_cast<uint64_t>(length.QuadPart) > limit) {
    size = static_cast<uint64_t>(length.QuadPart);
    result = WholeRead::tooLarge;
  } else {
    content.resize(static_cast<size_t>(length.QuadPart));
    size_t done = 0;
    while (done < content.size()) {
      DWORD got = 0;
      if (!ReadFile(handle, content.data() + done, static_cast<DWORD>(content.size() - done), &got, nullptr)) {
        error = windowsErrorText(GetLastError());
        result = WholeRead::failed;
        break;
      }
      if (got == 0) break;  // shrunk meanwhile: what is there
      done += got;
    }
    content.resize(done);
    size = done;
  }
  CloseHandle(handle);
  if (result != WholeRead::done) content.clear();
  return result;
}

WholeRead readFileInPieces(const std::string& path, const std::function<bool(const char* piece, size_t bytes)>& each,
                           std::string& error) {
  HANDLE handle;
  WholeRead result = openRegularFile(path, handle, error);
  if (result != WholeRead::done) return result;
  static thread_local char piece[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, piece, sizeof piece, &got, nullptr)) {
      error = windowsErrorText(GetLastError());
      result = WholeRead::failed;
      break;
    }
    if (got == 0 || !each(piece, got)) break;
  }
  CloseHandle(handle);
  return result;
}

Appended appendSynced(const std::string& path, const std::string& text, const std::string& lineEnd,
                      std::string& error) {
  PathKind kind = pathKind(path);
  if (kind == PathKind::folder || kind == PathKind::other) return Appended::notRegular;
  std::wstring wide = widePath(path);
  // Like mkdir -p, for every folder above the file.
  for (size_t at = wide.find_first_of(L"\\/", 1); at != std::wstring::npos; at = wide.find_first_of(L"\\/", at + 1)) {
    std::wstring folder = wide.substr(0, at);
    if (folder.size() == 2 && folder[1] == L':') continue;  // a drive letter
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  // Appending only: runs side by side never interleave within a line.
  HANDLE file = CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = windowsErrorText(GetLastError());
    return Appended::failed;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return Appended::notRegular;
  }
  // The last byte, read where the file ends now (appends go to the end whatever the position).
  LARGE_INTEGER at, before;
  char last = '\n';
  DWORD got = 0;
  bool sized = GetFileSizeEx(file, &at);
  before = at;
  if (sized && at.QuadPart > 0) {
    --at.QuadPart;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !ReadFile(file, &last, 1, &got, nullptr) || got != 1)
      last = '\n';
  }
  std::string bytes = last == '\n' ? text : lineEnd + text;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(file);
  if (!ok) error = windowsErrorText(GetLastError());
  CloseHandle(file);
  // What did reach the file is a torn line: the file ends where it did. An
  // appending handle cannot cut, so a second one does.
  LARGE_INTEGER now;
  if (!ok && sized) {
    HANDLE cutter = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (cutter != INVALID_HANDLE_VALUE) {
      if (GetFileSizeEx(cutter, &now) && now.QuadPart > before.QuadPart &&
          SetFilePointerEx(cutter, before, nullptr, FILE_BEGIN))
        SetEndOfFile(cutter);
      CloseHandle(cutter);
    }
  }
  return ok ? Appended::done : Appended::failed;
}

bool writeFileWhole(const std::string& path, const std::vector<uint8_t>& content, std::string& error) {
  // Written beside the old contents, flushed to disk, and moved over them.
  std::wstring target = widePath(path);
  HANDLE existing = openShared(target, 0);
  if (existing != INVALID_HANDLE_VALUE) {
    // A link is followed: the file it names gets the new contents.
    wchar_t final[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleW(existing, final, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    if (n > 0 && n < MAX_PATH * 4) target.assign(final, n);
    CloseHandle(existing);
  }
  // CREATE_NEW: never through a file or link planted under that name.
  std::wstring temporary = target + L".meridox-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = windowsErrorText(GetLastError());
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < content.size()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
    ok = WriteFile(file, content.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  if (ok) ok = FlushFileBuffers(file);
  DWORD e = ok ? 0 : GetLastError();
  CloseHandle(file);
  if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    e = GetLastError();
  }
  if (!ok) {
    DeleteFileW(temporary.c_str());
    error = windowsErrorText(e);
  }
  return ok;
}

std::string bootIdentity() {
  std::time_t booted = std::time(nullptr) - static_cast<std::time_t>(GetTickCount64() / 1000);
  booted = (booted + 5) / 10 * 10;
  std::tm utc{};
  if (gmtime_s(&utc, &booted) != 0) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace host

// A closed standard handle is not handed to the next file Windows opens, as
// a POSIX descriptor number would be: nothing to guard.
namespace host {

Locked takeLock(const std::string& path, const std::string& program, int& handle, std::string& holder,
                std::string& error) {
  handle = -1;
  holder.clear();
  HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = windowsErrorText(GetLastError());
    return Locked::failed;
  }
  // The lock is on a byte far past the text, so the holder's line stays readable.
  OVERLAPPED at = {};
  at.Offset = 0x7FFFFFFF;
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD e = GetLastError();
    char text[81] = {};
    DWORD got = 0;
    if (e == ERROR_LOCK_VIOLATION && ReadFile(file, text, sizeof text - 1, &got, nullptr))
      holder = lockHolderOf(text, got);
    CloseHandle(file);
    error = windowsErrorText(e);
    return e == ERROR_LOCK_VIOLATION ? Locked::heldElsewhere : Locked::failed;
  }
  std::string me = lockFileText(program, GetCurrentProcessId(), "\r\n");
  DWORD written = 0;
  SetEndOfFile(file);
  WriteFile(file, me.data(), static_cast<DWORD>(me.size()), &written, nullptr);
  handle = nextFile++;
  openFiles[handle] = file;
  return Locked::taken;
}

void releaseLock(int handle) { closeFile(handle); }

}  // namespace host

// No SIGPIPE: a lost reader is a write error as any other.
void readerGone() {}

void guardStandardDescriptors() {}

bool writeStandardText(std::FILE* stream, const std::string& text) {
  HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(handle, &mode)) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // A console shows characters, never the bytes of a code page it may not have.
  std::fflush(stream);
  std::wstring wide;
  for (wchar_t c : widePath(text)) {
    if (c == L'\n') wide += L'\r';
    wide += c;
  }
  DWORD written = 0;
  return wide.empty() || (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
                          written == wide.size());
}
