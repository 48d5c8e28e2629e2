#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/testplatform.h"

namespace {
class FarHeap : public ::testing::Test {
 protected:
  TestPlatform pc;
};

TEST_F(FarHeap, BlocksAreParagraphAlignedAndDisjoint) {
  pc.install();
  FarPtr a = farAlloc(80);
  FarPtr b = farAlloc(65520);
  FarPtr c = farAlloc(1);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(c, 0u);
  for (FarPtr p : {a, b, c}) EXPECT_LT(p & 0xFFFF, 16u);
  auto* ha = static_cast<uint8_t*>(farToHost(a));
  auto* hb = static_cast<uint8_t*>(farToHost(b));
  auto* hc = static_cast<uint8_t*>(farToHost(c));
  EXPECT_GE(hb, ha + 80);
  EXPECT_GE(hc, hb + 65520);
  // The whole 65,520-byte block is reachable from its segment.
  EXPECT_EQ(farToHost(b + 65519), hb + 65519);
  // hostToFar gives the normalized form of the same address.
  EXPECT_EQ(hostToFar(hb + 33), b + (2u << 16) + 1);
  EXPECT_EQ(farToHost(hostToFar(hb + 33)), hb + 33);
  int local = 0;
  EXPECT_EQ(hostToFar(&local), 0u);
}

TEST_F(FarHeap, ExhaustionAndReuse) {
  pc.machine.conventionalKB = 64;
  pc.install();
  FarPtr a = farAlloc(32768);
  FarPtr b = farAlloc(16384);
  FarPtr c = farAlloc(16384);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(farAlloc(16), 0u);
  farFree(b);
  farFree(c);
  EXPECT_EQ(farAlloc(32784), 0u);
  FarPtr d = farAlloc(32768);  // the two freed neighbours joined
  EXPECT_EQ(d, b);
  farFree(a);
  farFree(d);
  EXPECT_NE(farAlloc(65536), 0u);
  // A new machine gets a fresh heap.
  pc.machine.conventionalKB = 600;
  pc.install();
  EXPECT_NE(farAlloc(600 * 1024), 0u);
  EXPECT_EQ(farAlloc(16), 0u);
}

// ---- Far memory functions --------------------------------------------------------
TEST_F(FarHeap, PeekPokeCopyAndFillReachTheSameBytesAsTheHost) {
  pc.install();
  FarPtr block = farAlloc(70000);
  ASSERT_NE(block, 0u);
  uint8_t* host = farBytes(block);
  // farAt normalizes: offset below 16, the segment carries the rest.
  EXPECT_EQ(farAt(block, 65537), block + (4096u << 16) + 1);
  EXPECT_EQ(farBytes(farAt(block, 65537)), host + 65537);

  farPoke(block, 69999, 0x5A);
  EXPECT_EQ(host[69999], 0x5A);
  EXPECT_EQ(farPeek(farAt(block, 69000), 999), 0x5A);

  const char text[] = "far and near";
  farWrite(block, 40000, text, sizeof text);
  char back[sizeof text] = {};
  farRead(back, farAt(block, 39999), 1, sizeof back);
  EXPECT_STREQ(back, text);

  farFill(block, 10, 0xEE, 5);
  EXPECT_EQ(host[9], 0x00);
  EXPECT_EQ(host[10], 0xEE);
  EXPECT_EQ(host[14], 0xEE);
  EXPECT_EQ(host[15], 0x00);

  // Overlapping moves in both directions behave like memmove.
  for (int i = 0; i < 64; ++i) host[i] = uint8_t(i);
  farMove(farAt(block, 8), block, 32);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(host[8 + i], i) << i;
  farMove(block, farAt(block, 8), 32);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(host[i], i) << i;
}

TEST_F(FarHeap, ScreenMemoryLiesAtB800AndTheHeapStaysBelowIt) {
  pc.machine.conventionalKB = 640;
  pc.install();
  EXPECT_EQ(hostVideoMemory(), farToHost(videoMemory));
  EXPECT_EQ(farPeek(videoMemory, 0), ' ');
  EXPECT_EQ(farPeek(videoMemory, 1), 0x07);
  FarPtr all = farAlloc(640 * 1024);
  ASSERT_NE(all, 0u);
  EXPECT_LE(farAt(all, 640 * 1024 - 1) >> 16, 0xB7FFu);
  EXPECT_EQ(farAlloc(16), 0u);
  farFill(all, 0, 0xAA, 640 * 1024);
  EXPECT_EQ(farPeek(videoMemory, 0), ' ');
}

TEST_F(FarHeap, RangesPastTheFirstMegabyteAreIgnored) {
  pc.install();
  FarPtr top = 0xFFFF0000;
  farPoke(top, 16, 0x11);  // linear 1 MB: not there
  EXPECT_EQ(farPeek(top, 16), 0);
  EXPECT_EQ(farAt(top, 20), 0xFFFF0014u);
  uint8_t bytes[4] = {1, 2, 3, 4};
  farRead(bytes, top, 14, 4);  // straddles the end: reads as zeros
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[3], 0);
  farWrite(top, 14, "abcd", 4);
  farFill(top, 14, 0x22, 4);
  EXPECT_EQ(farBytes(top)[14], 0);  // 0xFFFFE, below 1 MB: untouched by the refused writes
}

// ---- XMS ----------------------------------------------------------------------
struct MoveBlock {
  uint8_t bytes[16];
};

MoveBlock makeMove(uint32_t length, uint16_t srcHandle, uint32_t srcOffset, uint16_t dstHandle, uint32_t dstOffset) {
  MoveBlock m;
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m.bytes[at + i] = uint8_t(v >> (8 * i));
  };
  auto put16 = [&](int at, uint16_t v) {
    m.bytes[at] = uint8_t(v);
    m.bytes[at + 1] = uint8_t(v >> 8);
  };
  put32(0, length);
  put16(4, srcHandle);
  put32(6, srcOffset);
  put16(10, dstHandle);
  put32(12, dstOffset);
  return m;
}

class Xms : public ::testing::Test {
 protected:
  void SetUp() override {
    pc.install();
    ASSERT_EQ(int2FXmsInstalled(), 0x80);
    entry = int2FXmsEntry();
  }
  XmsRegs call(uint8_t function, uint16_t dx = 0, const void* dsSi = nullptr) {
    XmsRegs r{uint16_t(function << 8), 0x1200, dx, dsSi};
    xmsCallEntry(entry, r);
    return r;
  }
  uint16_t allocate(uint16_t kb) {
    XmsRegs r = call(0x09, kb);
    EXPECT_EQ(r.ax, 1);
    return r.dx;
  }
  XmsRegs move(const MoveBlock& m) { return call(0x0B, 0, m.bytes); }

  TestPlatform pc;
  uint32_t entry = 0;
};

TEST(XmsDetect, NoDriver) {
  TestPlatform pc;
  pc.machine.xms.installed = false;
  pc.install();
  EXPECT_NE(int2FXmsInstalled(), 0x80);
}

TEST_F(Xms, AllocateAndFree) {
  pc.machine.xms.freeKB = 1024;
  pc.machine.xms.handles = 2;
  pc.install();
  uint16_t h1 = allocate(512);
  uint16_t h2 = allocate(256);
  EXPECT_NE(h1, 0);
  EXPECT_NE(h1, h2);
  XmsRegs r = call(0x09, 300);  // more than the 256 KB left
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bx & 0xFF, 0xA0);
  r = call(0x09, 16);  // both handles taken
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bx & 0xFF, 0xA1);
  EXPECT_EQ(call(0x0A, h1).ax, 1);
  r = call(0x0A, h1);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bx & 0xFF, 0xA2);
  EXPECT_NE(allocate(768), 0);  // the freed 512 KB are back in the pool
  r = call(0x00);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bx & 0xFF, 0x80);
}

TEST_F(Xms, MovesBothWays) {
  uint16_t h = allocate(512);
  FarPtr src = farAlloc(32768);
  FarPtr dst = farAlloc(32768);
  auto* s = static_cast<uint8_t*>(farToHost(src));
  auto* d = static_cast<uint8_t*>(farToHost(dst));
  for (int i = 0; i < 32768; ++i) s[i] = uint8_t(i * 7 + 3);

  EXPECT_EQ(move(makeMove(32768, 0, src, h, 15 * 32768)).ax, 1);
  EXPECT_EQ(move(makeMove(112, h, 15 * 32768 + 16, 0, dst)).ax, 1);
  EXPECT_EQ(std::memcmp(d, s + 16, 112), 0);
  // The last word of the block, two bytes at a time as the data-out phase does.
  EXPECT_EQ(move(makeMove(2, h, 524286, 0, dst + 200)).ax, 1);
  EXPECT_EQ(d[200], s[32766]);
  EXPECT_EQ(d[201], s[32767]);
  // A far pointer that is not normalized reaches the same bytes.
  FarPtr alias = ((src >> 16) - 1) << 16 | 0x0010;
  EXPECT_EQ(move(makeMove(4, 0, alias, 0, dst + 300)).ax, 1);
  EXPECT_EQ(std::memcmp(d + 300, s, 4), 0);
}

TEST_F(Xms, RejectedMovesLeaveMemoryUntouched) {
  uint16_t h = allocate(512);
  FarPtr conv = farAlloc(4096);
  auto* c = static_cast<uint8_t*>(farToHost(conv));
  std::memset(c, 0x5A, 4096);
  ASSERT_EQ(move(makeMove(4096, 0, conv, h, 0)).ax, 1);
  ASSERT_EQ(move(makeMove(4096, 0, conv, h, 524288 - 4096)).ax, 1);
  std::memset(c, 0xC3, 4096);

  struct Case {
    const char* what;
    MoveBlock m;
    uint8_t code;
  };
  const Case cases[] = {
      {"odd length", makeMove(3, 0, conv, h, 0), 0xA7},
      {"unknown source handle", makeMove(2, uint16_t(h + 7), 0, 0, conv), 0xA3},
      {"source past the block", makeMove(4096, h, 524288 - 2048, 0, conv), 0xA4},
      {"source offset beyond", makeMove(2, h, 0x80000000u, 0, conv), 0xA4},
      {"conventional source past 1 MB", makeMove(32, 0, 0xFFFF0000u | 0xFFF8, h, 0), 0xA4},
      {"unknown destination handle", makeMove(2, 0, conv, uint16_t(h + 7), 0), 0xA5},
      {"destination past the block", makeMove(4096, 0, conv, h, 524288 - 2), 0xA6},
      {"conventional destination past 1 MB", makeMove(4096, h, 0, 0, 0xFFFF0000u | 0x0010), 0xA6},
  };
  for (const Case& k : cases) {
    XmsRegs r = move(k.m);
    EXPECT_EQ(r.ax, 0) << k.what;
    EXPECT_EQ(r.bx & 0xFF, k.code) << k.what;
    EXPECT_EQ(r.bx & 0xFF00, 0x1200) << k.what;
  }
  // The conventional buffer still holds C3 and both ends of the block 5A.
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(c[i], 0xC3) << i;
  ASSERT_EQ(move(makeMove(4096, h, 0, 0, conv)).ax, 1);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(c[i], 0x5A) << i;
  ASSERT_EQ(move(makeMove(4096, h, 524288 - 4096, 0, conv)).ax, 1);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(c[i], 0x5A) << i;
}
}  // namespace
