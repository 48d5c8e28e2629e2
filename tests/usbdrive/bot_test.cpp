// usbdrive's Bulk-Only Transport on the host: CBW parsing, the data stage
// matched against what the drive wants, and the simulated drive model behind
// it (the same model the simulated IDE bus uses), all without a kernel.
#include <gtest/gtest.h>

#include <unistd.h>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/ide/machinefile.h"
#include "host/ide/romimage.h"
#include "host/ide/virtualclock.h"
#include "usbdrive/bot.h"
#include "usbdrive/simtarget.h"

namespace {

using usbdrive::Cbw;
using usbdrive::CbwCheck;
using usbdrive::Want;

// Builds a 31-byte wrapper: signature, tag, length, direction flag, LUN, CDB length, then the CDB
// in a 16-byte field padded with zeros. Tag and length go lowest byte first, so 57344 (0xE000)
// becomes 00 E0 00 00.
std::vector<uint8_t> cbwBytes(uint32_t tag, uint32_t length, bool in, std::vector<uint8_t> cdb, uint8_t lun = 0) {
  std::vector<uint8_t> b(31, 0);
  const uint8_t sig[4] = {'U', 'S', 'B', 'C'};
  std::copy(sig, sig + 4, b.begin());
  for (int i = 0; i < 4; ++i) {
    b[4 + i] = uint8_t(tag >> (8 * i));
    b[8 + i] = uint8_t(length >> (8 * i));
  }
  b[12] = in ? 0x80 : 0x00;
  b[13] = lun;
  b[14] = uint8_t(cdb.size());
  // At most 16 bytes are copied, so a longer CDB can't run past the wrapper's end.
  std::copy(cdb.begin(), cdb.begin() + std::min<size_t>(cdb.size(), 16), b.begin() + 15);
  return b;
}

struct Csw {
  uint32_t tag = 0, residue = 0;
  // Differs from the statuses 0, 1 and 2 that the tests expect, so an answer that was not parsed
  // can't pass for a real one.
  uint8_t status = 0xEE;
  bool valid = false;
};

Csw parseCsw(const std::vector<uint8_t>& b) {
  Csw c;
  // Anything other than 13 bytes with the right signature gives back the defaults, with valid
  // still false.
  if (b.size() != 13 || b[0] != 'U' || b[1] != 'S' || b[2] != 'B' || b[3] != 'S') return c;
  for (int i = 0; i < 4; ++i) {
    c.tag |= uint32_t(b[4 + i]) << (8 * i);
    c.residue |= uint32_t(b[8 + i]) << (8 * i);
  }
  c.status = b[12];
  c.valid = true;
  return c;
}

// The host's side of the two bulk pipes: transfers it sends, and what it got.
// A halt of bulk-out ends the host's data transfer in progress.
struct FakePipes : usbdrive::BulkPipes {
  std::deque<std::vector<uint8_t>> fromHost;
  std::deque<bool> isData;  // per transfer of fromHost; missing: a CBW
  // One entry per send call. The helpers below take the last entry for the CSW and those before it
  // for data.
  std::vector<std::vector<uint8_t>> sent;
  int inHalts = 0, outHalts = 0;
  size_t packet = 512;
  // Called just before a CSW is recorded, so a test can look at the state at the moment the host
  // would get its answer.
  std::function<void()> beforeCsw;

  // Hands out at most capacity bytes and keeps the rest of the transfer at the front for the next
  // call. An empty transfer succeeds with 0 bytes received, while an empty queue means failure.
  bool receive(uint8_t* buffer, size_t capacity, size_t& received) override {
    if (fromHost.empty()) return false;  // the endpoints went away
    auto& t = fromHost.front();
    received = std::min(capacity, t.size());
    std::copy_n(t.begin(), received, buffer);
    t.erase(t.begin(), t.begin() + static_cast<long>(received));
    if (t.empty()) pop();
    return true;
  }
  bool send(const uint8_t* data, size_t count) override {
    // The length is tested first, so the signature bytes are read only from a buffer that has
    // them.
    if (count == 13 && beforeCsw && data[0] == 'U' && data[3] == 'S') beforeCsw();
    sent.emplace_back(data, data + count);
    return true;
  }
  bool haltIn() override { return ++inHalts, true; }
  bool haltOut() override {
    // Only a transfer marked as data is dropped. A wrapper waiting at the front must survive the
    // halt, as it is the host's next command.
    if (!fromHost.empty() && !isData.empty() && isData.front()) pop();
    return ++outHalts, true;
  }
  void pop() {
    fromHost.pop_front();
    if (!isData.empty()) isData.pop_front();
  }
  void push(std::vector<uint8_t> transfer, bool data) {
    // Tests may assign fromHost directly, which leaves the flags out of step. Both queues are
    // brought to the same length here before the new pair is added.
    isData.resize(fromHost.size(), false);
    fromHost.push_back(std::move(transfer));
    isData.push_back(data);
  }
  size_t maxPacket() const override { return packet; }

  Csw csw() const { return sent.empty() ? Csw() : parseCsw(sent.back()); }
  std::vector<uint8_t> data() const {
    std::vector<uint8_t> all;
    // Written as i + 1 < size because size - 1 would wrap around when nothing was sent.
    for (size_t i = 0; i + 1 < sent.size(); ++i) all.insert(all.end(), sent[i].begin(), sent[i].end());
    return all;
  }
};

// A drive that wants what the test says.
struct FakeTarget : usbdrive::ScsiTarget {
  // The CDB plays no part: start and give work through this list in order, and past its end they
  // answer with a default Want.
  std::vector<Want> wants;  // start's answer, then give's answers
  size_t next = 0;
  std::vector<uint8_t> given;
  int aborts = 0;
  Want take() { return next < wants.size() ? wants[next++] : Want(); }
  Want start(const uint8_t*, size_t) override { return take(); }
  Want give(const uint8_t* data, size_t count) override {
    given.insert(given.end(), data, data + count);
    return take();
  }
  void abort() override { ++aborts; }
};

// Sets only the result and keeps the default kind, which stands for a command without a further
// data stage.
Want done(bool good = true) {
  Want w;
  w.good = good;
  return w;
}
Want dataIn(size_t n, bool good = true) {
  Want w;
  w.kind = Want::dataIn;
  w.inData.assign(n, 0xA5);
  w.good = good;
  return w;
}
Want dataOut(uint32_t n) {
  Want w;
  w.kind = Want::dataOut;
  w.outBytes = n;
  return w;
}

TEST(Cbw, ParsesValidAndMeaningfulWrappers) {
  Cbw c;
  ASSERT_EQ(usbdrive::parseCbw(cbwBytes(0x11223344, 36, true, {0x12, 0, 0, 0, 36, 0}).data(), 31, c), CbwCheck::ok);
  EXPECT_EQ(c.tag, 0x11223344u);
  EXPECT_EQ(c.length, 36u);
  EXPECT_EQ(c.direction, usbdrive::Direction::in);
  EXPECT_EQ(c.cdbLength, 6);
  // The transfer length 36 in the CDB shows up as hexadecimal 24.
  EXPECT_EQ(usbdrive::hexBytes(c.cdb, c.cdbLength), "12 00 00 00 24 00");
  ASSERT_EQ(usbdrive::parseCbw(cbwBytes(7, 57344, false, {0xFF, 0, 1, 1}).data(), 31, c), CbwCheck::ok);
  EXPECT_EQ(c.direction, usbdrive::Direction::out);
  // No data: the direction bit means nothing.
  ASSERT_EQ(usbdrive::parseCbw(cbwBytes(8, 0, true, {0}).data(), 31, c), CbwCheck::ok);
  EXPECT_EQ(c.direction, usbdrive::Direction::none);

  auto csw = usbdrive::makeCsw(0xA1B2C3D4, 0x100, usbdrive::cswFailed);
  EXPECT_EQ(std::vector<uint8_t>(csw.begin(), csw.end()),
            (std::vector<uint8_t>{'U', 'S', 'B', 'S', 0xD4, 0xC3, 0xB2, 0xA1, 0x00, 0x01, 0, 0, 1}));
}

TEST(Cbw, RefusesInvalidOrMeaninglessWrappers) {
  auto good = cbwBytes(1, 0, false, {0});
  // Returns a copy of the valid wrapper with one byte changed, so each case differs from a good
  // one in a single place.
  auto with = [&](size_t at, uint8_t value) {
    auto b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    CbwCheck expected;
    // clang-format off
  } cases[] = {
      {"30 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1), CbwCheck::wrongSize},
      {"32 bytes", [&] { auto b = good; b.push_back(0); return b; }(), CbwCheck::wrongSize},
      {"empty", {}, CbwCheck::wrongSize},
      {"signature", with(3, 'X'), CbwCheck::wrongSignature},
      {"CSW signature", with(3, 'S'), CbwCheck::wrongSignature},
      {"reserved flag bit", with(12, 0x01), CbwCheck::notMeaningful},
      {"LUN 1", with(13, 1), CbwCheck::notMeaningful},
      {"CDB length 0", with(14, 0), CbwCheck::notMeaningful},
      {"CDB length 17", with(14, 17), CbwCheck::notMeaningful},
      {"reserved length bits", with(14, 0x26), CbwCheck::notMeaningful},
  };
  // clang-format on
  for (const Case& c : cases) {
    Cbw out;
    // The empty case may pass a null pointer, so the size has to be checked before any byte is
    // read.
    EXPECT_EQ(usbdrive::parseCbw(c.bytes.data(), c.bytes.size(), out), c.expected) << c.what;
  }
}

// The host's expectation against the drive's wish, one command each.
TEST(BotSession, MatchesTheDataStageAsTheTransportRulesSay) {
  // The residue is what the host announced minus what was moved: 255 - 36 = 219. Those 36 bytes
  // end in a short packet, which tells the host that the data is over; 512 of 1024 bytes fill a
  // whole packet, so a halt has to say it. Abort is expected only where the drive is left waiting
  // for data out. A block that arrives incomplete is not passed on: with 700 of 1000 bytes, given
  // stays 0.
  struct Case {
    const char* what;
    uint32_t hostLength;
    bool hostIn;
    std::vector<Want> wants;
    std::vector<std::vector<uint8_t>> hostData;  // data-out transfers after the CBW
    uint8_t status;
    uint32_t residue;
    size_t bytesToHost;
    int inHalts, outHalts, aborts;
    size_t given;
    // clang-format off
  } cases[] = {
      {"no data either side", 0, false, {done()}, {}, 0, 0, 0, 0, 0, 0, 0},
      {"refused, host expected data in", 96, true, {done(false)}, {}, 1, 96, 0, 1, 0, 0, 0},
      {"refused, host sends data out", 4096, false, {done(false)}, {std::vector<uint8_t>(4096)}, 1, 4096, 0, 0, 1, 0, 0},
      {"data in as expected", 36, true, {dataIn(36)}, {}, 0, 0, 36, 0, 0, 0, 0},
      {"data in shorter: short packet ends it", 255, true, {dataIn(36)}, {}, 0, 219, 36, 0, 0, 0, 0},
      {"data in shorter by whole packets: halt", 1024, true, {dataIn(512)}, {}, 0, 512, 512, 1, 0, 0, 0},
      {"data in longer than the host takes", 18, true, {dataIn(36)}, {}, 2, 0, 18, 0, 0, 0, 0},
      {"data in, host expected none", 0, false, {dataIn(36)}, {}, 2, 0, 0, 0, 0, 0, 0},
      {"data in, host sends data out", 36, false, {dataIn(36)}, {std::vector<uint8_t>(36)}, 2, 36, 0, 0, 1, 0, 0},
      {"data out, host expected none", 0, false, {dataOut(512)}, {}, 2, 0, 0, 0, 0, 1, 0},
      {"data out, host expected data in", 512, true, {dataOut(512)}, {}, 2, 512, 0, 1, 0, 1, 0},
      {"data out in blocks as expected", 1000, false, {dataOut(600), dataOut(400), done()},
       {std::vector<uint8_t>(1000, 7)}, 0, 0, 0, 0, 0, 0, 1000},
      {"host sends more than the drive takes", 1500, false, {dataOut(1000), done()},
       {std::vector<uint8_t>(1500)}, 0, 500, 0, 0, 1, 0, 1000},
      {"drive asks for more than the host sends", 1000, false, {dataOut(600), dataOut(600)},
       {std::vector<uint8_t>(1000)}, 2, 400, 0, 0, 1, 1, 600},
      {"host's data ends early (short packet)", 1000, false, {dataOut(1000)}, {std::vector<uint8_t>(700)}, 2, 300, 0,
       0, 0, 1, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    FakePipes pipes;
    FakeTarget target;
    target.wants = c.wants;
    // The wrapper is marked as no data and the transfers after it as data, so a halt of bulk-out
    // discards only the latter.
    pipes.push(cbwBytes(0xC0DE, c.hostLength, c.hostIn, {0x12, 0, 0, 0, 0, 0}), false);
    for (const auto& t : c.hostData) pipes.push(t, true);
    usbdrive::BotSession session(pipes, target);
    ASSERT_TRUE(session.serveOne()) << c.what;
    Csw csw = pipes.csw();
    ASSERT_TRUE(csw.valid) << c.what;
    EXPECT_EQ(csw.tag, 0xC0DEu) << c.what;
    EXPECT_EQ(csw.status, c.status) << c.what;
    // After a phase error the residue is not compared, so the values in those rows of the table
    // have no effect.
    if (c.status != usbdrive::cswPhaseError) {
      EXPECT_EQ(csw.residue, c.residue) << c.what;
    }
    EXPECT_EQ(pipes.data().size(), c.bytesToHost) << c.what;
    EXPECT_EQ(pipes.inHalts, c.inHalts) << c.what;
    EXPECT_EQ(pipes.outHalts, c.outHalts) << c.what;
    EXPECT_EQ(target.aborts, c.aborts) << c.what;
    EXPECT_EQ(target.given.size(), c.given) << c.what;
  }
}

TEST(BotSession, AnInvalidCbwHaltsBothPipesUntilTheHostsReset) {
  FakePipes pipes;
  FakeTarget target;
  target.wants = {done()};
  std::vector<std::string> log;
  usbdrive::BotSession session(pipes, target);
  session.onOutcome = [&](const Cbw&, const std::string& outcome) { log.push_back(outcome); };
  auto bad = cbwBytes(1, 0, false, {0});
  bad[0] = 'X';
  // A wrong signature, a valid wrapper, a wrong size and another valid wrapper. Only the last one,
  // served after the reset, may reach the target.
  pipes.fromHost = {bad, cbwBytes(2, 0, false, {0}), std::vector<uint8_t>(13, 0), cbwBytes(3, 0, false, {0})};
  ASSERT_TRUE(session.serveOne());
  ASSERT_TRUE(session.serveOne());  // valid, but before the reset
  ASSERT_TRUE(session.serveOne());  // 13 bytes
  // Each of the three refused transfers halts both pipes again, including the valid wrapper that
  // came too early.
  EXPECT_EQ(pipes.inHalts, 3);
  EXPECT_EQ(pipes.outHalts, 3);
  EXPECT_TRUE(pipes.sent.empty());
  EXPECT_EQ(target.next, 0u);
  // Without this call the next valid wrapper would be ignored like the second one.
  session.hostReset();
  ASSERT_TRUE(session.serveOne());
  EXPECT_EQ(pipes.csw().tag, 3u);
  EXPECT_EQ(pipes.csw().status, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"invalid CBW (wrong signature)", "ignored until the host's reset",
                                           "invalid CBW (wrong size)", "good"}));
}

TEST(BotSession, EndpointsGoneMidCommandDropItWithoutAnAnswer) {
  FakePipes pipes;
  FakeTarget target;
  target.wants = {dataOut(4096)};
  // The wrapper announces 8192 bytes and the target asks for 4096, but the queue is empty by then,
  // so the session's next receive fails.
  pipes.fromHost = {cbwBytes(9, 8192, false, {0xFF, 0, 1, 1})};  // its data never comes
  usbdrive::BotSession session(pipes, target);
  EXPECT_FALSE(session.serveOne());
  EXPECT_TRUE(pipes.sent.empty());
  // The target was still waiting for data, so it has to be told that the command is over.
  EXPECT_EQ(target.aborts, 1);
  // A transfer of any length where a CBW belongs never crashes.
  for (size_t n : {0, 1, 30, 31, 32, 512}) {
    pipes.fromHost = {std::vector<uint8_t>(n, 0x55)};
    // The preceding round left the session waiting for a reset. Resetting each time makes it
    // examine every length instead of ignoring it. The 31-byte transfer has the right size but
    // fails on its signature.
    session.hostReset();
    EXPECT_TRUE(session.serveOne()) << n;
  }
}

// ---- The drive model of the simulated bus behind the transport ----------------------

class SimDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep the directories of tests running at the same time apart.
    dir = std::filesystem::temp_directory_path() / ("usbdrive_test_" + std::to_string(getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Makes a new drive from one line of a machine description, then puts target and session on top
  // of it. A test may call it repeatedly; clock, pipes, tag and directory carry over, so a flash
  // file from an earlier round would still be there.
  void build(const std::string& settings) {
    ide::MachineDescription desc;
    std::string error;
    ASSERT_TRUE(ide::parseMachineDescription("primary-master cdrw flash=drive.flash " + settings, dir.string(), "test",
                                             desc, error))
        << error;
    device = std::make_unique<ide::CdrwDevice>(&clock, desc.positions[0].config);
    target = std::make_unique<usbdrive::SimDriveTarget>(*device, clock);
    session = std::make_unique<usbdrive::BotSession>(pipes, *target);
  }

  Csw command(std::vector<uint8_t> cdb, uint32_t length, bool in, std::vector<uint8_t> out = {}) {
    // Forgets earlier answers, so that data() holds only what this command returned. Copy the data
    // of a command before sending the next one.
    pipes.sent.clear();
    pipes.push(cbwBytes(++tag, length, in, std::move(cdb)), false);
    if (!out.empty()) pipes.push(std::move(out), true);
    // An EXPECT, because the fatal ASSERT macros can't be used in a function that returns a value.
    EXPECT_TRUE(session->serveOne());
    return pipes.csw();
  }

  // Sends REQUEST SENSE, which is a command of its own: it replaces what pipes.data() held before,
  // and the drive then no longer reports the earlier error.
  std::vector<uint8_t> sense() {
    Csw c = command({0x03, 0, 0, 0, 18, 0}, 18, true);
    EXPECT_EQ(c.status, 0);
    return pipes.data();
  }

  std::vector<uint8_t> flashFile() {
    // If the file doesn't exist the stream reads nothing and the result is empty, which doesn't
    // equal any image.
    std::ifstream in(dir / "drive.flash", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::vector<uint8_t> hexPayload() {
    // The image names the same vendor and product as the drive in these tests, but revision 2.00
    // where the drive reports 1.00. Its payload is 56 x 1024 = 57344 bytes.
    auto device = ide::makeDeviceImage({"TALVERO ", "CRW-4816A       ", "2.00"}, 1, ide::sizeCode56K, 5);
    return ide::deviceImagePayload(device);
  }

  std::filesystem::path dir;
  ide::VirtualClock clock;
  FakePipes pipes;
  // Members are destroyed in reverse order, so the session goes first, then the target, then the
  // drive, and the pipes and the clock outlast all three.
  std::unique_ptr<ide::CdrwDevice> device;
  std::unique_ptr<usbdrive::SimDriveTarget> target;
  std::unique_ptr<usbdrive::BotSession> session;
  uint32_t tag = 0;
};

TEST_F(SimDrive, IdentifiesItselfAndRefusesWhatItDoesNotKnow) {
  build("");
  Csw c = command({0x12, 0, 0, 0, 36, 0}, 36, true);
  EXPECT_EQ(c.status, 0);
  auto inquiry = pipes.data();
  ASSERT_EQ(inquiry.size(), 36u);
  EXPECT_EQ(inquiry[0], 0x05);
  // Vendor, product and revision take 8, 16 and 4 bytes from offset 8 on, padded with blanks.
  EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 36), "TALVERO CRW-4816A       1.00");
  EXPECT_EQ(command({0x00, 0, 0, 0, 0, 0}, 0, false).status, 0);
  // READ CAPACITY, as sr sends it: refused, the host meets a halt, the sense says why.
  c = command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, true);
  EXPECT_EQ(c.status, 1);
  // None of the 8 expected bytes came, so the residue is the full length.
  EXPECT_EQ(c.residue, 8u);
  EXPECT_EQ(pipes.inHalts, 1);
  auto s = sense();
  ASSERT_EQ(s.size(), 18u);
  // Byte 2 holds the sense key, 5 for an illegal request, and bytes 12 and 13 hold the code 20/00
  // for an unknown operation code.
  EXPECT_EQ(s[2], 0x05);
  EXPECT_EQ(s[12], 0x20);
  EXPECT_EQ(s[13], 0x00);
  EXPECT_EQ(sense()[2], 0x00);  // the sense of the last command only
  EXPECT_FALSE(std::filesystem::exists(dir / "drive.flash"));
}

TEST_F(SimDrive, TheDownloadsCswComesOnceTheFlashFileIsWritten) {
  // The block size doesn't divide the image evenly: 57344 = 32768 + 24576, so the last block is a
  // partial one.
  build("flash-size=57344 busy=3000 block=32768");
  auto image = hexPayload();
  bool fileBeforeCsw = false;
  // Reads the file from disk while the CSW is on its way. Checking after the command would not
  // show which of the two came first.
  pipes.beforeCsw = [&] { fileBeforeCsw = flashFile() == image; };
  uint32_t before = clock.now();
  // The CDB carries the length highest byte first, 00 E0 00 = 57344, the same number as in the
  // wrapper.
  Csw c = command({0xFF, 0, 1, 1, 0, 0, 0, 0, 0x00, 0xE0, 0x00, 0}, 57344, false, image);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.residue, 0u);
  EXPECT_TRUE(fileBeforeCsw);
  // Measured on the virtual clock, so the busy time doesn't have to pass for real.
  EXPECT_GE(clock.now() - before, 3000u);
  EXPECT_EQ(device->downloads(), 1u);
  // The old revision until the next boot.
  command({0x12, 0, 0, 0, 36, 0}, 36, true);
  auto inquiry = pipes.data();
  EXPECT_EQ(std::string(inquiry.begin() + 32, inquiry.end()), "1.00");
}

TEST_F(SimDrive, FaultsAndMismatchedLengthsNeverWriteAFlashFile) {
  struct Case {
    const char* what;
    std::string settings;
    uint32_t hostBytes;
    uint8_t status;
    // Compared only for status 1. The rows that end in a phase error carry zeros here that are not
    // looked at.
    uint8_t senseKey, asc;
    // clang-format off
  } cases[] = {
      {"refuse fault", "flash-size=57344 fault=refuse", 57344, 1, 0x05, 0x24},
      {"image of another model", "flash-size=57344 product=CRW-2410A", 57344, 1, 0x05, 0x26},
      {"host sends less than the flash", "", 57344, 2, 0x00, 0x00},
      {"odd blocks, host sends less", "fault=odd-blocks", 57344, 2, 0x00, 0x00},
  };
  // clang-format on
  for (const Case& c : cases) {
    build(c.settings);
    std::vector<uint8_t> image = hexPayload();
    // Makes the transfer exactly as long as the wrapper announces.
    image.resize(c.hostBytes);
    Csw csw = command({0xFF, 0, 1, 1, 0, 0, 0, 0, 0x00, 0xE0, 0x00, 0}, c.hostBytes, false, image);
    EXPECT_EQ(csw.status, c.status) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "drive.flash")) << c.what;
    if (c.status == 1) {
      auto s = sense();
      EXPECT_EQ(s[2], c.senseKey) << c.what;
      EXPECT_EQ(s[12], c.asc) << c.what;
    }
    // The drive is idle again for the host's next command.
    EXPECT_EQ(command({0x00, 0, 0, 0, 0, 0}, 0, false).status, 0) << c.what;
  }
}

TEST_F(SimDrive, AHostResetDuringTheBusyPeriodDropsTheCommand) {
  build("flash-size=57344 busy=5000");
  bool reset = false;
  uint32_t start = 0;
  target->cancelled = [&] {
    // The first poll records when the waiting began; 0 stands for not yet recorded. Once more than
    // 1000 units have passed, reset stays true for later polls. With busy=5000 this falls well
    // inside the busy period.
    if (!start) start = clock.now();
    reset = reset || clock.now() - start > 1000;
    return reset;
  };
  // Queued by hand, because command() expects the session to serve the command and this one has to
  // be dropped.
  pipes.fromHost = {cbwBytes(1, 57344, false, {0xFF, 0, 1, 1, 0, 0, 0, 0, 0x00, 0xE0, 0x00, 0}), hexPayload()};
  EXPECT_FALSE(session->serveOne());
  EXPECT_TRUE(pipes.sent.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "drive.flash"));
  // With the hook still in place the next command could be cancelled too. The drive and the
  // session then have to work again without being rebuilt.
  target->cancelled = nullptr;
  EXPECT_EQ(command({0x00, 0, 0, 0, 0, 0}, 0, false).status, 0);
}

}  // namespace
