// ROM file loader: binary images and Intel HEX records (".OBJ").
#pragma once
#include <cstdint>
#include "platform/pc.h"

struct RomIdBlock {
  uint8_t vendor[8];
  uint8_t product[16];
  uint8_t revision[4];
};
static_assert(sizeof(RomIdBlock) == 28, "identification block is 28 bytes");

constexpr uint32_t hexImageBufferBytes = 64512;

extern char romFileName[80];
extern RomIdBlock romId;
constexpr int romRevisionTextBytes = sizeof(RomIdBlock::revision) + 1;
// romId's revision as a string (it is not terminated in the block).
void romRevisionText(char (&text)[romRevisionTextBytes]);
extern uint8_t imageTypeByte;
extern uint8_t imageSizeCode;
// Assembly area of the hexadecimal form (far heap); 0 until start-up hands it over.
extern FarPtr hexImageBuffer;
void setHexImageBuffer(FarPtr buffer);

enum LoadResult : int16_t { loadCannotOpen = 0, loadOk = 1, loadInvalid = 2, loadDifferentModel = 3 };

// A valid image whose identification block names another product than
// driveProduct (the drive's 16 INQUIRY product bytes) empties the store.
int16_t loadRomFile(const char* name, const uint8_t* driveProduct);
// True when the image's identification block names driveProduct.
bool romMatchesDrive(const uint8_t* driveProduct);
// Why the last loadRomFile returned loadInvalid ("no end-of-file record, the
// file is cut short"); nullptr after any other result.
const char* loadProblem();
int16_t readBinaryImage(int16_t file);
int16_t readHexImage(int16_t file);
// 0..15 for a hex digit of either case; anything else counts as 0.
uint8_t hexDigitValue(char c);
uint8_t hexPairValue(char high, char low);

void resetLoaderState();
