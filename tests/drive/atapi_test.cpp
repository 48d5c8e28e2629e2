// The packet protocol against simulated drives: register traces, data phases,
// waits in virtual time and the guard on the channel bases.
#include "drivetest.h"

#include <functional>

#include "drive/download.h"
#include "host/ide/romimage.h"
#include "support/simmachine.h"

namespace {

using ide::Position;

// Step tables shared by the traces below (primary master, after power-on or
// after a completed command).
const Trace selectAfterPowerOn = {
    "out8 3F6 08", "out8 1F6 A0",  // Device Control, Device
    "in8 1F7 00", "in8 1F7 00",    // DSC clear after power-on: two reads, two pauses
};
const Trace selectWhenReady = {"out8 3F6 08", "out8 1F6 A0", "in8 1F7 50"};

Trace startPacket(const char* limitLow, const char* limitHigh) {
  return {"out8 1F1 00",
          "out8 1F2 00",
          "out8 1F3 00",
          std::string("out8 1F4 ") + limitLow,
          std::string("out8 1F5 ") + limitHigh,
          "in8 1F6 A0",
          "out8 1F6 A0",
          "out8 1F7 A0"};
}

Trace packetWords(const uint8_t* packet) {
  Trace t;
  for (int k = 0; k < 6; ++k) {
    char text[32];
    std::snprintf(text, sizeof text, "out16 1F0 %02X%02X", packet[2 * k + 1], packet[2 * k]);
    t.push_back(text);
  }
  return t;
}

// A drive whose reply to any packet but TEST UNIT READY is a data-in phase of
// replyBytes bytes (value = position & 0xFF ^ 0x5A).
class LongReplyDrive : public ide::AtapiDevice {
 public:
  LongReplyDrive(Clock* clock, uint32_t replyBytes)
      : ide::AtapiDevice(clock, ide::DeviceIdentity{}), replyBytes_(replyBytes) {}
  static uint8_t byteAt(uint32_t i) { return uint8_t((i & 0xFF) ^ 0x5A); }

 protected:
  void executePacket() override {
    if (packet_[0] == ide::opTestUnitReady) {
      finishGood();
      return;
    }
    std::vector<uint8_t> data(replyBytes_);
    for (uint32_t i = 0; i < replyBytes_; ++i) data[i] = byteAt(i);
    startDataIn(data);
  }

 private:
  uint32_t replyBytes_;
};

// Keeps BSY set for good.
class BusyDrive : public ide::IdeDevice {
 public:
  explicit BusyDrive(Clock* clock) : ide::IdeDevice(clock) { status_ = statusBsy; }

 protected:
  void command(uint8_t) override {}
};

// ---- Traces -------------------------------------------------------------------

TEST_F(DriveTest, InquiryTrace) {
  addCdrw(Position::primaryMaster);
  record();
  EXPECT_EQ(inquireDrive(primaryBase, masterBit, inquiryData), 36);

  Trace expected = concat({
      selectAfterPowerOn,
      {"in8 1F7 00"},  // waitNotBusy
      startPacket("FF", "7F"),
      {"in8 1F7 58"},                // waitNotBusy: the drive asks for the packet
      {"in8 1F7 58", "in8 1F2 01"},  // DRQ, reason 1: send it
      packetWords(inquiryPacket),
      {"in8 1F7 80 ...", "in8 1F7 58"},  // waitNotBusy 60 s while it decodes
      {"in8 1F7 58", "in8 1F2 02"},      // packet wait ends on reason 2
      {"in8 1F7 58", "in8 1F2 02",       // data-in announced
       "in8 1F5 00", "in8 1F4 24",       // 36 bytes
       "in16 1F0 [18 words]"},
      {"in8 1F7 50", "in8 1F7 50", "in8 1F2 03"},  // waitNotBusy; no further block
      {"in8 1F7 50"},                              // waitNotBusy
      {"in8 1F7 50", "in8 1F2 03"},                // completion wait
      {"in8 1F7 50", "in8 1F2 03"},                // Status not 0: DSC wait
      {"in8 1F7 50", "in8 1F2 03"},                // last reads
  });
  EXPECT_TRACE(compactTrace(bus->trace()), expected);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiryData + 8), 28), "TALVERO CRW-4816A       1.00");
  EXPECT_EQ(inquiryData[0], 0x05);
  EXPECT_TRUE(bus->badAccesses().empty());
}

TEST_F(DriveTest, TestUnitReadyTraceClearsStore) {
  addCdrw(Position::primaryMaster);
  inquireDrive(primaryBase, masterBit, inquiryData);  // leaves the drive ready (0x50)
  loadImage();
  record();
  EXPECT_EQ(runPacketCommand(primaryBase, masterBit, testUnitReadyPacket), 1);

  Trace expected = concat({
      selectWhenReady,
      {"in8 1F7 50"},  // waitNotBusy
      startPacket("FF", "FF"),
      {"in8 1F7 58"},
      {"in8 1F7 58", "in8 1F2 01", "in8 1F5 FF", "in8 1F4 FF"},  // Status, reason, byte count
      packetWords(testUnitReadyPacket),
      {"in8 1F7 80 ...", "in8 1F7 50"},                          // waitNotBusy 5 s
      {"in8 1F7 50", "in8 1F2 03"},                              // packet wait
      {"in8 1F7 50", "in8 1F2 03", "in8 1F5 FF", "in8 1F4 FF"},  // no data phase
      {"in8 1F7 50"},                                            // waitNotBusy
      {"in8 1F7 50", "in8 1F2 03"},                              // DSC wait
      {"in8 1F7 50", "in8 1F2 03"},                              // completion wait
  });
  EXPECT_TRACE(compactTrace(bus->trace()), expected);
  EXPECT_EQ(imageLength, 0u);
  std::vector<uint8_t> store = readStore();
  EXPECT_EQ(std::count(store.begin(), store.end(), 0), std::ptrdiff_t(store.size()));
  for (uint32_t i = 0; i < storePageBytes; ++i) ASSERT_EQ(farBytes(transferPage)[i], 0) << i;
}

TEST_F(DriveTest, DownloadIn32KBlocksTrace) {
  ide::CdrwDevice* drive = addCdrw(Position::primaryMaster);
  inquireDrive(primaryBase, masterBit, inquiryData);
  std::vector<uint8_t> image = loadImage();
  currentBasePort = primaryBase;
  currentDeviceBit = masterBit;
  record();
  EXPECT_EQ(runPacketCommand(currentBasePort, currentDeviceBit, downloadPacket), 1);

  Trace expected = concat({
      selectWhenReady,
      {"in8 1F7 50"},
      startPacket("FF", "FF"),
      {"in8 1F7 58"},
      {"in8 1F7 58", "in8 1F2 01", "in8 1F5 FF", "in8 1F4 FF"},
      packetWords(downloadPacket),
      {"in8 1F7 80 ...", "in8 1F7 58"},
      {"in8 1F7 58", "in8 1F2 00"},                              // packet wait ends on reason 0
      {"in8 1F7 58", "in8 1F2 00", "in8 1F5 80", "in8 1F4 00"},  // data-out of 32,768 bytes
      {"in8 1F5 80", "in8 1F4 00", "out16 1F0 [16384 words]"},   // sendImageData: block 1
  });
  for (int block = 2; block <= 16; ++block) {
    expected = concat({expected,
                       {"in8 1F7 58",                // waitNotBusy between blocks
                        "in8 1F7 58", "in8 1F2 00",  // next block asked for
                        "in8 1F5 80", "in8 1F4 00", "out16 1F0 [16384 words]"}});
  }
  expected = concat({expected,
                     {"in8 1F7 80 ...", "in8 1F7 50",  // programming the flash
                      "in8 1F7 50", "in8 1F2 03"},     // no further block
                     {"in8 1F7 50"},                   // waitNotBusy
                     {"in8 1F7 50", "in8 1F2 03"},     // DSC wait
                     {"in8 1F7 50", "in8 1F2 03"}});   // completion wait
  EXPECT_TRACE(compactTrace(bus->trace()), expected);

  EXPECT_EQ(portIn8(primaryBase + regStatus), downloadSuccessStatus);
  EXPECT_EQ(imageLength, imageStoreBytes);
  EXPECT_TRUE(drive->lastReceived() == image) << "the drive must receive the store in order";
  EXPECT_EQ(drive->flash().size(), imageStoreBytes);
  // Only the first two bytes of the page carried data: the last word sent.
  EXPECT_EQ(farBytes(transferPage)[0], image[imageStoreBytes - 2]);
  EXPECT_EQ(farBytes(transferPage)[1], image[imageStoreBytes - 1]);
  EXPECT_EQ(farBytes(transferPage)[2], 0);
}

// ---- Data-out edge cases ------------------------------------------------------

// The data words written in each block, split at the reads between blocks.
std::vector<std::vector<uint16_t>> dataOutBlocks(const std::vector<ide::BusAccess>& trace) {
  std::vector<std::vector<uint16_t>> blocks;
  bool packetDone = false;
  int packetWordsLeft = 6;
  bool inBlock = false;
  for (const auto& a : trace) {
    if (a.width == 16 && a.write) {
      if (!packetDone) {
        if (--packetWordsLeft == 0) packetDone = true;
        continue;
      }
      if (!inBlock) blocks.emplace_back();
      inBlock = true;
      blocks.back().push_back(a.value);
    } else {
      inBlock = false;
    }
  }
  return blocks;
}

TEST_F(DriveTest, OddBlockSendsOneByteMoreAndResumesAtOddOffset) {
  ide::CdrwConfig config;
  config.fault = ide::CdrwFault::oddBlocks;  // blocks of 32,767 bytes
  ide::CdrwDevice* drive = addCdrw(Position::primaryMaster, config);
  inquireDrive(primaryBase, masterBit, inquiryData);
  std::vector<uint8_t> image = loadImage();
  currentBasePort = primaryBase;
  currentDeviceBit = masterBit;
  record();
  runPacketCommand(currentBasePort, currentDeviceBit, downloadPacket);

  auto blocks = dataOutBlocks(bus->trace());
  ASSERT_GE(blocks.size(), 2u);
  auto word = [&](uint32_t offset) { return uint16_t(image[offset] | image[offset + 1] << 8); };
  // 32,767 bytes asked: 16,384 words; the last carries byte 32,767 as its high half.
  ASSERT_EQ(blocks[0].size(), 16384u);
  EXPECT_EQ(blocks[0].back(), word(32766));
  // The next block starts at the odd offset, so byte 32,767 goes out again.
  EXPECT_EQ(blocks[1].front(), word(32767));
  EXPECT_EQ(blocks[1][1], word(32769));

  EXPECT_EQ(imageLength, imageStoreBytes) << "the sum of the counts asked for";
  const auto& received = drive->lastReceived();
  ASSERT_EQ(received.size(), image.size());
  auto mismatch = std::mismatch(received.begin(), received.end(), image.begin());
  EXPECT_TRUE(mismatch.first == received.end()) << "first wrong byte at " << (mismatch.first - received.begin());
  // The blocks end with one byte asked for at the store's last offset; it
  // must be the image's own last byte, not a stale one.
  EXPECT_EQ(received.back(), image.back());
  EXPECT_EQ(portIn8(primaryBase + regStatus), downloadSuccessStatus);
}

TEST_F(DriveTest, OverAskSendsPageBytesPastTheStore) {
  ide::CdrwConfig config;
  config.fault = ide::CdrwFault::overAsk;  // 64 KB more than the store holds
  ide::CdrwDevice* drive = addCdrw(Position::primaryMaster, config);
  inquireDrive(primaryBase, masterBit, inquiryData);
  std::vector<uint8_t> image = loadImage();
  currentBasePort = primaryBase;
  currentDeviceBit = masterBit;
  runPacketCommand(currentBasePort, currentDeviceBit, downloadPacket);

  const auto& received = drive->lastReceived();
  ASSERT_EQ(received.size(), imageStoreBytes + 65536u);
  EXPECT_EQ(imageLength, imageStoreBytes + 65536u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), received.begin()));
  // Moves past the block fail; the words repeat what the page last held.
  for (uint32_t i = imageStoreBytes; i < received.size(); i += 2) {
    ASSERT_EQ(received[i], image[imageStoreBytes - 2]) << i;
    ASSERT_EQ(received[i + 1], image[imageStoreBytes - 1]) << i;
  }
  // The identification block then lies in the extra bytes: the drive refuses.
  EXPECT_NE(portIn8(primaryBase + regStatus), downloadSuccessStatus);
  EXPECT_TRUE(drive->flash().empty());
}

TEST_F(DriveTest, RefusedDownloadClearsStoreAndFails) {
  ide::CdrwConfig config;
  config.fault = ide::CdrwFault::refuse;
  addCdrw(Position::primaryMaster, config);
  inquireDrive(primaryBase, masterBit, inquiryData);
  loadImage();
  uint32_t before = pc.clock.now();
  runPacketCommand(primaryBase, masterBit, downloadPacket);
  EXPECT_EQ(imageLength, 0u);
  std::vector<uint8_t> store = readStore();
  EXPECT_EQ(std::count(store.begin(), store.end(), 0), std::ptrdiff_t(store.size()));
  EXPECT_EQ(portIn8(primaryBase + regStatus), 0x51);
  // Status 0x51 has DSC set: the DSC wait ends at once.
  EXPECT_LT(pc.clock.now() - before, 2000u);
}

// ---- Data-in edge cases -------------------------------------------------------

TEST_F(DriveTest, DataInLongerThanDestinationDropsTheRest) {
  bus->attach(Position::primaryMaster, std::make_unique<LongReplyDrive>(&pc.clock, 100));
  struct {
    InquiryData data;
    uint8_t guard[64];
  } target;
  std::memset(&target, 0xEE, sizeof target);
  record();
  EXPECT_EQ(runDataInCommand(primaryBase, masterBit, inquiryPacket, target.data), 100);
  int words = 0;
  for (const auto& a : bus->trace()) words += a.width == 16 && !a.write;
  EXPECT_EQ(words, 50) << "every word is still read from the drive";
  for (int i = 0; i < 36; ++i) EXPECT_EQ(target.data[i], LongReplyDrive::byteAt(i)) << i;
  for (uint8_t g : target.guard) ASSERT_EQ(g, 0xEE);

  // With an explicit capacity.
  uint8_t buffer[80];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(runDataInCommand(primaryBase, masterBit, inquiryPacket, buffer, 10), 100);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], LongReplyDrive::byteAt(i));
  for (int i = 10; i < 80; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
}

TEST_F(DriveTest, PacketCommandDataInWrapsInTransferPage) {
  // 70,000 bytes: blocks of 65,534 and 4,466 under the 0xFFFF limit.
  bus->attach(Position::primaryMaster, std::make_unique<LongReplyDrive>(&pc.clock, 70000));
  loadImage();
  EXPECT_EQ(runPacketCommand(primaryBase, masterBit, inquiryPacket), 1);
  EXPECT_EQ(imageLength, 70000u);
  // Position p of the page holds the last byte received at p mod 32,768.
  for (uint32_t p = 0; p < storePageBytes; ++p) {
    uint32_t last = p + 2 * storePageBytes < 70000 ? p + 2 * storePageBytes : p + storePageBytes;
    ASSERT_EQ(farBytes(transferPage)[p], LongReplyDrive::byteAt(last)) << p;
  }
  // Received data never reaches extended memory; the store was cleared.
  std::vector<uint8_t> store = readStore();
  EXPECT_EQ(std::count(store.begin(), store.end(), 0), std::ptrdiff_t(store.size()));
}

// Answers the vendor download by asking for a data-out block of 0 bytes.
class ZeroAskDrive : public ide::AtapiDevice {
 public:
  explicit ZeroAskDrive(Clock* clock) : ide::AtapiDevice(clock, ide::DeviceIdentity{}) {}

 protected:
  void executePacket() override {
    if (packet_[0] != ide::opVendorDownload) {
      AtapiDevice::executePacket();
      return;
    }
    byteCountLow_ = byteCountHigh_ = 0;
    sectorCount_ = 0;  // reason 0: data out
    status_ = statusDrdy | statusDsc | statusDrq;
    phase_ = phaseDataOut;
  }
};

// What one download leaves of the loaded image: imageLength counts the data
// phase, the loaded image keeps its length while the store still holds it,
// and sentBytes says what the drive took.
TEST_F(DriveTest, WhatADownloadLeavesOfTheLoadedImage) {
  struct Case {
    const char* name;
    std::function<void()> attach;
    uint32_t imageLength;  // the packet command's count
    uint32_t loaded;       // the loaded image's length afterwards (0: none)
    uint32_t sent;
  };
  auto cdrw = [this](uint32_t flashSize, ide::CdrwFault fault) {
    return [this, flashSize, fault] {
      ide::CdrwConfig config;
      config.flashSize = flashSize;
      config.fault = fault;
      addCdrw(Position::primaryMaster, config);
    };
  };
  const Case cases[] = {
      {"Whole", cdrw(imageStoreBytes, ide::CdrwFault::none), imageStoreBytes, imageStoreBytes, imageStoreBytes},
      {"TakesLess", cdrw(100000, ide::CdrwFault::none), 100000, imageStoreBytes, 100000},
      {"RefusedBeforeData", cdrw(imageStoreBytes, ide::CdrwFault::refuse), 0, 0, 0},
      // The store is emptied for the reply: nothing of the image is left to send.
      {"AnswersWithData",
       [this] { bus->attach(Position::primaryMaster, std::make_unique<LongReplyDrive>(&pc.clock, 70000)); }, 70000, 0,
       0},
      // The store keeps the image, but as after a refusal it must be loaded again.
      {"AsksForNothing", [this] { bus->attach(Position::primaryMaster, std::make_unique<ZeroAskDrive>(&pc.clock)); }, 0,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.attach();
    inquireDrive(primaryBase, masterBit, inquiryData);
    loadImage();
    loadedImage.sentBytes = 12345;  // a previous download's
    runPacketCommand(primaryBase, masterBit, downloadPacket);
    EXPECT_EQ(imageLength, c.imageLength);
    EXPECT_EQ(loadedImage.length, c.loaded);
    EXPECT_EQ(imageLoaded(), c.loaded != 0);
    EXPECT_EQ(loadedImage.sentBytes, c.sent);
  }
}

// ---- Waits --------------------------------------------------------------------

TEST_F(DriveTest, WaitNotBusyTimesOutAfterTheLimit) {
  bus->attach(Position::primaryMaster, std::make_unique<BusyDrive>(&pc.clock));
  portOut8(primaryBase + regDevice, deviceSelectBase | masterBit);
  uint32_t before = pc.clock.now();
  EXPECT_EQ(waitNotBusy(primaryBase, 30), -1);
  uint32_t spent = pc.clock.now() - before;
  EXPECT_GT(spent, 30000u);
  EXPECT_LT(spent, 30010u);
}

TEST_F(DriveTest, WaitNotBusyResults) {
  addCdrw(Position::primaryMaster);
  bus->attach(Position::secondaryMaster, std::make_unique<BusyDrive>(&pc.clock));
  portOut8(secondaryBase + regDevice, deviceSelectBase | masterBit);
  EXPECT_EQ(waitNotBusy(primaryBase, 30), 1);
  // The slave position of the primary channel floats: 0xFF, nothing there.
  portOut8(primaryBase + regDevice, deviceSelectBase | slaveBit);
  uint32_t before = pc.clock.now();
  EXPECT_EQ(waitNotBusy(primaryBase, 30), 0);
  EXPECT_LT(pc.clock.now() - before, 5u);
  // Tab ends the wait; the key before it is swallowed.
  before = pc.clock.now();
  pc.keys.pressAt('a' * 256, before + 500).pressAt(keyTab, before + 1000);
  EXPECT_EQ(waitNotBusy(secondaryBase, 30), -1);
  EXPECT_LT(pc.clock.now() - before, 1100u);
  EXPECT_TRUE(pc.keys.empty());
  EXPECT_EQ(pc.keys.keysTaken, 2);
}

TEST_F(DriveTest, StuckBusyDownloadRunsEveryWaitToItsLimit) {
  ide::CdrwConfig config;
  config.fault = ide::CdrwFault::stuckBusy;
  addCdrw(Position::primaryMaster, config);
  inquireDrive(primaryBase, masterBit, inquiryData);
  loadImage();
  uint32_t before = pc.clock.now();
  EXPECT_EQ(runPacketCommand(primaryBase, masterBit, downloadPacket), 1);
  uint32_t spent = pc.clock.now() - before;
  // 5 s after the packet, 10 s packet wait, 10 s, 60 s DSC wait, 5 s completion.
  EXPECT_GT(spent, 90000u);
  EXPECT_LT(spent, 90100u);
  // No data phase was seen: the command cleared the store.
  EXPECT_EQ(imageLength, 0u);
  EXPECT_EQ(portIn8(primaryBase + regStatus), statusBsy);
}

TEST_F(DriveTest, TabEndsOnlyTheWaitItIsPressedIn) {
  ide::CdrwConfig config;
  config.fault = ide::CdrwFault::stuckBusy;
  addCdrw(Position::primaryMaster, config);
  inquireDrive(primaryBase, masterBit, inquiryData);
  uint32_t start = pc.clock.now();
  // The DSC wait runs from about 25 s to 85 s after the start.
  pc.keys.pressAt(keyTab, start + 40000);
  runPacketCommand(primaryBase, masterBit, downloadPacket);
  uint32_t end = pc.clock.now();
  // Tab ended the DSC wait at 40 s; the 5 s completion wait still ran in full.
  EXPECT_GT(end - start, 45000u);
  EXPECT_LT(end - start, 45100u);
  EXPECT_TRUE(pc.keys.empty());
}

TEST_F(DriveTest, PositionThatStopsAnsweringAfterThePacket) {
  ide::CdrwConfig config;
  config.fault = ide::CdrwFault::silent;
  addCdrw(Position::primaryMaster, config);
  inquireDrive(primaryBase, masterBit, inquiryData);
  std::vector<uint8_t> image = loadImage();
  uint8_t pageBefore[2] = {farBytes(transferPage)[0], farBytes(transferPage)[1]};
  record();
  EXPECT_EQ(runPacketCommand(primaryBase, masterBit, downloadPacket), 0);
  Trace trace = compactTrace(bus->trace());
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), "in8 1F7 FF") << "ends at the first wait that sees nothing";
  EXPECT_EQ(imageLength, imageStoreBytes);
  EXPECT_TRUE(readStore() == image);
  EXPECT_EQ(farBytes(transferPage)[0], pageBefore[0]);
  EXPECT_EQ(farBytes(transferPage)[1], pageBefore[1]);
}

// ---- Guard ---------------------------------------------------------------------

TEST_F(DriveTest, NoRegisterAccessOutsideTheTwoChannels) {
  addCdrw(Position::primaryMaster);
  loadImage();
  record();
  for (uint16_t base : {uint16_t(0), uint16_t(0x1F7), uint16_t(0x3F6), uint16_t(0x171)}) {
    EXPECT_EQ(waitNotBusy(base, 30), 0) << base;
    EXPECT_EQ(selectDevice(base, masterBit), statusFloating) << base;
    startPacketCommand(base, masterBit, 0xFFFF, 0);
    sendPacket(base, inquiryPacket);
    EXPECT_EQ(inquireDrive(base, masterBit, inquiryData), 0) << base;
    EXPECT_EQ(runPacketCommand(base, masterBit, downloadPacket), 0) << base;
    sendImageData(base, 0);
  }
  // An empty slot of the table as the current drive.
  makeDriveCurrent(2);
  EXPECT_EQ(currentBasePort, 0);
  EXPECT_EQ(runPacketCommand(currentBasePort, currentDeviceBit, downloadPacket), 0);
  EXPECT_TRUE(bus->trace().empty());
  EXPECT_TRUE(bus->badAccesses().empty());
  EXPECT_EQ(imageLength, imageStoreBytes) << "the store is left alone";
}

// ---- Download packet of a hex-record image, whole program -------------------

// The last packet the program sent to the primary channel.
std::vector<uint8_t> lastPacketSent(const std::vector<ide::BusAccess>& trace) {
  std::vector<uint8_t> packet;
  for (size_t i = 0; i + 6 < trace.size(); ++i) {
    const ide::BusAccess& a = trace[i];
    if (!(a.write && a.width == 16 && a.port == primaryBase)) continue;
    if (i > 0 && trace[i - 1].write && trace[i - 1].width == 16) continue;  // not the first word
    std::vector<uint8_t> words;
    size_t k = i;
    for (; k < trace.size() && k < i + 6 && trace[k].write && trace[k].width == 16; ++k) {
      words.push_back(uint8_t(trace[k].value));
      words.push_back(uint8_t(trace[k].value >> 8));
    }
    if (k == i + 6 && (k == trace.size() || !(trace[k].write && trace[k].width == 16))) packet = words;
  }
  return packet;
}

struct HexPacketCase {
  uint8_t typeByte;
  uint8_t sizeCode;
  const char* flashSize;  // only a drive told its own size accepts a small image
  uint8_t byte9;
};

class HexDownloadPacket : public ::testing::TestWithParam<HexPacketCase> {};

TEST_P(HexDownloadPacket, CarriesTypeByteAndSize) {
  const HexPacketCase& c = GetParam();
  TempDir dir;
  SimTestMachine m(std::string("primary-master cdrw flash=pm.flash flash-size=") + c.flashSize + "\n", dir.str());
  auto device = ide::makeDeviceImage({"TALVERO ", "CRW-4816A", "1.10"}, c.typeByte, c.sizeCode, 3);
  std::string text = ide::toIntelHex(device, 0x1000, 0x10000, 32);
  ASSERT_TRUE(ide::writeBytes(dir.str() + "/ROM.OBJ", std::vector<uint8_t>(text.begin(), text.end())));
  m.bus().setRecording(true);
  EXPECT_EQ(m.runProgram({"ROM.OBJ", "/RUN"}), 1);

  std::vector<uint8_t> expected = {0xFF, 0x00, 0x01, c.typeByte, 0, 0, 0, 0, 0, c.byte9, 0, 0};
  EXPECT_EQ(lastPacketSent(m.bus().trace()), expected);
  EXPECT_EQ(m.cdrw(Position::primaryMaster)->flash(), ide::deviceImagePayload(device));
}

INSTANTIATE_TEST_SUITE_P(SizeCodes, HexDownloadPacket,
                         ::testing::Values(HexPacketCase{0x21, 8, "57344", 0xE0}, HexPacketCase{0x35, 9, "61440", 0xF0},
                                           HexPacketCase{0x02, 0, "61440", 0xF0}));

}  // namespace
