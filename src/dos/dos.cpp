// DOS services: files with a read-ahead for token reading, directory search,
// the environment, one command through COMSPEC, and the critical-error hook.
#include <cstdio>
#include <cstring>

#include "dos/realmode.h"
#include "platform/pc.h"
#include "platform/token.h"

namespace {

constexpr int16_t firstHandle = 5;  // 0-4 are DOS's standard devices
constexpr uint16_t readAheadBytes = 512;
constexpr int readAheadSlots = 2;
constexpr uint32_t readPieceBytes = 0x8000;

// Read-ahead of dosReadToken; dosRead and dosSeek take it into account.
struct ReadAhead {
  int16_t handle;  // 0: free
  uint16_t pos, len;
  uint8_t bytes[readAheadBytes];
};
ReadAhead readAhead[readAheadSlots];

CriticalErrorHandler criticalHandler = nullptr;
FarPtr previousBiosBreak = 0;  // int 1Bh before catchCtrlBreak

ReadAhead* readAheadOf(int16_t handle) {
  for (ReadAhead& r : readAhead)
    if (r.handle == handle) return &r;
  return nullptr;
}

ReadAhead* claimReadAhead(int16_t handle) {
  if (ReadAhead* r = readAheadOf(handle)) return r;
  for (ReadAhead& r : readAhead) {
    if (r.handle == 0) {
      r.handle = handle;
      r.pos = r.len = 0;
      return &r;
    }
  }
  return nullptr;
}

// int 21h fn 3Fh into far memory; bytes read, -1 on error.
int32_t readFar(int16_t handle, FarPtr to, uint16_t bytes) {
  DosRegs r = dosRegs(0x3F00);
  r.bx = static_cast<uint16_t>(handle);
  r.cx = bytes;
  r.dx = static_cast<uint16_t>(to & 0xFFFF);
  r.ds = static_cast<uint16_t>(to >> 16);
  if (!dosCall(r)) return -1;
  return r.ax;
}

// Next byte through the read-ahead, -1 at end of file or on error.
int nextByte(int16_t handle, ReadAhead* ahead) {
  if (!ahead) {
    uint8_t c;
    return readFar(handle, nearToFar(&c), 1) == 1 ? c : -1;
  }
  if (ahead->pos == ahead->len) {
    int32_t n = readFar(handle, nearToFar(ahead->bytes), readAheadBytes);
    ahead->pos = 0;
    ahead->len = n > 0 ? static_cast<uint16_t>(n) : 0;
    if (ahead->len == 0) return -1;
  }
  return ahead->bytes[ahead->pos++];
}

// A file through its read-ahead slot, or byte by byte when both slots are taken.
struct TokenFile {
  int16_t handle;
  ReadAhead* ahead;
};

int nextTokenByte(void* file) {
  TokenFile* f = static_cast<TokenFile*>(file);
  return nextByte(f->handle, f->ahead);
}

void putBackTokenByte(void* file) {
  TokenFile* f = static_cast<TokenFile*>(file);
  if (f->ahead) --f->ahead->pos;
  else dosSeek(f->handle, -1, dosSeekCur);
}

// What readEnvironment keeps of the environment.
char commandInterpreter[80] = "\\COMMAND.COM";
char programFullPath[80];

// DOS keeps an environment below 32 KB.
constexpr uint32_t environmentLimit = 0x8000;

// Copies what fits of the NUL-ended string at env:at into to (when not
// null); the position after its NUL.
uint32_t takeString(FarPtr env, uint32_t at, char* to, size_t capacity) {
  size_t n = 0;
  for (uint8_t c; at < environmentLimit && (c = farPeek(env, at)) != 0; ++at)
    if (to && n + 1 < capacity) to[n++] = static_cast<char>(c);
  if (to) to[n] = 0;
  return at + 1;
}

bool startsWith(FarPtr env, uint32_t at, const char* prefix) {
  for (; *prefix; ++prefix, ++at)
    if (farPeek(env, at) != static_cast<uint8_t>(*prefix)) return false;
  return true;
}

// What a find first / find next (int 21h 4Eh / 4Fh) leaves in the disk
// transfer area.
struct FoundEntry {
  uint8_t dosOwned[21];  // DOS's place in the search, for find next
  uint8_t attributes;
  uint16_t time, date;
  uint32_t size;
  char name[13];  // NUL-ended
} __attribute__((packed));
static_assert(offsetof(FoundEntry, attributes) == 0x15 && offsetof(FoundEntry, name) == 0x1E, "DTA layout");
constexpr uint8_t volumeLabelAttribute = 0x08, directoryAttribute = 0x10;

void setInterruptVector(uint8_t vector, void (*handler)()) {
  DosRegs r = dosRegs(static_cast<uint16_t>(0x2500 | vector));
  r.ds = codeSegment();
  r.dx = offsetOf(reinterpret_cast<const void*>(handler));
  dosCall(r);
}

// The disk transfer area (int 21h 2Fh get, 1Ah set).
FarPtr transferArea() {
  DosRegs r = dosRegs(0x2F00);
  dosCall(r);
  return static_cast<FarPtr>(r.es) << 16 | r.bx;
}

void setTransferArea(FarPtr area) {
  DosRegs r = dosRegs(0x1A00);
  r.ds = static_cast<uint16_t>(area >> 16);
  r.dx = static_cast<uint16_t>(area);
  dosCall(r);
}

// DOS's reasons why EXEC did not start a program.
const char* execErrorText(int32_t code) {
  switch (code) {
    case 2:
    case 3:
      return "not found";
    case 5:
      return "access denied";
    case 8:
      return "not enough memory";
    case 11:
      return "not a program";
    default:
      return "DOS refused it";
  }
}

}  // namespace

// One walk over the environment: each "NAME=value" string, an empty one, and
// from DOS 3 on a count of 1 and the program's full path.
void readEnvironment() {
  FarPtr env = static_cast<FarPtr>(peekWord(programPrefixAt(offsetof(ProgramPrefix, environmentSegment)))) << 16;
  if (env == 0) return;
  uint32_t at = 0;
  while (at < environmentLimit && farPeek(env, at) != 0) {
    bool comspec = startsWith(env, at, "COMSPEC=");
    if (comspec) at += 8;
    at = takeString(env, at, comspec ? commandInterpreter : nullptr, sizeof commandInterpreter);
  }
  ++at;
  if (at + 2 < environmentLimit && peekWord(env + at) == 1)
    takeString(env, at + 2, programFullPath, sizeof programFullPath);
}

const char* programPath() { return programFullPath; }

void dosSetCriticalErrorHandler(CriticalErrorHandler handler) {
  criticalHandler = handler;
  setInterruptVector(0x24, &criticalErrorEntry);
}

extern "C" int criticalErrorHook(uint16_t deviceError, uint16_t errorCode, uint32_t deviceHeader) {
  return criticalHandler ? criticalHandler(deviceError, errorCode, deviceHeader) : 3;
}

// Ctrl-Break becomes a stop request (see stopPending), through the BIOS's
// int 1Bh as soon as it is pressed and through DOS's int 23h where DOS checks.
void catchCtrlBreak() {
  setInterruptVector(0x23, &ctrlBreakEntry);
  DosRegs r = dosRegs(0x351B);
  dosCall(r);
  previousBiosBreak = static_cast<FarPtr>(r.es) << 16 | r.bx;
  setInterruptVector(0x1B, &ctrlBreakEntry);
}

void releaseCtrlBreak() {
  if (previousBiosBreak == 0) return;  // never caught
  DosRegs r = dosRegs(0x251B);
  r.ds = static_cast<uint16_t>(previousBiosBreak >> 16);
  r.dx = static_cast<uint16_t>(previousBiosBreak);
  dosCall(r);
}

int16_t dosOpen(const char* name) {
  if (!name || !*name) return -1;
  DosRegs r = dosRegs(0x3D00);
  r.dx = offsetOf(name);
  if (!dosCall(r)) return -1;
  return static_cast<int16_t>(r.ax);
}

int32_t dosRead(int16_t handle, FarPtr buffer, uint32_t bytes) {
  if (handle < firstHandle) return -1;
  if (bytes > 0xFFFF) bytes = 0xFFFF;
  uint32_t done = 0;
  if (ReadAhead* ahead = readAheadOf(handle)) {
    uint32_t buffered = ahead->len - ahead->pos;
    if (buffered > bytes) buffered = bytes;
    farWrite(buffer, 0, ahead->bytes + ahead->pos, buffered);
    ahead->pos = static_cast<uint16_t>(ahead->pos + buffered);
    done = buffered;
  }
  while (done < bytes) {
    uint32_t piece = bytes - done < readPieceBytes ? bytes - done : readPieceBytes;
    int32_t n = readFar(handle, farAt(buffer, done), static_cast<uint16_t>(piece));
    if (n < 0) return done ? static_cast<int32_t>(done) : -1;
    done += static_cast<uint32_t>(n);
    if (static_cast<uint32_t>(n) < piece) break;
  }
  return static_cast<int32_t>(done);
}

int32_t dosSeek(int16_t handle, int32_t offset, int whence) {
  if (handle < firstHandle) return -1;
  if (ReadAhead* ahead = readAheadOf(handle)) {
    // The read-ahead is not consumed yet: the file position is behind it.
    if (whence == dosSeekCur) offset -= ahead->len - ahead->pos;
    ahead->pos = ahead->len = 0;
  }
  DosRegs r = dosRegs(static_cast<uint16_t>(0x4200 | (whence & 3)));
  r.bx = static_cast<uint16_t>(handle);
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  if (!dosCall(r)) return -1;
  uint32_t at = static_cast<uint32_t>(r.dx) << 16 | r.ax;
  return at > 0x7FFFFFFF ? -1 : static_cast<int32_t>(at);
}

void dosClose(int16_t handle) {
  if (handle < firstHandle) return;
  if (ReadAhead* ahead = readAheadOf(handle)) ahead->handle = 0;
  DosRegs r = dosRegs(0x3E00);
  r.bx = static_cast<uint16_t>(handle);
  dosCall(r);
}

int32_t dosReadToken(int16_t handle, char* buffer, int32_t capacity, bool* afterLineEnd) {
  if (handle < firstHandle) return readToken(nullptr, buffer, capacity, afterLineEnd);
  TokenFile file = {handle, claimReadAhead(handle)};
  ByteSource source = {nextTokenByte, putBackTokenByte, &file};
  return readToken(&source, buffer, capacity, afterLineEnd);
}

void dosFindFiles(const char* pattern, DosFoundFile found, void* context) {
  if (!pattern || !found) return;
  // Find first and find next write into the disk transfer area: ours while
  // they run, the one before put back, since ours is gone once we return.
  FarPtr previousArea = transferArea();
  FoundEntry entry;
  setTransferArea(nearToFar(&entry));
  DosRegs r = dosRegs(0x4E00);
  r.cx = 0;  // ordinary files only: no directories, hidden or system files
  r.dx = offsetOf(pattern);
  for (bool ok = dosCall(r); ok; ok = dosCall(r)) {
    entry.name[sizeof entry.name - 1] = 0;
    if ((entry.attributes & (volumeLabelAttribute | directoryAttribute)) == 0 && !found(entry.name, context)) break;
    r = dosRegs(0x4F00);
  }
  setTransferArea(previousArea);
}

int dosRunCommand(const char* command) {
  // Command tail: its length, " /C command", carriage return.
  char tail[128];
  size_t n = strlen(command);
  if (n > sizeof tail - 6) n = sizeof tail - 6;
  memcpy(tail + 1, " /C ", 4);
  memcpy(tail + 5, command, n);
  tail[0] = static_cast<char>(n + 4);
  tail[n + 5] = '\r';
  ExecParameters parameters = execParameters(nearToFar(tail));
  // Ctrl-Break while the command runs is the command's, not a stop of ours.
  releaseCtrlBreak();
  int32_t result = dosExecute(commandInterpreter, &parameters);
  setInterruptVector(0x1B, &ctrlBreakEntry);
  if (result != 0) {
    // Else the user sees the screen come back with nothing run.
    char line[128];
    snprintf(line, sizeof line, "Cannot start %s (COMSPEC): %s", commandInterpreter, execErrorText(-result));
    dosWriteStdoutLine(line);
    return -1;
  }
  DosRegs r = dosRegs(0x4D00);
  dosCall(r);
  return r.ax & 0xFF;
}
