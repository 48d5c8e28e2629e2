/*
 * Exercises the 512 KB image store in extended memory, then the screen routines that show its
 * contents. A test fills the store with writeStore or loadRomFile, runs one operation, and
 * compares the store read back, the text screen, or moveBlock. That global still describes the
 * operation's last transfer, and reading back with readStore does not disturb it. Tests of a
 * different driver setup change pc.machine first, then call pc.install and resetStoreState before
 * xmsDetect.
 */
#include <algorithm>

#include "imagefixture.h"
#include "screens/bufferrows.h"

namespace {

using StoreTest = ImageTest;

TEST_F(StoreTest, ClearZeroesEveryStoreByteAndTheTransferPage) {
  writeStore(randomBytes(imageStoreBytes, 1));
  memset(farBytes(transferPage), 0xA5, storePageBytes);
  clearImageStore();
  std::vector<uint8_t> store = readStore();
  EXPECT_EQ(std::count(store.begin(), store.end(), 0), long(imageStoreBytes));
  EXPECT_TRUE(
      std::all_of(farBytes(transferPage), farBytes(transferPage) + storePageBytes, [](uint8_t b) { return b == 0; }));
  // The last move was page 15, from the page's far address.
  EXPECT_EQ(+moveBlock.length, storePageBytes);
  // Handle 0 means conventional memory in an XMS move, and the offset field then holds a
  // segment:offset far pointer.
  EXPECT_EQ(+moveBlock.sourceHandle, 0);
  EXPECT_EQ(+moveBlock.sourceOffset, transferPage);
  EXPECT_EQ(+moveBlock.destinationHandle, xmsHandle);
  EXPECT_EQ(+moveBlock.destinationOffset, 15u * storePageBytes);
}

TEST_F(StoreTest, PageBoundariesLandWhereTheyBelong) {
  // Pages go out whole; a byte at either side of each boundary must arrive intact.
  std::vector<uint8_t> image = randomBytes(imageStoreBytes, 2);
  std::string path = dir.write("BOUND.BIN", image);
  // The identification block starts at 524240 and its product field 8 bytes later. Reporting the
  // image's own random bytes there makes the models match; a mismatch would clear the store.
  setDriveProduct(reinterpret_cast<const char*>(image.data() + 524248));
  ASSERT_EQ(loadRomFile("BOUND.BIN", inquiryProduct()), loadOk);
  std::vector<uint8_t> store = readStore();
  for (uint32_t at : {0u, 32767u, 32768u, 65535u, 65536u, 491519u, 491520u, 524287u})
    EXPECT_EQ(store[at], image[at]) << "offset " << at;
  EXPECT_EQ(store, image);
}

TEST_F(StoreTest, MovesAreEvenAndUseFarPointersForConventionalMemory) {
  dir.write("A.OBJ", hexIdRecords(driveProduct, 1, 8) + ":00000001FF\n");
  ASSERT_EQ(loadRomFile("A.OBJ", inquiryProduct()), loadOk);
  // The whole 61440-byte buffer is moved even though size code 8 makes the image only 57344 bytes
  // long.
  EXPECT_EQ(+moveBlock.length, 61440u);
  EXPECT_EQ(+moveBlock.sourceHandle, 0);
  EXPECT_EQ(+moveBlock.sourceOffset, hexImageBuffer);
  EXPECT_EQ(+moveBlock.destinationOffset, 0u);

  drawBufferRows(1, 2, 5, 7);
  // Seven rows of 16 bytes make 112, and first row 5 starts at store offset 5 * 16 = 80.
  EXPECT_EQ(+moveBlock.length, 112u);
  EXPECT_EQ(+moveBlock.sourceHandle, xmsHandle);
  EXPECT_EQ(+moveBlock.sourceOffset, 80u);
  EXPECT_EQ(+moveBlock.destinationHandle, 0);
  EXPECT_EQ(+moveBlock.destinationOffset, transferPage);
}

TEST_F(StoreTest, DetectionFailsWithoutADriver) {
  pc.machine.xms.installed = false;
  pc.install();
  resetStoreState();
  EXPECT_EQ(xmsDetect(), 0);
  EXPECT_EQ(xmsEntry, 0u);
}

TEST_F(StoreTest, AllocationRefusedWhenExtendedMemoryIsShort) {
  pc.machine.xms.freeKB = 256;
  pc.install();
  resetStoreState();
  ASSERT_EQ(xmsDetect(), 1);
  // Starts nonzero so that the 0 expected below must come from the refused call.
  int16_t granted = 1;
  xmsAllocate(512, granted);
  EXPECT_EQ(granted, 0);
}

TEST_F(StoreTest, FreeGivesTheBlockBack) {
  EXPECT_EQ(xmsFree(xmsHandle), 1);
  EXPECT_EQ(xmsFree(xmsHandle), 0);  // already given back
}

// ---- Rows of the data buffer window ----------------------------------------

TEST_F(StoreTest, BufferRowsCellLayout) {
  std::vector<uint8_t> image(256);
  for (int i = 0; i < 256; ++i) image[i] = uint8_t(i);
  writeStore(image);
  // Leftover page contents would show up as EE in the rows.
  memset(farBytes(transferPage), 0xEE, storePageBytes);

  const int left = 3, top = 4;
  conSelectWindow(left, top, 78, 20);
  conSetAttr(0x19);
  drawBufferRows(2, 2, 1, 3);  // store rows 1..3 at window rows 2..4, from column 2

  // Offset, a blank, 16 hex bytes, a blank, 16 characters (below 0x20 a dot).
  const char* const rows[] = {
      "(00010) 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ................",
      "(00020) 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F  !\"#$%&'()*+,-./",
      "(00030) 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 0123456789:;<=>?",
  };
  // Window coordinates count from 1, so window column 2 is screen column 3 + 2 - 1 = 4.
  const int x0 = left + 2 - 1;
  for (int i = 0; i < 3; ++i) {
    int y = top + 2 + i - 1;
    EXPECT_EQ(screenText(x0, y, 72), rows[i]) << screenDump();
    for (int x = x0; x < x0 + 72; ++x) {
      // Blank separators sit at columns 7 and 55 and after each hex pair; their attribute is left
      // unchecked.
      bool written = x < x0 + 7 || (x >= x0 + 8 && x < x0 + 55 && (x - x0 - 8) % 3 != 2) || x >= x0 + 56;
      if (written) {
        EXPECT_EQ(screenAttr(x, y), 0x19) << "column " << x;
      }
    }
  }
  // Rows beyond rowCount are not touched.
  EXPECT_EQ(screenText(left + 1, top + 5, 7), "       ");
}

TEST_F(StoreTest, BufferRowsFarIntoTheStore) {
  std::vector<uint8_t> image(imageStoreBytes, 0);
  image[imageStoreBytes - 1] = 'Z';
  writeStore(image);
  conSetAttr(0x07);
  // The last row is 524288 / 16 - 1 = 32767, at offset 7FFF0.
  drawBufferRows(1, 1, imageStoreBytes / 16 - 1, 1);
  EXPECT_EQ(screenText(1, 1, 7), "(7FFF0)");
  EXPECT_EQ(screenText(1 + 3 * 15 + 8, 1, 2), "5A");
  EXPECT_EQ(screenChar(1 + 15 + 56, 1), 'Z');
  EXPECT_EQ(screenChar(1 + 56, 1), '.');
}

TEST_F(StoreTest, TotalBytesLine) {
  struct Case {
    uint32_t length;
    const char* text;
  } cases[] = {
      {0, "Total Bytes :     0(00000h) Bytes"},
      {57344, "Total Bytes : 57344(0E000h) Bytes"},
      {524288, "Total Bytes : 524288(80000h) Bytes"},
  };
  // The text starts one column inside the window, at screen column 6, so column 5 must stay blank.
  conSelectWindow(5, 3, 75, 10);
  for (const Case& c : cases) {
    conClear();
    imageLength = c.length;
    conSetAttr(0x1E);
    drawTotalBytesLine();
    EXPECT_EQ(screenText(6, 3, int(strlen(c.text))), c.text);
    EXPECT_EQ(screenAttr(6, 3), 0x1E);
    EXPECT_EQ(screenChar(5, 3), ' ');
  }
}

}  // namespace
