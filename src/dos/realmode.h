// What the files of the DOS platform layer share: the gates of crt0.S and
// small helpers over segments and far addresses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

// Registers in and out of an interrupt (callInterrupt) or the XMS entry.
struct DosRegs {
  uint16_t ax, bx, cx, dx, si, di, bp, ds, es, flags;
};
constexpr uint16_t carryFlag = 0x0001;
constexpr uint16_t zeroFlag = 0x0040;

extern "C" {
// int 10h, 16h, 21h, 2Fh or 33h; another vector does nothing.
void callInterrupt(uint16_t vector, DosRegs* regs);
// Far call to the XMS driver: AX, BX, DX and SI in (DS is ours), AX, BX and DX out.
void xmsFarCall(uint32_t entry, DosRegs* regs);
// Copies bytes between far addresses whose ranges stay within their
// segments; backward copies from the last byte down.
void farCopyBytes(FarPtr to, FarPtr from, uint16_t bytes, uint32_t backward);
void farFillBytes(FarPtr to, uint8_t value, uint16_t bytes);
// int 21h AX=4B00h; 0 when the child ran, else minus DOS's error code.
struct ExecParameters;
int32_t dosExecute(const char* path, const ExecParameters* parameters);
// Interrupt handlers in the code segment.
void ctrlBreakEntry();  // int 1Bh and int 23h
void criticalErrorEntry();
// Called by criticalErrorEntry; the result is the handler's (see pc.h).
int criticalErrorHook(uint16_t deviceError, uint16_t errorCode, uint32_t deviceHeader);

extern uint16_t programSegmentPrefix;
// Set by the Ctrl-Break handlers (int 1Bh and 23h).
extern volatile uint8_t stopPending;
}

inline uint16_t dataSegment() {
  uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

inline uint16_t codeSegment() {
  uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// Far address of an object in the data segment.
inline FarPtr nearToFar(const void* p) {
  return static_cast<FarPtr>(dataSegment()) << 16 | static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

inline uint16_t offsetOf(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// One byte through FS, which the compiled code never uses.
inline uint8_t peekByte(FarPtr at) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(static_cast<uint16_t>(at >> 16)), "r"(at & 0xFFFF)
               : "memory");
  return value;
}

inline void pokeByte(FarPtr at, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
               :
               : "r"(static_cast<uint16_t>(at >> 16)), "r"(at & 0xFFFF), "q"(value)
               : "memory");
}

inline uint16_t peekWord(FarPtr at) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(static_cast<uint16_t>(at >> 16)), "r"(at & 0xFFFF)
               : "memory");
  return value;
}

// The platform's start (dosmain.cpp calls them first).
void startClock();
void startConsole();
void catchCtrlBreak();
void readEnvironment();
// Puts back the BIOS Ctrl-Break vector, which DOS does not restore itself:
// before the program ends and while a child program runs.
void releaseCtrlBreak();

// From the environment as readEnvironment found it: the full path DOS 3 and
// later put after the strings ("" when there is none).
const char* programPath();

// DOS's program segment prefix: the parts this build reads.
struct ProgramPrefix {
  uint8_t dosOwned[0x2C];
  uint16_t environmentSegment;  // 0: no environment
  uint8_t dosOwned2[0x2E];
  uint8_t fcb1[16];
  uint8_t fcb2[20];
  uint8_t commandTailLength;
  char commandTail[127];  // ended by a carriage return
} __attribute__((packed));
static_assert(offsetof(ProgramPrefix, environmentSegment) == 0x2C, "PSP layout");
static_assert(offsetof(ProgramPrefix, fcb1) == 0x5C && offsetof(ProgramPrefix, fcb2) == 0x6C, "PSP layout");
static_assert(offsetof(ProgramPrefix, commandTail) == 0x81 && sizeof(ProgramPrefix) == 0x100, "PSP layout");

// Far address of a field of the program's own PSP, e.g.
// programPrefixAt(offsetof(ProgramPrefix, commandTail)).
inline FarPtr programPrefixAt(size_t offset) { return (static_cast<FarPtr>(programSegmentPrefix) << 16) + offset; }

// EXEC's parameter block (int 21h AX=4B00h).
struct ExecParameters {
  uint16_t environmentSegment;  // 0: a copy of the parent's
  FarPtr commandTail;           // length byte, text, carriage return
  FarPtr fcb1, fcb2;
} __attribute__((packed));
static_assert(sizeof(ExecParameters) == 14, "EXEC parameter block layout");

// The block for a child given the command tail and, as FCBs to copy into its
// PSP, ours.
inline ExecParameters execParameters(FarPtr commandTail) {
  return {0, commandTail, programPrefixAt(offsetof(ProgramPrefix, fcb1)),
          programPrefixAt(offsetof(ProgramPrefix, fcb2))};
}

// BIOS data area.
constexpr FarPtr biosTickCount = 0x0040006C;
constexpr FarPtr biosShiftByte = 0x00400017;

// Registers for a DOS call with DS = ES = the data segment.
inline DosRegs dosRegs(uint16_t ax) {
  DosRegs r = {};
  r.ax = ax;
  r.ds = r.es = dataSegment();
  return r;
}

inline bool dosCall(DosRegs& r) {
  callInterrupt(0x21, &r);
  return (r.flags & carryFlag) == 0;
}
