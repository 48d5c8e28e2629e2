// CalmPorts: naps only in a long run of one Status value, and nothing the
// program reads or the order of its accesses changes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/calmports.h"
#include "support/testplatform.h"

namespace {

// Answers each port with a value the test sets; logs every access.
class ScriptedPorts : public PortIo {
 public:
  uint8_t in8(uint16_t port) override {
    log.push_back("in8 " + std::to_string(port));
    return uint8_t(values[port]);
  }
  uint16_t in16(uint16_t port) override {
    log.push_back("in16 " + std::to_string(port));
    return values[port];
  }
  void out8(uint16_t port, uint8_t value) override {
    log.push_back("out8 " + std::to_string(port) + " " + std::to_string(value));
  }
  void out16(uint16_t port, uint16_t value) override {
    log.push_back("out16 " + std::to_string(port) + " " + std::to_string(value));
  }
  std::map<uint16_t, uint16_t> values;
  std::vector<std::string> log;
};

class Calm : public ::testing::Test {
 protected:
  // One poll of a wait: a Status read, 1 ms later by the clock.
  uint8_t poll(uint16_t port = 0x1F7) {
    uint8_t v = calm.in8(port);
    clock.advance(1);
    return v;
  }
  ScriptedPorts inner;
  VirtualClock clock;
  CalmPorts calm{&inner, &clock};
};

TEST_F(Calm, NapsGrowWithTheRunOfOneStatusValue) {
  inner.values[0x1F7] = 0x80;
  // Virtual time moves 1 ms per poll, plus what the naps sleep.
  uint32_t start = clock.now();
  int napsBefore5 = 0;
  while (clock.now() - start < 5) {
    poll();
    napsBefore5 = int(calm.naps());
  }
  EXPECT_EQ(napsBefore5, 0) << "no nap in the first milliseconds";
  // From 5 ms to 250 ms: a 1 ms nap per poll, so each poll takes 2 ms.
  uint32_t napsAt5 = calm.naps();
  while (clock.now() - start < 245) poll();
  EXPECT_NEAR(double(calm.naps() - napsAt5), 120.0, 2.0);
  while (clock.now() - start < 260) poll();
  // From 250 ms on: 5 ms naps, 6 ms a poll.
  uint32_t napsAt260 = calm.naps();
  uint32_t at260 = clock.now();
  for (int i = 0; i < 100; ++i) poll();
  EXPECT_EQ(calm.naps() - napsAt260, 100u);
  EXPECT_EQ(clock.now() - at260, 600u);
}

TEST_F(Calm, WhatEndsARun) {
  inner.values = {{0x1F7, 0x80}, {0x177, 0x80}, {0x3F6, 0x80}, {0x1F2, 0x01}, {0x1F0, 0x1234}};
  struct Case {
    const char* what;
    std::function<void(CalmPorts&, ScriptedPorts&)> access;
    bool endsTheRun;
  } cases[] = {
      {"a write to any port", [](CalmPorts& c, ScriptedPorts&) { c.out8(0x1F6, 0xA0); }, true},
      {"a Data write", [](CalmPorts& c, ScriptedPorts&) { c.out16(0x1F0, 0); }, true},
      {"a Data read", [](CalmPorts& c, ScriptedPorts&) { c.in16(0x1F0); }, true},
      {"another Status value",
       [](CalmPorts& c, ScriptedPorts& p) {
         p.values[0x1F7] = 0x58;
         c.in8(0x1F7);
         p.values[0x1F7] = 0x80;
       },
       true},
      {"the other channel's Status", [](CalmPorts& c, ScriptedPorts&) { c.in8(0x177); }, true},
      {"Alternate Status", [](CalmPorts& c, ScriptedPorts&) { c.in8(0x3F6); }, true},
      {"Interrupt Reason", [](CalmPorts& c, ScriptedPorts&) { c.in8(0x1F2); }, false},
      {"a port outside the channels", [](CalmPorts& c, ScriptedPorts&) { c.in8(0x80); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CalmPorts ports(&inner, &clock);
    auto pollStatus = [&] {
      ports.in8(0x1F7);
      clock.advance(1);
    };
    for (int i = 0; i < 10; ++i) pollStatus();
    ASSERT_GT(ports.naps(), 0u);
    c.access(ports, inner);
    uint32_t naps = ports.naps();
    pollStatus();
    EXPECT_EQ(ports.naps() - naps, c.endsTheRun ? 0u : 1u);
  }
}

TEST_F(Calm, ValuesAndOrderPassThrough) {
  inner.values = {{0x1F7, 0x80}, {0x1F2, 0x03}, {0x1F0, 0xBEEF}, {0x3F6, 0x50}};
  std::vector<std::string> direct;
  std::vector<uint16_t> read;
  for (int i = 0; i < 50; ++i) {
    read.push_back(poll());
    read.push_back(calm.in8(0x1F2));
  }
  calm.out8(0x1F6, 0xB0);
  read.push_back(calm.in16(0x1F0));
  calm.out16(0x1F0, 0x1234);
  read.push_back(calm.in8(0x3F6));
  EXPECT_GT(calm.naps(), 0u);

  std::vector<std::string> expectedLog;
  std::vector<uint16_t> expectedRead;
  for (int i = 0; i < 50; ++i) {
    expectedLog.push_back("in8 503");
    expectedLog.push_back("in8 498");
    expectedRead.push_back(0x80);
    expectedRead.push_back(0x03);
  }
  expectedLog.insert(expectedLog.end(), {"out8 502 176", "in16 496", "out16 496 4660", "in8 1014"});
  expectedRead.insert(expectedRead.end(), {0xBEEF, 0x50});
  EXPECT_EQ(inner.log, expectedLog);
  EXPECT_EQ(read, expectedRead);
}

}  // namespace
