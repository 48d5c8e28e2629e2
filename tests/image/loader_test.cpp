#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "host/history/sha256.h"
#include "host/state.h"
#include "imagefixture.h"

namespace {

using LoaderTest = ImageTest;

// No bounds check: from + n must not exceed v.size().
std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
  return std::vector<uint8_t>(v.begin() + from, v.begin() + from + n);
}

// The raw bytes of romId, comparable with the 28 bytes (vendor 8, product 16, revision 4) at the
// identification area of an image.
std::vector<uint8_t> romIdBytes() {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&romId);
  return std::vector<uint8_t>(p, p + sizeof romId);
}

// Everything a failed read must leave alone.
struct Snapshot {
  std::vector<uint8_t> store;
  std::vector<uint8_t> id;
  uint8_t typeByte, sizeCode;
  uint32_t length;
};

// ---- Intel HEX ----------------------------------------------------------------

struct HexCase {
  const char* name;
  std::string text;
  int16_t result;
  // A refusal: words of the reason loadProblem gives. A load: checks on the store after a successful load (device
  // address -> store offset depends on the size code).
  std::function<void(const std::vector<uint8_t>& store)> check;
  const char* why = nullptr;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of HexCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

const std::string eofRecord = ":00000001FF\n";
// The names give the image size in KB: size code 8 starts the image at 0x2000 (57344 bytes), size
// code 9 at 0x1000 (61440 bytes). The code itself lies at 0xFFED, after the 28 identification
// bytes and the type byte.
const std::string id56 = hexIdRecords(driveProduct, 0x21, 8);
const std::string id60 = hexIdRecords(driveProduct, 0x22, 9);

std::string crOnly(std::string text) {
  std::replace(text.begin(), text.end(), '\n', '\r');
  return text;
}

std::vector<HexCase> hexCases() {
  return {
      {"SizeCode8Starts0x2000",
       hexRecord(0x1000, 0, {0xC1}) + "\n" + hexRecord(0x2000, 0, {0xAB, 0xCD}) + "\n" + id56 + eofRecord, loadOk,
       [](const std::vector<uint8_t>& s) {
         EXPECT_EQ(imageLength, 57344u);
         EXPECT_EQ(imageTypeByte, 0x21);
         EXPECT_EQ(imageSizeCode, 8);
         EXPECT_EQ(s[0], 0xAB);
         EXPECT_EQ(s[1], 0xCD);
         EXPECT_EQ(s[2], 0xFF);  // no record wrote it
         EXPECT_EQ(s[0xFFD0 - 0x2000], 'T');
       }},
      {"OtherSizeCodeStarts0x1000",
       hexRecord(0x1000, 0, {0xC1}) + "\n" + hexRecord(0x2000, 0, {0xAB}) + "\n" + id60 + eofRecord, loadOk,
       [](const std::vector<uint8_t>& s) {
         EXPECT_EQ(imageLength, 61440u);
         EXPECT_EQ(imageTypeByte, 0x22);
         EXPECT_EQ(imageSizeCode, 9);
         EXPECT_EQ(s[0], 0xC1);
         EXPECT_EQ(s[0x1000], 0xAB);
         EXPECT_EQ(s[0xFFED - 0x1000], 9);
       }},
      {"WrapAt0xFFFFDropsLowAddresses",
       id60 + hexRecord(0xFFF8, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) + "\n" + eofRecord, loadOk,
       [](const std::vector<uint8_t>& s) {
         for (int k = 0; k < 8; ++k) EXPECT_EQ(s[0xFFF8 - 0x1000 + k], k + 1);
         EXPECT_EQ(s[0], 0xFF);
       }},
      // Two files joined, or one damaged: the second end record does not make
      // the data between valid, and the reason is not a missing end record.
      {"DataAfterTheEndRecord", eofRecord + id60 + hexRecord(0x1234, 0, {0x5A}) + "\n" + eofRecord, loadInvalid,
       nullptr, "data records after the end-of-file record"},
      {"DataAfterTheEndRecordAtTheEnd", id60 + eofRecord + hexRecord(0x1234, 0, {0x5A}) + "\n", loadInvalid, nullptr,
       "data records after the end-of-file record"},
      {"EndRecordTwice", id60 + eofRecord + eofRecord, loadOk, nullptr},
      // Unwritten device bytes read 0xFF, as an erased flash does.
      {"RecordMissingInTheMiddle",
       hexRecord(0x1000, 0, {1}) + "\n" + hexRecord(0x1002, 0, {3}) + "\n" + id60 + eofRecord, loadOk,
       [](const std::vector<uint8_t>& s) {
         EXPECT_EQ(s[0], 1);
         EXPECT_EQ(s[1], 0xFF);
         EXPECT_EQ(s[2], 3);
       }},
      {"BlanksTabsAndBlankLinesSeparate",
       "\n\n  " + hexRecord(0x1000, 0, {0x11}) + " \t\r\n\t" + hexRecord(0x1001, 0, {0x22}) + "\r\n\r\n" + id60 +
           eofRecord,
       loadOk,
       [](const std::vector<uint8_t>& s) {
         EXPECT_EQ(s[0], 0x11);
         EXPECT_EQ(s[1], 0x22);
       }},
      // Each would pass the checksum if the stray character read as 0.
      {"LetterInTheData", ":02100000G5ZZE9\n" + id60 + eofRecord, loadInvalid, nullptr, "not a hexadecimal digit"},
      {"LetterOInTheAddress", ":101O5000" + std::string(32, '0') + "90\n" + id60 + eofRecord, loadInvalid, nullptr,
       "not a hexadecimal digit"},
      {"NulInTheCount",
       std::string(":\0"
                   "1100000AB44\n",
                   14) +
           id60 + eofRecord,
       loadInvalid, nullptr, "not a hexadecimal digit"},
      {"NulInTheChecksum", std::string(":01100000AB4\0\n", 14) + id60 + eofRecord, loadInvalid, nullptr,
       "not a hexadecimal digit"},
      // Old Macintosh text: CR alone ends each line.
      {"CrOnlyLineEnds",
       crOnly(hexRecord(0x1000, 0, {0x11}) + "\n" + hexRecord(0x1001, 0, {0x22}) + "\n" + id60 + eofRecord), loadOk,
       [](const std::vector<uint8_t>& s) {
         EXPECT_EQ(s[0], 0x11);
         EXPECT_EQ(s[1], 0x22);
       }},
      {"LowerCaseDigits", ":01100000ab44\n" + id60 + eofRecord, loadOk,
       [](const std::vector<uint8_t>& s) { EXPECT_EQ(s[0], 0xAB); }},
      {"EndOfFileRecordChecksumFE", id60 + ":00000001FE\n", loadInvalid, nullptr},
      {"DataChecksumOffByOne", id60 + ":0110000011DD\n", loadInvalid, nullptr},
      {"ExtendedSegmentAddress", id60 + hexRecord(0, 2, {0x10, 0x00}) + "\n", loadInvalid, nullptr},
      {"ExtendedLinearAddress", id60 + hexRecord(0, 4, {0x00, 0x01}) + "\n", loadInvalid, nullptr},
      {"StartAddressRecord", id60 + hexRecord(0, 3, {0, 0, 0x10, 0}) + "\n", loadInvalid, nullptr},
      {"NoColon", id60 + "01100000AB43\n", loadInvalid, nullptr},
      {"ColonAlone", id60 + ":\n", loadInvalid, nullptr},
      {"CountOnly", id60 + ":0\n", loadInvalid, nullptr},
      {"EndsBeforeChecksum", id60 + ":0110000011\n", loadInvalid, nullptr},
      {"EndsInsideData", id60 + ":10100000AABBCC\n", loadInvalid, nullptr},
      // Its first nine characters repeat the record before it (whose tenth is '0'):
      // read on past its end, it would decode as that whole record again.
      {"ShortTokenDoesNotBorrowFromTheOneBefore",
       id60 + hexRecord(0x1000, 0, {0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) + "\n:10100000\n",
       loadInvalid, nullptr},
      // 35 data bytes: a correct record of 81 characters does not fit a token.
      {"TokenLongerThan79", id60 + hexRecord(0x1000, 0, std::vector<uint8_t>(35, 0x42)) + "\n", loadInvalid, nullptr},
      {"TokenOf79Fits", id60 + hexRecord(0x1000, 0, std::vector<uint8_t>(34, 0x42)) + "\n" + eofRecord, loadOk,
       [](const std::vector<uint8_t>& s) { EXPECT_EQ(s[33], 0x42); }},
      // A file is whole or refused.
      {"CutAfterTheLastDataRecord", id60 + hexRecord(0x1000, 0, {1, 2}) + "\n", loadInvalid, nullptr, "cut short"},
      {"CutInsideARecord", id60 + hexRecord(0x1000, 0, std::vector<uint8_t>(16, 7)).substr(0, 20), loadInvalid, nullptr,
       "record is cut short"},
      {"CtrlZAfterTheEndRecord", id60 + eofRecord + "\x1A", loadOk, nullptr},
      {"CtrlZOnTheEndRecordsLine", id60 + ":00000001FF\x1A\r\n", loadOk, nullptr},
      {"RecordsAfterCtrlZ", id60 + eofRecord + "\x1A\r\n" + hexRecord(0x1000, 0, {1}) + "\n" + eofRecord, loadInvalid,
       nullptr, "after the end-of-file mark"},
      {"TwoCtrlZ", id60 + eofRecord + "\x1A\x1A", loadInvalid, nullptr, "does not start with ':'"},
      {"CtrlZBeforeTheEndRecord", id60 + "\x1A\n" + eofRecord, loadInvalid, nullptr, "after the end-of-file mark"},
      {"CharactersAfterAChecksum", id60 + hexRecord(0x1000, 0, {1}) + "00\n" + eofRecord, loadInvalid, nullptr,
       "after a record's checksum"},
      {"TwoRecordsOnOneLine", id60 + hexRecord(0x1000, 0, {1}) + " " + eofRecord, loadInvalid, nullptr,
       "after a record's checksum"},
      {"ConflictingOverlap", id60 + hexRecord(0x1000, 0, {1, 2}) + "\n" + hexRecord(0x1001, 0, {3}) + "\n" + eofRecord,
       loadInvalid, nullptr, "different bytes"},
      {"IdenticalOverlap", id60 + hexRecord(0x1000, 0, {1, 2}) + "\n" + hexRecord(0x1001, 0, {2, 3}) + "\n" + eofRecord,
       loadOk,
       [](const std::vector<uint8_t>& s) {
         EXPECT_EQ(s[0], 1);
         EXPECT_EQ(s[1], 2);
         EXPECT_EQ(s[2], 3);
       }},
      {"Empty", "", loadInvalid, nullptr, "no data record"},
      {"EndRecordOnly", eofRecord + "\x1A", loadInvalid, nullptr, "no data record"},
  };
}

class HexTable : public LoaderTest, public ::testing::WithParamInterface<HexCase> {};

TEST_P(HexTable, Loads) {
  const HexCase& c = GetParam();
  // Something loaded before, so that a failure can be seen to keep it.
  std::vector<uint8_t> before = binaryImage(7, driveProduct);
  dir.write("OLD.BIN", before);
  ASSERT_EQ(loadRomFile("OLD.BIN", inquiryProduct()), loadOk);
  imageTypeByte = 0x77;
  imageSizeCode = 0x66;
  Snapshot old{readStore(), romIdBytes(), imageTypeByte, imageSizeCode, imageLength};

  dir.write("CASE.OBJ", c.text);
  ASSERT_EQ(loadRomFile("CASE.OBJ", inquiryProduct()), c.result);
  if (c.result == loadInvalid) {
    ASSERT_NE(loadProblem(), nullptr);
    if (c.why) {
      EXPECT_NE(std::string(loadProblem()).find(c.why), std::string::npos) << loadProblem();
    }
  } else {
    EXPECT_EQ(loadProblem(), nullptr);
  }
  std::vector<uint8_t> store = readStore();
  if (c.result == loadOk) {
    EXPECT_EQ(slice(store, 61440, imageStoreBytes - 61440), slice(old.store, 61440, imageStoreBytes - 61440));
    if (c.check) c.check(store);
  } else {
    EXPECT_EQ(store, old.store);
    EXPECT_EQ(romIdBytes(), old.id);
    EXPECT_EQ(imageTypeByte, old.typeByte);
    EXPECT_EQ(imageSizeCode, old.sizeCode);
    EXPECT_EQ(imageLength, old.length);
  }
}

INSTANTIATE_TEST_SUITE_P(Records, HexTable, ::testing::ValuesIn(hexCases()),
                         [](const ::testing::TestParamInfo<HexCase>& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, HexRomIdComesFromDeviceAddressFFD0) {
  dir.write("ID.OBJ", id56 + eofRecord);
  ASSERT_EQ(loadRomFile("ID.OBJ", inquiryProduct()), loadOk);
  EXPECT_EQ(memcmp(romId.vendor, "TALVERO ", 8), 0);
  EXPECT_EQ(memcmp(romId.product, driveProduct, 16), 0);
  EXPECT_EQ(memcmp(romId.revision, "3.10", 4), 0);
}

TEST_F(LoaderTest, HexRecordsBelow0x1000LeaveTheImageErased) {
  // No identification either: the block reads 0xFF, so a drive reporting
  // 0xFF bytes matches it.
  setDriveProduct("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
  dir.write("LOW.OBJ", hexRecord(0x0000, 0, {1, 2, 3}) + "\n" + hexRecord(0x0FFF, 0, {4}) + "\n" + eofRecord);
  ASSERT_EQ(loadRomFile("LOW.OBJ", inquiryProduct()), loadOk);
  EXPECT_EQ(imageSizeCode, 0xFF);
  EXPECT_EQ(imageLength, 61440u);
  std::vector<uint8_t> store = readStore();
  EXPECT_TRUE(std::all_of(store.begin(), store.begin() + 61440, [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(LoaderTest, HexOfAnotherModelClearsTheStore) {
  dir.write("OLD.BIN", binaryImage(3, driveProduct));
  ASSERT_EQ(loadRomFile("OLD.BIN", inquiryProduct()), loadOk);
  dir.write("OTHER.OBJ", hexRecord(0x1000, 0, {9, 9}) + "\n" + hexIdRecords("DVD-ROM 16X     ", 1, 8) + eofRecord);
  EXPECT_EQ(loadRomFile("OTHER.OBJ", inquiryProduct()), loadDifferentModel);
  EXPECT_EQ(imageLength, 0u);
  std::vector<uint8_t> store = readStore();
  EXPECT_EQ(std::count(store.begin(), store.end(), 0), long(imageStoreBytes));
}

TEST_F(LoaderTest, HexReaderResultsAndChecksumBeforeType) {
  struct Case {
    std::string text;
    int16_t result;
  } cases[] = {
      {"01100000AB43\n", 255},
      {":0110000011DD\n", 1},
      {":020000021000DD\n", 1},  // type 2, but its checksum is wrong
      {hexRecord(0, 2, {0x10, 0x00}) + "\n", 2},
      {id60, 4},
      {id60 + eofRecord, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dir.write("R.OBJ", c.text);
    int16_t file = dosOpen("R.OBJ");
    ASSERT_GE(file, 0);
    EXPECT_EQ(readHexImage(file), c.result);
    dosClose(file);
  }
}

TEST(HexDigits, ValuesOfDigitsAndOtherCharacters) {
  EXPECT_EQ(hexDigitValue('0'), 0);
  EXPECT_EQ(hexDigitValue('1'), 1);
  EXPECT_EQ(hexDigitValue('9'), 9);
  EXPECT_EQ(hexDigitValue('A'), 10);
  EXPECT_EQ(hexDigitValue('f'), 15);
  // '/' and ':' are the neighbours of '0' and '9', '@' and 'G' those of 'A' and 'F', which catches
  // a range check that is off by one. 0xFF is negative where char is signed.
  for (char c : {'G', 'g', ' ', ':', '/', '@', '\0', char(0xFF)}) EXPECT_EQ(hexDigitValue(c), 0) << int(c);
  EXPECT_EQ(hexPairValue('F', 'e'), 0xFE);
  EXPECT_EQ(hexPairValue('x', '7'), 0x07);
}

// ---- Binary images -----------------------------------------------------------

TEST_F(LoaderTest, FullBinaryImageLoads) {
  std::vector<uint8_t> image = binaryImage(11, driveProduct, "4.20");
  dir.write("FULL.BIN", image);
  uint8_t typeBefore = imageTypeByte, sizeBefore = imageSizeCode;
  ASSERT_EQ(loadRomFile("FULL.BIN", inquiryProduct()), loadOk);
  EXPECT_EQ(imageLength, imageStoreBytes);
  EXPECT_EQ(romIdBytes(), slice(image, 524240, 28));
  EXPECT_EQ(readStore(), image);
  EXPECT_EQ(imageTypeByte, typeBefore);
  EXPECT_EQ(imageSizeCode, sizeBefore);
}

TEST_F(LoaderTest, LargerBinaryKeepsTheFirst512KB) {
  std::vector<uint8_t> image = binaryImage(12, driveProduct);
  std::vector<uint8_t> file = image;
  std::vector<uint8_t> tail = randomBytes(70000, 13);
  file.insert(file.end(), tail.begin(), tail.end());
  dir.write("BIG.BIN", file);
  ASSERT_EQ(loadRomFile("BIG.BIN", inquiryProduct()), loadOk);
  EXPECT_EQ(imageLength, imageStoreBytes);
  EXPECT_EQ(readStore(), image);
  EXPECT_EQ(romIdBytes(), slice(image, 524240, 28));
}

// A binary file shorter than the image is invalid, whatever its bytes (not
// a different model: its identification block would be padding), and the
// image loaded before stays as it was.
TEST_F(LoaderTest, ShorterBinaryIsInvalidAndChangesNothing) {
  std::vector<uint8_t> old = binaryImage(21, driveProduct);
  dir.write("OLD.BIN", old);
  ASSERT_EQ(loadRomFile("OLD.BIN", inquiryProduct()), loadOk);
  std::vector<uint8_t> id = romIdBytes();

  struct Case {
    const char* name;
    size_t size;
  } cases[] = {
      {"EMPTY.BIN", 0}, {"PAGE.BIN", 4096}, {"SHORT.BIN", 100001}, {"ALMOST.BIN", 524250}, {"ONEBYTE.BIN", 524287}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = old;
    file.resize(c.size);  // even the right model's bytes, cut short
    dir.write(c.name, file);
    EXPECT_EQ(loadRomFile(c.name, inquiryProduct()), loadInvalid);
    EXPECT_EQ(imageLength, imageStoreBytes);
    EXPECT_EQ(romIdBytes(), id);
    EXPECT_TRUE(readStore() == old);
  }
}

// Sparse: 3 GB on the disk costs nothing. Its size is past any file
// position, and the reason must not call it short.
TEST_F(LoaderTest, BinaryOverTwoGigabytesIsRefusedAsTooLarge) {
  std::string path = dir.write("HUGE.BIN", binaryImage(22, driveProduct));
  std::filesystem::resize_file(path, 3ull << 30);
  EXPECT_EQ(loadRomFile("HUGE.BIN", inquiryProduct()), loadInvalid);
  ASSERT_NE(loadProblem(), nullptr);
  EXPECT_STREQ(loadProblem(), "over 2 GB, far larger than a 524288-byte image");
  EXPECT_EQ(imageLength, 0u);
}

TEST_F(LoaderTest, BinaryOfAnotherModelClearsTheStore) {
  dir.write("OTHER.BIN", binaryImage(41, "DVD-ROM 16X     "));
  EXPECT_EQ(loadRomFile("OTHER.BIN", inquiryProduct()), loadDifferentModel);
  EXPECT_EQ(imageLength, 0u);
  std::vector<uint8_t> store = readStore();
  EXPECT_EQ(std::count(store.begin(), store.end(), 0), long(imageStoreBytes));
  EXPECT_TRUE(
      std::all_of(farBytes(transferPage), farBytes(transferPage) + storePageBytes, [](uint8_t b) { return b == 0; }));
}

TEST_F(LoaderTest, CannotOpenChangesNothing) {
  std::vector<uint8_t> image = binaryImage(51, driveProduct);
  dir.write("OLD.BIN", image);
  ASSERT_EQ(loadRomFile("OLD.BIN", inquiryProduct()), loadOk);
  std::vector<uint8_t> id = romIdBytes();
  dir.mkdir("FOLDER.BIN");
  dir.mkdir("FOLDER.OBJ");
  for (const char* name : {"MISSING.BIN", "MISSING.OBJ", "FOLDER.BIN", "FOLDER.OBJ", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(loadRomFile(name, inquiryProduct()), loadCannotOpen);
    EXPECT_EQ(imageLength, imageStoreBytes);
    EXPECT_EQ(romIdBytes(), id);
  }
  EXPECT_EQ(readStore(), image);
}

// The form follows the name's ending in any case; the name finds the file
// without regard to case as DOS does.
TEST_F(LoaderTest, ObjInAnyCaseMeansHexRecords) {
  std::string text = hexRecord(0x1000, 0, {0x99}) + "\n" + id60 + eofRecord;
  dir.write("rom.obj", text);
  dir.write("ROM", text);
  dir.write("OBJ", text);
  dir.write("ROMOBJ", text);
  dir.write("ROM.BIN", text);
  for (const char* name : {"ROM.OBJ", "rom.obj", "Rom.Obj"}) {
    SCOPED_TRACE(name);
    imageLength = 0;
    ASSERT_EQ(loadRomFile(name, inquiryProduct()), loadOk);
    EXPECT_EQ(imageLength, 61440u);
  }

  // The same text read as a binary image: far shorter than one, so invalid,
  // and the hex image stays loaded.
  std::vector<uint8_t> store = readStore();
  for (const char* name : {"ROM", "OBJ", "ROMOBJ", "ROM.BIN"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(loadRomFile(name, inquiryProduct()), loadInvalid);
    EXPECT_EQ(imageLength, 61440u);
    EXPECT_TRUE(readStore() == store);
  }
}

// ---- The file as it stands (the host's look after the last read) --------------

std::string sha256Text(const std::vector<uint8_t>& bytes) {
  Sha256 sha;
  sha.add(bytes.data(), bytes.size());
  return sha.hexDigest();
}

// The file changes after the load has read it and before its last look: the
// flash holds the old image, the new one, or nothing, never a mixture.
TEST_F(LoaderTest, AFileThatChangedWhileItWasReadIsRefused) {
  std::vector<uint8_t> a = binaryImage(61, driveProduct, "1.00"), b = binaryImage(62, driveProduct, "2.00");
  // Same size, and often within one tick of the file system's clock: the
  // bytes tell even then.
  std::string hexA = hexRecord(0x1000, 0, {1}) + "\n" + id60 + eofRecord;
  std::string hexB = hexRecord(0x1000, 0, {2}) + "\n" + id60 + eofRecord;
  struct Case {
    const char* name;
    std::string first, then;
    bool renamed;  // a new file put in its place (the open one's change time moves)
  } cases[] = {
      {"ROM.BIN", std::string(a.begin(), a.end()), std::string(b.begin(), b.end()), false},
      {"ROM.BIN", std::string(a.begin(), a.end()), std::string(a.begin(), a.begin() + 300000), false},
      {"ROM.OBJ", hexA, hexB, false},
      {"ROM.BIN", std::string(a.begin(), a.end()), std::string(b.begin(), b.end()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.renamed ? " renamed" : " rewritten"));
    std::vector<uint8_t> old = binaryImage(60, driveProduct);
    dir.write("OLD.BIN", old);
    ASSERT_EQ(loadRomFile("OLD.BIN", inquiryProduct()), loadOk);
    std::string path = dir.write(c.name, c.first);
    platform_detail::beforeReadCheck = [&] {
      if (!c.renamed) {
        dir.write(c.name, c.then);
        return;
      }
      std::string next = dir.write("NEXT", c.then);
      ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    };
    EXPECT_EQ(loadRomFile(c.name, inquiryProduct()), loadInvalid);
    platform_detail::beforeReadCheck = nullptr;
    std::vector<uint8_t> store = readStore();
    EXPECT_STREQ(loadProblem(), "changed while it was read");
    if (c.name[4] == 'O') {
      // A HEX file is checked before the store changes: the old image stays.
      EXPECT_TRUE(store == old);
      EXPECT_EQ(imageLength, imageStoreBytes);
    } else {
      // The binary pages are in the store by then: no image at all.
      EXPECT_EQ(imageLength, 0u);
      EXPECT_EQ(std::count(store.begin(), store.end(), 0), long(imageStoreBytes));
    }
  }
}

// NAME.sha256 beside NAME, as sha256sum writes it: the file as read must
// have that SHA-256. Without one nothing changes.
TEST_F(LoaderTest, AChecksumFileBesideTheRomFileMustMatchIt) {
  std::vector<uint8_t> image = binaryImage(71, driveProduct);
  std::string digest = sha256Text(image);
  std::string upper = digest;
  for (char& c : upper) c = char(std::toupper(uint8_t(c)));
  std::string wrong = digest;
  wrong[10] = wrong[10] == '0' ? '1' : '0';
  struct Case {
    const char* sumName;  // nullptr: none
    std::string text;
    const char* why;  // nullptr: loads
  } cases[] = {
      {nullptr, "", nullptr},
      {"ROM.BIN.sha256", digest + "  ROM.BIN\n", nullptr},
      {"rom.bin.sha256", digest + " *rom.bin\r\n", nullptr},  // binary mode, another case, CR LF
      {"ROM.BIN.sha256", upper + "\tfirmware/ROM.BIN", nullptr},
      {"ROM.BIN.sha256", wrong + "  ROM.BIN\n", "SHA-256 differs from ROM.BIN.sha256"},
      {"ROM.BIN.sha256", "", "ROM.BIN.sha256 is not sha256sum's line or certutil's output for this file"},
      {"ROM.BIN.sha256", digest + "\n", "is not sha256sum's line"},
      {"ROM.BIN.sha256", digest.substr(1) + "  ROM.BIN\n", "is not sha256sum's line"},
      {"ROM.BIN.sha256", digest + "  OTHER.BIN\n", "is not sha256sum's line"},
      {"ROM.BIN.sha256", digest + "  ROM.BIN\n" + digest + "  ROM.BIN\n", "is not sha256sum's line"},
      {"ROM.BIN.sha256", "SHA256 (ROM.BIN) = " + digest + "\n", "is not sha256sum's line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sumName ? c.text : "no checksum file");
    TempDir folder;
    pc.machine.dosDirectory = folder.str();
    folder.write("ROM.BIN", image);
    if (c.sumName) folder.write(c.sumName, c.text);
    imageLength = 0;
    if (!c.why) {
      EXPECT_EQ(loadRomFile("ROM.BIN", inquiryProduct()), loadOk) << loadProblem();
      EXPECT_EQ(imageLength, imageStoreBytes);
      EXPECT_EQ(platform_detail::lastReadFile.sha256, digest);
    } else {
      EXPECT_EQ(loadRomFile("ROM.BIN", inquiryProduct()), loadInvalid);
      ASSERT_NE(loadProblem(), nullptr);
      EXPECT_NE(std::string(loadProblem()).find(c.why), std::string::npos) << loadProblem();
      EXPECT_EQ(imageLength, 0u);
      EXPECT_EQ(platform_detail::lastReadFile.sha256, "");
    }
  }
}

// A NAME.sha256 that is there but is no file was meant as a checksum all the
// same: the load says it cannot be read and refuses the file.
TEST_F(LoaderTest, AChecksumNameThatIsNoFileRefusesTheRomFile) {
  std::vector<uint8_t> image = binaryImage(72, driveProduct);
  const std::function<void(const std::string&)> makes[] = {
      [](const std::string& p) { ASSERT_TRUE(std::filesystem::create_directory(p)); },
      [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
      [](const std::string& p) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); },
      [](const std::string& p) { ASSERT_EQ(symlink("nowhere", p.c_str()), 0); },
      [](const std::string& p) { ASSERT_EQ(symlink(p.c_str(), p.c_str()), 0); },
  };
  const char* kinds[] = {"folder", "FIFO", "device", "dangling link", "loop"};
  for (size_t k = 0; k < std::size(makes); ++k) {
    SCOPED_TRACE(kinds[k]);
    TempDir folder;
    pc.machine.dosDirectory = folder.str();
    folder.write("ROM.BIN", image);
    makes[k](folder.str() + "/rom.bin.sha256");
    imageLength = 0;
    EXPECT_EQ(loadRomFile("ROM.BIN", inquiryProduct()), loadInvalid);
    ASSERT_NE(loadProblem(), nullptr);
    EXPECT_STREQ(loadProblem(), "rom.bin.sha256 cannot be read: it is not a regular file");
    EXPECT_EQ(imageLength, 0u);
  }
}

// ---- Files made by objcopy ----------------------------------------------------

class ObjcopyTest : public LoaderTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, and gtest then leaves out the test body, so the
    // fixture is not needed.
    if (std::system("objcopy --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "objcopy (binutils) is not installed";
    LoaderTest::SetUp();
  }

  // Converts bytes to Intel HEX with objcopy's arguments; returns the text.
  std::string convert(const std::vector<uint8_t>& bytes, const std::string& arguments) {
    std::string in = dir.write("objcopy-in.bin", bytes);
    // The extension must be upper case, or loadRomFile would read the result as a binary image.
    std::string out = (dir.path() / "CONV.OBJ").string();
    std::string command = "objcopy -I binary -O ihex " + arguments + " '" + in + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::filesystem::remove(in);
    return out;
  }

  // A device image for 0x1000..0xFFFF with its identification area.
  static std::vector<uint8_t> deviceImage(unsigned seed, uint8_t sizeCode) {
    std::vector<uint8_t> image = randomBytes(61440, seed);
    // Only the product is set. Vendor and revision stay random and the image still loads, so the
    // model check rests on the product.
    memcpy(image.data() + 0xFFD0 - 0x1000 + 8, driveProduct, 16);
    image[0xFFED - 0x1000] = sizeCode;
    return image;
  }
};

TEST_F(ObjcopyTest, RandomImagesAtDevice0x1000LoadToTheSameBytes) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    for (uint8_t sizeCode : {uint8_t(8), uint8_t(0x0F)}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " size code " << int(sizeCode));
      std::vector<uint8_t> image = deviceImage(seed, sizeCode);
      convert(image, "--change-section-address .data+0x1000");
      ASSERT_EQ(loadRomFile("CONV.OBJ", inquiryProduct()), loadOk);
      std::vector<uint8_t> store = readStore();
      if (sizeCode == 8) {
        EXPECT_EQ(imageLength, 57344u);
        EXPECT_EQ(slice(store, 0, 57344), slice(image, 4096, 57344));
      } else {
        EXPECT_EQ(imageLength, 61440u);
        EXPECT_EQ(slice(store, 0, 61440), image);
      }
      EXPECT_EQ(romIdBytes(), slice(image, 0xFFD0 - 0x1000, 28));
    }
  }
}

TEST_F(ObjcopyTest, Random64KDeviceFromAddressZero) {
  std::vector<uint8_t> device = randomBytes(65536, 99);
  memcpy(device.data() + 0xFFD8, driveProduct, 16);
  device[0xFFED] = 0x10;
  convert(device, "");
  ASSERT_EQ(loadRomFile("CONV.OBJ", inquiryProduct()), loadOk);
  EXPECT_EQ(imageLength, 61440u);
  EXPECT_EQ(slice(readStore(), 0, 61440), slice(device, 0x1000, 61440));
}

TEST_F(ObjcopyTest, ChangeAddressesAddsAStartRecordThatIsRejected) {
  // --change-addresses also moves the start address, which objcopy writes as
  // a type 03 record; record types other than 0 and 1 are not accepted.
  convert(deviceImage(5, 9), "--change-addresses 0x1000");
  EXPECT_EQ(loadRomFile("CONV.OBJ", inquiryProduct()), loadInvalid);
  EXPECT_EQ(imageLength, 0u);
}

}  // namespace
