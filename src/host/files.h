// The operating system's files, as the stand-in PC needs them: its DOS files
// (a path's kind, a folder's names, reading an open file and knowing it is
// still the file that was opened) and the simulated drives' flash files
// (read whole, written whole or not at all). Each hosted build links its
// system's definitions (src/posix/files.cpp with
// src/linux/bootid.cpp, src/windows/).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// Where a path starts: the root it names, and in used how many of its
// characters that took; "" and 0 for a path relative to currentFolder. On
// Linux a leading separator names "/"; on Windows drive letters, a leading
// separator (the current folder's drive) and UNC shares name roots.
std::string pathRoot(const std::string& path, const std::string& currentFolder, size_t& used);

// True where the system's names are Unicode (Windows): the program then
// sees them in code page 437 where they can be (host/vgatext.h), lists only
// those a console shows, and gives names back in either form.
bool namesAreUnicode();
// A name in capitals by the system's own rule (Windows: every letter that
// has a capital; elsewhere a to z).
std::string upperCased(const std::string& utf8);
// An environment variable's value in UTF-8; false when it is not set.
bool environmentValue(const char* name, std::string& value);

enum class PathKind { missing, folder, file, other };
PathKind pathKind(const std::string& path);

// The names in a folder, sorted, without "." and ".."; empty when it cannot be read.
std::vector<std::string> folderNames(const std::string& folder);

// A file opened for reading; -1 when it cannot be. Opening never waits (a
// FIFO nobody writes does not hold it up).
int openForReading(const std::string& path);
// Bytes read (0 at the end of the file), or -1.
long readFile(int file, void* buffer, size_t bytes);
// The new position from the start, or -1. from: 0 the start, 1 here, 2 the end.
int64_t seekFile(int file, int64_t offset, int from);
void closeFile(int file);

// What tells one file's contents from another's: the same identity before
// and after a read means the bytes read are the file's, unchanged.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;  // inode, or the file index
  uint64_t size = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;   // nanoseconds: the inode change time, or the creation time where there is none
  bool operator==(const FileIdentity&) const = default;
};
bool fileIdentity(int file, FileIdentity& out);

enum class WholeRead { done, missing, folder, notRegular, tooLarge, failed };
// Reads a regular file of at most limit bytes whole. size is the file's
// (also when too large); error the system's text when failed.
WholeRead readFileWhole(const std::string& path, uint64_t limit, std::vector<uint8_t>& content, uint64_t& size,
                        std::string& error);

// Reads a regular file of any size a piece at a time: each gets the pieces
// in order and returns false to stop early. The kinds as readFileWhole's
// (never tooLarge).
WholeRead readFileInPieces(const std::string& path, const std::function<bool(const char* piece, size_t bytes)>& each,
                           std::string& error);

enum class Appended { done, notRegular, failed };
// Appends text to a regular file and syncs it to the disk, first making the
// file and the folders above it (the user's own) when missing; a new file's
// folder is synced too. A last line without its line end (a cut write, an
// editor) gets lineEnd before the text. A write that fails part way (a full
// disk) is cut off again: the text is there whole or not at all. Opening never waits: a FIFO, a
// device or a folder is notRegular. error: the system's text when failed.
Appended appendSynced(const std::string& path, const std::string& text, const std::string& lineEnd, std::string& error);

// Replaces the file's contents in one step: the old ones stay until the new
// ones are complete on disk. A link is followed. False with the system's
// text when nothing changed.
bool writeFileWhole(const std::string& path, const std::vector<uint8_t>& content, std::string& error);

// One drive, one MERIDOX: an exclusive lock on the lock file at path (made
// when missing, never through a link), held until releaseLock. The holder
// writes "PROGRAM pid N" into it, so that a second process can say who
// holds it (holder, "" when it cannot tell).
enum class Locked { taken, heldElsewhere, failed };
Locked takeLock(const std::string& path, const std::string& program, int& handle, std::string& holder,
                std::string& error);
void releaseLock(int handle);
// What the holder writes into its lock file, and what a second process tells
// of the first bytes it reads there: their first line, printable ASCII only.
inline std::string lockFileText(const std::string& program, unsigned long pid, const char* lineEnd) {
  return program + " pid " + std::to_string(pid) + lineEnd;
}
inline std::string lockHolderOf(const char* text, size_t bytes) {
  std::string holder;
  for (size_t i = 0; i < bytes && text[i] != '\n' && text[i] != '\r'; ++i)
    holder += text[i] >= 0x20 && text[i] < 0x7F ? text[i] : '?';
  return holder;
}

// A lock held for as long as this lives.
class HeldLock {
 public:
  explicit HeldLock(int handle) : handle_(handle) {}
  ~HeldLock() { releaseLock(handle_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int handle_;
};

// This boot of the PC, as the system names it ("" when it cannot tell):
// Linux's boot_id, a new one at every boot; Windows' boot time (UTC, to ten
// seconds, so that the tick count's and the clock's own steps read as the
// same boot).
std::string bootIdentity();

}  // namespace host
