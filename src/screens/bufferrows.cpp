// Rows of the data buffer window, shared by the main screen and the viewer.
#include "screens/bufferrows.h"

#include "image/store.h"
#include "platform/pc.h"

namespace {

constexpr int16_t bytesPerRow = 16;
constexpr int16_t hexColumn = 8;
constexpr int16_t charColumn = 56;
// The rows travel through transferPage, so they must fit in it.
constexpr int16_t maxRows = static_cast<int16_t>(storePageBytes / bytesPerRow);

}  // namespace

void drawBufferRows(int16_t column, int16_t row, int32_t firstRow, int16_t rowCount) {
  if (rowCount <= 0 || transferPage == 0) return;
  // Rows beyond one transfer page are left undrawn, so a caller that wants more must call again
  // with a later firstRow.
  if (rowCount > maxRows) rowCount = maxRows;
  // Row numbers become byte offsets in the store: firstRow 2 starts reading at byte 32.
  moveFromStore(static_cast<uint32_t>(firstRow) * bytesPerRow, transferPage,
                static_cast<uint32_t>(rowCount) * bytesPerRow);
  for (int16_t i = 0; i < rowCount; ++i) {
    uint8_t bytes[bytesPerRow];
    farRead(bytes, transferPage, static_cast<uint32_t>(i) * bytesPerRow, bytesPerRow);
    int y = row + i;
    conGotoXY(column, y);
    conPrintf("(%05lX)", static_cast<unsigned long>(static_cast<uint32_t>(firstRow + i) * bytesPerRow));
    for (int j = 0; j < bytesPerRow; ++j) {
      // A byte takes three columns in the hex part and one in the character part: with column 1,
      // byte 15 has its digits at 54 and its character at 72.
      conGotoXY(column + 3 * j + hexColumn, y);
      conPrintf("%02X", bytes[j]);
      conGotoXY(column + j + charColumn, y);
      // Control codes become dots because the console would act on some of them, such as the bell,
      // instead of showing them.
      conPutChar(bytes[j] >= 0x20 ? bytes[j] : '.');
    }
  }
}

void drawTotalBytesLine() {
  conGotoXY(2, 1);
  conPrintf("Total Bytes : %5ld(%05lXh) Bytes", static_cast<long>(imageLength),
            static_cast<unsigned long>(imageLength));
}
