// DOS services: files with a read-ahead for token reading, directory search,
// one command through COMSPEC, and the critical-error hook.
#include <cstring>

#include "platform/dos16/realmode.h"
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
  if (f->ahead)
    --f->ahead->pos;
  else
    dosSeek(f->handle, -1, dosSeekCur);
}

// Value of a variable in the program's environment, copied into value.
bool environmentValue(const char* name, char* value, uint16_t capacity) {
  FarPtr env = static_cast<FarPtr>(peekWord((static_cast<FarPtr>(programSegmentPrefix) << 16) + 0x2C)) << 16;
  if (env == 0) return false;
  size_t nameLength = strlen(name);
  uint32_t at = 0;
  while (at < 0x8000 && farPeek(env, at) != 0) {
    size_t i = 0;
    while (i < nameLength && farPeek(env, at + i) == static_cast<uint8_t>(name[i])) ++i;
    bool match = i == nameLength && farPeek(env, at + i) == '=';
    if (match) at += nameLength + 1;
    uint16_t n = 0;
    for (uint8_t c; (c = farPeek(env, at)) != 0; ++at)
      if (match && n + 1 < capacity) value[n++] = static_cast<char>(c);
    ++at;
    if (match) {
      value[n] = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

void dosSetCriticalErrorHandler(CriticalErrorHandler handler) {
  criticalHandler = handler;
  DosRegs r = dosRegs(0x2524);
  r.ds = codeSegment();
  r.dx = offsetOf(reinterpret_cast<const void*>(&criticalErrorEntry));
  dosCall(r);
}

extern "C" int criticalErrorHook(uint16_t deviceError, uint16_t errorCode, uint32_t deviceHeader) {
  return criticalHandler ? criticalHandler(deviceError, errorCode, deviceHeader) : 3;
}

// Ctrl-Break becomes a stop request (see stopPending).
void catchCtrlBreak() {
  DosRegs r = dosRegs(0x2523);
  r.ds = codeSegment();
  r.dx = offsetOf(reinterpret_cast<const void*>(&ctrlBreakEntry));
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

int32_t dosReadToken(int16_t handle, char* buffer, int32_t capacity) {
  if (handle < firstHandle) return readToken(nullptr, buffer, capacity);
  TokenFile file = {handle, claimReadAhead(handle)};
  ByteSource source = {nextTokenByte, putBackTokenByte, &file};
  return readToken(&source, buffer, capacity);
}

void dosFindFiles(const char* pattern, DosFoundFile found, void* context) {
  if (!pattern || !found) return;
  // The disk transfer area of find first / find next.
  uint8_t dta[128];
  DosRegs r = dosRegs(0x1A00);
  r.dx = offsetOf(dta);
  dosCall(r);
  r = dosRegs(0x4E00);
  r.cx = 0;  // ordinary files only: no directories, hidden or system files
  r.dx = offsetOf(pattern);
  for (bool ok = dosCall(r); ok; ok = dosCall(r)) {
    char name[13];
    memcpy(name, dta + 0x1E, sizeof name - 1);
    name[sizeof name - 1] = 0;
    if ((dta[0x15] & 0x18) == 0 && !found(name, context)) return;
    r = dosRegs(0x4F00);
  }
}

int dosRunCommand(const char* command) {
  char shell[80];
  if (!environmentValue("COMSPEC", shell, sizeof shell)) strcpy(shell, "\\COMMAND.COM");
  // Command tail: its length, " /C command", carriage return.
  char tail[128];
  size_t n = strlen(command);
  if (n > sizeof tail - 6) n = sizeof tail - 6;
  memcpy(tail + 1, " /C ", 4);
  memcpy(tail + 5, command, n);
  tail[0] = static_cast<char>(n + 4);
  tail[n + 5] = '\r';
  struct {
    uint16_t environment;  // 0: a copy of ours
    uint32_t commandTail, fcb1, fcb2;
  } __attribute__((packed)) block = {0, nearToFar(tail), 0, 0};
  FarPtr psp = static_cast<FarPtr>(programSegmentPrefix) << 16;
  block.fcb1 = psp + 0x5C;
  block.fcb2 = psp + 0x6C;
  if (dosExecute(shell, &block) != 0) return -1;
  DosRegs r = dosRegs(0x4D00);
  dosCall(r);
  return r.ax & 0xFF;
}
