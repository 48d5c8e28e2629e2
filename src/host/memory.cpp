// The emulated first megabyte (conventional memory with its far heap, and
// screen memory at B800:0000), the far-memory functions over it, and the XMS
// driver stand-in that moves between it and extended-memory blocks.
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "host/hostview.h"
#include "host/state.h"
#include "platform/pc.h"

namespace {
constexpr uint32_t conventionalBytes = 1u << 20;  // the whole real-mode address space
constexpr uint32_t heapSegment = 0x1000;
// The heap can span B800h - 1000h = A800h paragraphs, which is 672 KB.
constexpr uint32_t heapEndSegment = videoMemory >> 16;  // screen memory follows
constexpr uint32_t paragraph = 16;

uint8_t conventional[conventionalBytes];

// Far heap: paragraph number -> block (paragraph count, in use).
struct HeapBlock {
  uint32_t paragraphs;
  bool used;
};
// The blocks follow each other from heapSegment without gaps, so neighbours in the map are
// neighbours in memory. No two free blocks stay side by side, because farFree joins them.
std::map<uint32_t, HeapBlock> heap;

// Only a value to compare in xmsCallEntry; no code lies at this address.
constexpr uint32_t xmsEntryAddress = 0xC8000010;  // C800:0010
constexpr uint8_t xmsNotImplemented = 0x80;
constexpr uint8_t xmsNoMemory = 0xA0;
constexpr uint8_t xmsNoHandles = 0xA1;
constexpr uint8_t xmsBadHandle = 0xA2;
constexpr uint8_t xmsBadSourceHandle = 0xA3;
constexpr uint8_t xmsBadSourceOffset = 0xA4;
constexpr uint8_t xmsBadDestHandle = 0xA5;
constexpr uint8_t xmsBadDestOffset = 0xA6;
constexpr uint8_t xmsBadLength = 0xA7;

// Handle -> contents. Handle 0 is never given out, since in a move it stands for conventional
// memory.
std::map<uint16_t, std::vector<uint8_t>> xmsBlocks;
uint32_t xmsFreeKB = 0;

const XmsDriverConfig& xmsConfig() {
  static const XmsDriverConfig none{false, 0, 0};
  return platform_detail::current ? platform_detail::current->xms : none;
}

// Size of the heap in paragraphs: 600 KB gives 38400, while 700 KB would give 44800 and is cut to
// 43008 so that the heap ends below screen memory. The product is taken in 64 bits so that a huge
// setting cannot wrap past the cap.
uint32_t heapParagraphs() {
  uint32_t kb = platform_detail::current ? platform_detail::current->conventionalKB : 0;
  uint32_t limit = heapEndSegment - heapSegment;
  uint64_t wanted = uint64_t(kb) * 1024 / paragraph;
  return wanted > limit ? limit : uint32_t(wanted);
}

// AX = 0 tells the caller of the failure and BL holds the code; BH keeps its value.
void fail(XmsRegs& regs, uint8_t code) {
  regs.ax = 0;
  regs.bx = uint16_t((regs.bx & 0xFF00) | code);
}

// Read byte by byte, since the fields of a move request are packed little-endian and may be
// unaligned.
uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Host address of one end of a move, or nullptr when the handle is unknown
// (badHandle) or the range leaves the block (badOffset).
uint8_t* moveEnd(uint16_t handle, uint32_t offset, uint32_t length, uint8_t badHandle, uint8_t badOffset,
                 uint8_t& error) {
  if (handle == 0) {
    // For handle 0 the offset is a segment:offset pair: B8000010h means B800:0010, linear B8010h.
    uint64_t linear = uint64_t(offset >> 16) * 16 + (offset & 0xFFFF);
    if (linear + length > conventionalBytes) {
      error = badOffset;
      return nullptr;
    }
    return conventional + linear;
  }
  auto it = xmsBlocks.find(handle);
  if (it == xmsBlocks.end()) {
    error = badHandle;
    return nullptr;
  }
  // Added in 64 bits: offset FFFFFFFFh with length 2 would wrap to 1 in 32 bits and pass the
  // check.
  if (uint64_t(offset) + length > it->second.size()) {
    error = badOffset;
    return nullptr;
  }
  return it->second.data() + offset;
}

void xmsMoveBlock(XmsRegs& regs) {
  if (!regs.dsSi) return fail(regs, xmsNotImplemented);
  // The request is 16 bytes: length at 0, source handle at 4 and offset at 6, destination handle
  // at 10 and offset at 12.
  const uint8_t* m = static_cast<const uint8_t*>(regs.dsSi);
  uint32_t length = readU32(m);
  uint16_t srcHandle = readU16(m + 4);
  uint32_t srcOffset = readU32(m + 6);
  uint16_t dstHandle = readU16(m + 10);
  uint32_t dstOffset = readU32(m + 12);
  if (length & 1) return fail(regs, xmsBadLength);
  uint8_t error = 0;
  uint8_t* src = moveEnd(srcHandle, srcOffset, length, xmsBadSourceHandle, xmsBadSourceOffset, error);
  if (!src) return fail(regs, error);
  uint8_t* dst = moveEnd(dstHandle, dstOffset, length, xmsBadDestHandle, xmsBadDestOffset, error);
  if (!dst) return fail(regs, error);
  // Both ends are checked by now, so a refused move has changed nothing. They may overlap within
  // one block, hence memmove.
  if (length) std::memmove(dst, src, length);
  regs.ax = 1;
}

void xmsAllocateBlock(XmsRegs& regs) {
  uint32_t kb = regs.dx;
  if (kb > xmsFreeKB) return fail(regs, xmsNoMemory);
  if (xmsBlocks.size() >= xmsConfig().handles) return fail(regs, xmsNoHandles);
  // Takes the lowest unused handle: with 1 and 3 in use it gives 2. The search ends, because the
  // check above leaves fewer blocks than there are 16-bit handles from 1 up.
  uint16_t handle = 1;
  while (xmsBlocks.count(handle)) ++handle;
  xmsBlocks[handle].assign(size_t(kb) * 1024, 0);
  xmsFreeKB -= kb;
  regs.ax = 1;
  regs.dx = handle;
}

void xmsFreeBlock(XmsRegs& regs) {
  auto it = xmsBlocks.find(regs.dx);
  if (regs.dx == 0 || it == xmsBlocks.end()) return fail(regs, xmsBadHandle);
  // Blocks are sized in whole KB, so the division gives back exactly what the allocation took.
  xmsFreeKB += uint32_t(it->second.size() / 1024);
  xmsBlocks.erase(it);
  regs.ax = 1;
}
// Can reach 10FFEFh (FFFF:FFFF), past the end of the array, so callers check the result before
// using it.
uint32_t linearOf(FarPtr address) { return (address >> 16) * paragraph + (address & 0xFFFF); }

// Host view of a far range; nullptr when any of it lies past the first megabyte.
uint8_t* hostRange(FarPtr address, uint32_t bytes) {
  uint64_t linear = linearOf(address);
  if (linear + bytes > conventionalBytes) return nullptr;
  return conventional + linear;
}
}  // namespace

namespace platform_detail {
// Reads its sizes from the installed machine, so current must be set first, as installMachine
// does. Far pointers and XMS handles given out earlier mean nothing afterwards.
void resetMemory() {
  std::memset(conventional, 0, sizeof conventional);
  heap.clear();
  uint32_t paragraphs = heapParagraphs();
  if (paragraphs) heap[heapSegment] = HeapBlock{paragraphs, false};
  xmsBlocks.clear();
  xmsFreeKB = xmsConfig().freeKB;
}
}  // namespace platform_detail

// ---- Far heap -----------------------------------------------------------------
FarPtr farAlloc(uint32_t bytes) {
  if (bytes > conventionalBytes) return 0;
  // Rounds up to whole paragraphs, so 17 bytes take 2, and a request for 0 bytes still gets a
  // block of its own.
  uint32_t need = bytes ? (bytes + paragraph - 1) / paragraph : 1;
  for (auto& [start, block] : heap) {
    if (block.used || block.paragraphs < need) continue;
    // First fit: the front of the block is taken and the rest stays free. Asking for 2 paragraphs
    // of a free 38400 at 1000h leaves 38398 at 1002h. The rest is worked out before the block is
    // shortened below, and adding to a std::map leaves the reference to block valid.
    if (block.paragraphs > need) heap[start + need] = HeapBlock{block.paragraphs - need, false};
    block.paragraphs = need;
    block.used = true;
    return FarPtr(start) << 16;
  }
  return 0;
}

void farFree(FarPtr address) {
  if (address & 0xFFFF) return;  // not a block the heap handed out
  auto it = heap.find(address >> 16);
  // An unknown start or a block already free is ignored.
  if (it == heap.end() || !it->second.used) return;
  it->second.used = false;
  auto next = std::next(it);
  // Joins the following block first, then the result to the one before, so a block freed between
  // two free ones ends as a single block.
  if (next != heap.end() && !next->second.used) {
    it->second.paragraphs += next->second.paragraphs;
    heap.erase(next);
  }
  if (it != heap.begin()) {
    auto prev = std::prev(it);
    if (!prev->second.used) {
      prev->second.paragraphs += it->second.paragraphs;
      heap.erase(it);
    }
  }
}

void* farToHost(FarPtr address) {
  // Checks the first byte only; the caller has to know how far the range runs.
  uint32_t linear = linearOf(address);
  return linear < conventionalBytes ? conventional + linear : nullptr;
}

FarPtr hostToFar(const void* host) {
  const uint8_t* p = static_cast<const uint8_t*>(host);
  if (p < conventional || p >= conventional + conventionalBytes) return 0;
  uint32_t linear = uint32_t(p - conventional);
  // Gives the form with an offset below 16, so a round trip may change the pointer: B800:0123
  // comes back as B812:0003.
  return FarPtr(linear / paragraph) << 16 | (linear % paragraph);
}

uint8_t* hostVideoMemory() { return conventional + linearOf(videoMemory); }

// ---- Far memory -----------------------------------------------------------------
// Ranges that leave the first megabyte are ignored (reads give zeros).
FarPtr farAt(FarPtr block, uint32_t offset) {
  // Goes through the linear address so that offsets past 64 KB carry into the segment: 1000:0000
  // plus 12345h gives 2234:0005.
  uint32_t linear = linearOf(block) + offset;
  // Past the last paragraph the segment stays FFFF (as above the first megabyte).
  if (linear / paragraph > 0xFFFF) return 0xFFFF0000 | ((linear - 0xFFFF0) & 0xFFFF);
  return FarPtr(linear / paragraph) << 16 | (linear % paragraph);
}

uint8_t farPeek(FarPtr block, uint32_t offset) {
  const uint8_t* p = hostRange(farAt(block, offset), 1);
  return p ? *p : 0;
}

void farPoke(FarPtr block, uint32_t offset, uint8_t value) {
  if (uint8_t* p = hostRange(farAt(block, offset), 1)) *p = value;
}

void farRead(void* to, FarPtr block, uint32_t offset, uint32_t bytes) {
  const uint8_t* p = hostRange(farAt(block, offset), bytes);
  if (!bytes) return;
  // All or nothing: a range that is only partly inside gives zeros throughout, not the part that
  // could be read.
  if (p) std::memcpy(to, p, bytes);
  else std::memset(to, 0, bytes);
}

void farWrite(FarPtr block, uint32_t offset, const void* from, uint32_t bytes) {
  uint8_t* p = hostRange(farAt(block, offset), bytes);
  if (p && bytes) std::memcpy(p, from, bytes);
}

void farMove(FarPtr to, FarPtr from, uint32_t bytes) {
  uint8_t* d = hostRange(to, bytes);
  const uint8_t* s = hostRange(from, bytes);
  if (d && s && bytes) std::memmove(d, s, bytes);
}

void farFill(FarPtr block, uint32_t offset, uint8_t value, uint32_t bytes) {
  uint8_t* p = hostRange(farAt(block, offset), bytes);
  if (p && bytes) std::memset(p, value, bytes);
}

// ---- XMS driver -----------------------------------------------------------------
uint8_t int2FXmsInstalled() { return xmsConfig().installed ? 0x80 : 0x00; }

uint32_t int2FXmsEntry() { return xmsConfig().installed ? xmsEntryAddress : 0; }

void xmsCallEntry(uint32_t entry, XmsRegs& regs) {
  if (!xmsConfig().installed || entry != xmsEntryAddress) return fail(regs, xmsNotImplemented);
  // The function number is in AH; AL is not looked at.
  switch (regs.ax >> 8) {
    case 0x09:
      return xmsAllocateBlock(regs);
    case 0x0A:
      return xmsFreeBlock(regs);
    case 0x0B:
      return xmsMoveBlock(regs);
    default:
      return fail(regs, xmsNotImplemented);
  }
}
