// Far memory from DOS and the copies that reach it, and the XMS driver:
// detection through int 2Fh, then far calls to its entry.
#include "dos/realmode.h"
#include "platform/pc.h"

namespace {

constexpr uint32_t paragraph = 16;
// Each piece of a copy stays within one segment from a normalized start.
constexpr uint32_t chunkBytes = 0x8000;

uint32_t linearOf(FarPtr address) { return (address >> 16) * paragraph + (address & 0xFFFF); }

FarPtr farOfLinear(uint32_t linear) { return (linear / paragraph) << 16 | (linear % paragraph); }

}  // namespace

// ---- DOS memory blocks ---------------------------------------------------------
FarPtr farAlloc(uint32_t bytes) {
  uint32_t paragraphs = bytes ? (bytes + paragraph - 1) / paragraph : 1;
  if (paragraphs > 0xFFFF) return 0;
  DosRegs r = dosRegs(0x4800);
  r.bx = static_cast<uint16_t>(paragraphs);
  if (!dosCall(r)) return 0;
  return static_cast<FarPtr>(r.ax) << 16;
}

void farFree(FarPtr block) {
  if (block == 0 || (block & 0xFFFF) != 0) return;  // not a block from farAlloc
  DosRegs r = dosRegs(0x4900);
  r.es = static_cast<uint16_t>(block >> 16);
  dosCall(r);
}

// ---- Far memory -----------------------------------------------------------------
FarPtr farAt(FarPtr block, uint32_t offset) { return farOfLinear(linearOf(block) + offset); }

uint8_t farPeek(FarPtr block, uint32_t offset) { return peekByte(farAt(block, offset)); }

void farPoke(FarPtr block, uint32_t offset, uint8_t value) { pokeByte(farAt(block, offset), value); }

void farMove(FarPtr to, FarPtr from, uint32_t bytes) {
  uint32_t target = linearOf(to), source = linearOf(from);
  if (target > source && target < source + bytes) {
    // The destination overlaps the source from above: last piece first.
    while (bytes) {
      uint32_t n = bytes < chunkBytes ? bytes : chunkBytes;
      bytes -= n;
      farCopyBytes(farOfLinear(target + bytes), farOfLinear(source + bytes), static_cast<uint16_t>(n), 1);
    }
    return;
  }
  while (bytes) {
    uint32_t n = bytes < chunkBytes ? bytes : chunkBytes;
    farCopyBytes(farOfLinear(target), farOfLinear(source), static_cast<uint16_t>(n), 0);
    target += n;
    source += n;
    bytes -= n;
  }
}

void farRead(void* to, FarPtr block, uint32_t offset, uint32_t bytes) {
  farMove(nearToFar(to), farAt(block, offset), bytes);
}

void farWrite(FarPtr block, uint32_t offset, const void* from, uint32_t bytes) {
  farMove(farAt(block, offset), nearToFar(from), bytes);
}

void farFill(FarPtr block, uint32_t offset, uint8_t value, uint32_t bytes) {
  uint32_t target = linearOf(block) + offset;
  while (bytes) {
    uint32_t n = bytes < chunkBytes ? bytes : chunkBytes;
    farFillBytes(farOfLinear(target), value, static_cast<uint16_t>(n));
    target += n;
    bytes -= n;
  }
}

// ---- XMS driver -----------------------------------------------------------------
uint8_t int2FXmsInstalled() {
  DosRegs r = {};
  r.ax = 0x4300;
  r.ds = r.es = dataSegment();
  callInterrupt(0x2F, &r);
  return static_cast<uint8_t>(r.ax);
}

uint32_t int2FXmsEntry() {
  DosRegs r = {};
  r.ax = 0x4310;
  r.ds = r.es = dataSegment();
  callInterrupt(0x2F, &r);
  return static_cast<uint32_t>(r.es) << 16 | r.bx;
}

void xmsCallEntry(uint32_t entry, XmsRegs& regs) {
  if (entry == 0) {
    regs.ax = 0;
    regs.bx = static_cast<uint16_t>((regs.bx & 0xFF00) | 0x80);  // not implemented
    return;
  }
  DosRegs r = {};
  r.ax = regs.ax;
  r.bx = regs.bx;
  r.dx = regs.dx;
  r.si = offsetOf(regs.dsSi);
  xmsFarCall(entry, &r);
  regs.ax = r.ax;
  regs.bx = r.bx;
  regs.dx = r.dx;
}
