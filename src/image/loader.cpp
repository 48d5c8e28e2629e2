// ROM file loader: a raw 512 KB binary image, or Intel HEX records (".OBJ")
// describing a 64 KB device of which 0x1000..0xFFFF is the image.
#include "image/loader.h"

#include <cstring>

#include "image/store.h"

char romFileName[80] = "*.*";
RomIdBlock romId = {};
uint8_t imageTypeByte = 1;
uint8_t imageSizeCode = 8;
FarPtr hexImageBuffer = 0;

namespace {

// Device address space of the hexadecimal form.
constexpr uint32_t hexImageBase = 0x1000;
constexpr uint32_t hexImageBytes = 61440;       // 0x1000..0xFFFF
constexpr uint32_t hexShortImageBytes = 57344;  // 0x2000..0xFFFF
constexpr uint32_t hexShortImageSkip = 0x2000 - hexImageBase;
constexpr uint32_t hexRomIdAddress = 0xFFD0;
constexpr uint32_t hexTypeByteAddress = 0xFFEC;
constexpr uint32_t hexSizeCodeAddress = 0xFFED;
constexpr uint8_t shortLayoutSizeCode = 8;

// Identification block within the last page of a binary image.
constexpr uint32_t binaryRomIdPageOffset = 0x7FD0;

constexpr uint8_t recordData = 0;
constexpr uint8_t recordEndOfFile = 1;

// Reader results (0 is success).
constexpr int16_t hexNoColon = 255;
constexpr int16_t hexBadChecksum = 1;
constexpr int16_t hexBadRecord = 2;
constexpr int16_t binaryTooShort = 3;
constexpr int16_t hexCutShort = 4;
constexpr int16_t hexConflict = 5;
constexpr int16_t hexNoData = 6;
constexpr int16_t hexAfterMark = 7;
constexpr int16_t hexTrailing = 8;
constexpr int16_t fileNotAsRead = 9;
constexpr int16_t hexNotDigit = 10;
constexpr int16_t hexDataAfterEnd = 11;
constexpr int16_t binaryTooLarge = 12;

// What DOS editors write at the end of a text file.
constexpr char dosEndOfFileMark = 0x1A;

// A record token has at most 79 characters.
constexpr int32_t tokenCapacity = 80;
// ':' + count, address (2), type and checksum as character pairs.
constexpr int32_t recordOverheadChars = 11;

// Why the last load was refused: a reader result, or the host's own text.
int16_t lastFailure;
const char* hostProblem;

// Any case: "rom.obj" typed on a command line is the same file form as ROM.OBJ.
bool nameIsHex(const char* name) {
  size_t length = strlen(name);
  if (length < 4 || name[length - 4] != '.') return false;
  for (int i = 0; i < 3; ++i)
    if ((name[length - 3 + i] & ~0x20) != "OBJ"[i]) return false;
  return true;
}

// The host's last look at the file just read; false (the reason kept) when
// what was read is not the file as it stands.
bool fileReadAsItIs(int16_t file) {
  hostProblem = confirmFileRead(file);
  return hostProblem == nullptr;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// One bit per device address: which bytes a record has given already.
bool addressGiven(uint16_t device) { return farPeek(transferPage, device >> 3) & (1 << (device & 7)); }
void markAddressGiven(uint16_t device) {
  farPoke(transferPage, device >> 3, static_cast<uint8_t>(farPeek(transferPage, device >> 3) | 1 << (device & 7)));
}

// Fills the page from the file; what the file does not supply (end of file
// or a read error) reads as zero, so nothing of an earlier page survives.
void readPage(int16_t file, bool& atEnd) {
  uint32_t filled = 0;
  while (!atEnd && filled < storePageBytes) {
    int32_t got = dosRead(file, farAt(transferPage, filled), storePageBytes - filled);
    if (got <= 0) {
      atEnd = true;
      break;
    }
    filled += static_cast<uint32_t>(got);
  }
  farFill(transferPage, filled, 0, storePageBytes - filled);
}

}  // namespace

void setHexImageBuffer(FarPtr buffer) { hexImageBuffer = buffer; }

uint8_t hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

uint8_t hexPairValue(char high, char low) {
  return static_cast<uint8_t>(hexDigitValue(high) * 16 + hexDigitValue(low));
}

bool romMatchesDrive(const uint8_t* driveProduct) {
  return memcmp(romId.product, driveProduct, sizeof romId.product) == 0;
}

void romRevisionText(char (&text)[romRevisionTextBytes]) {
  memcpy(text, romId.revision, sizeof romId.revision);
  text[sizeof romId.revision] = '\0';
}

const char* loadProblem() {
  switch (lastFailure) {
    case 0:
      return nullptr;
    case hexNoColon:
      return "a record does not start with ':'";
    case hexBadChecksum:
      return "a record's checksum is wrong";
    case hexBadRecord:
      return "a record is cut short, too long or of an unknown type";
    case binaryTooShort:
      return "shorter than a 524288-byte image";
    case binaryTooLarge:
      return "over 2 GB, far larger than a 524288-byte image";
    case hexCutShort:
      return "no end-of-file record, the file is cut short";
    case hexConflict:
      return "two records give one address different bytes";
    case hexNoData:
      return "no data record";
    case hexAfterMark:
      return "records after the end-of-file mark (Ctrl-Z)";
    case hexTrailing:
      return "characters after a record's checksum";
    case hexNotDigit:
      return "a record has a character that is not a hexadecimal digit";
    case hexDataAfterEnd:
      return "data records after the end-of-file record";
    default:
      return hostProblem;
  }
}

int16_t loadRomFile(const char* name, const uint8_t* driveProduct) {
  lastFailure = 0;
  int16_t file = dosOpen(name);
  if (file < 0) return loadCannotOpen;
  int16_t failed = nameIsHex(name) ? readHexImage(file) : readBinaryImage(file);
  dosClose(file);
  lastFailure = failed;
  if (failed != 0) return loadInvalid;
  if (!romMatchesDrive(driveProduct)) {
    imageLength = 0;
    clearImageStore();
    return loadDifferentModel;
  }
  loadedImage.length = imageLength;
  return loadOk;
}

int16_t readBinaryImage(int16_t file) {
  int32_t size = dosSeek(file, 0, dosSeekEnd);
  // A shorter file is no image of any model: its identification block would
  // be padding. Refused before the store changes. A size no file position
  // reaches is no image either.
  if (size < 0) return binaryTooLarge;
  if (static_cast<uint32_t>(size) < imageStoreBytes) return binaryTooShort;
  imageLength = imageStoreBytes;
  bool atEnd = dosSeek(file, 0, dosSeekSet) != 0;
  for (int page = 0; page < storePageCount; ++page) {
    readPage(file, atEnd);
    moveToStore(transferPage, static_cast<uint32_t>(page) << 15, storePageBytes);
  }
  // The pages are in the store already: a file that changed meanwhile leaves
  // no image at all rather than a mixture.
  if (!fileReadAsItIs(file)) {
    imageLength = 0;
    clearImageStore();
    return fileNotAsRead;
  }
  farRead(&romId, transferPage, binaryRomIdPageOffset, sizeof romId);
  return 0;
}

int16_t readHexImage(int16_t file) {
  if (hexImageBuffer == 0 || transferPage == 0) return hexBadRecord;
  // The buffer and the page are scratch: nothing else changes until the
  // whole file is valid.
  farFill(hexImageBuffer, 0, 0xFF, hexImageBytes);
  farFill(transferPage, 0, 0, 0x10000 / 8);
  char token[tokenCapacity];
  bool sawData = false;
  bool endedLast = false;
  bool sawEnd = false;
  bool sawMark = false;
  bool firstRecord = true;
  for (;;) {
    bool afterLineEnd = false;
    int32_t length = dosReadToken(file, token, tokenCapacity, &afterLineEnd);
    if (length < 0) break;
    if (length >= tokenCapacity) return hexBadRecord;
    if (sawMark) return hexAfterMark;
    if (token[length - 1] == dosEndOfFileMark) {
      sawMark = true;
      if (--length == 0) continue;
    }
    if (token[0] != ':') return hexNoColon;
    if (length < 3) return hexBadRecord;
    // Every digit position holds a digit: a stray character would read as 0
    // and only the checksum could catch it.
    if (!isHexDigit(token[1]) || !isHexDigit(token[2])) return hexNotDigit;
    uint8_t count = hexPairValue(token[1], token[2]);
    int32_t recordChars = recordOverheadChars + 2 * static_cast<int32_t>(count);
    for (int32_t i = 3; i < length && i < recordChars; ++i)
      if (!isHexDigit(token[i])) return hexNotDigit;
    if (length < recordChars) return hexBadRecord;

    // Byte i of the record sits at characters 2i-1 and 2i.
    auto recordByte = [&token](int i) { return hexPairValue(token[2 * i - 1], token[2 * i]); };
    uint8_t sum = 0;
    for (int i = 1; i <= count + 5; ++i) sum = static_cast<uint8_t>(sum + recordByte(i));
    if (sum != 0) return hexBadChecksum;
    // A record is a line of its own: a second one after blanks is trailing too.
    if (length > recordChars || !(afterLineEnd || firstRecord)) return hexTrailing;
    firstRecord = false;

    uint16_t address = static_cast<uint16_t>(recordByte(2) << 8 | recordByte(3));
    uint8_t type = recordByte(4);
    endedLast = type == recordEndOfFile;
    sawEnd = sawEnd || endedLast;
    if (type == recordData) {
      // The end-of-file record ends the image: data behind it is a damaged
      // or joined file, even when another end-of-file record follows.
      if (sawEnd) return hexDataAfterEnd;
      sawData = true;
      for (int k = 0; k < count; ++k) {
        uint16_t device = static_cast<uint16_t>(address + k);
        uint8_t value = recordByte(5 + k);
        if (device < hexImageBase) continue;
        // The same byte twice is harmless; another one means a damaged file.
        if (addressGiven(device) && farPeek(hexImageBuffer, device - hexImageBase) != value) return hexConflict;
        markAddressGiven(device);
        farPoke(hexImageBuffer, device - hexImageBase, value);
      }
    } else if (!endedLast) {
      return hexBadRecord;
    }
  }
  if (!sawData) return hexNoData;
  if (!endedLast) return hexCutShort;
  if (!fileReadAsItIs(file)) return fileNotAsRead;

  farRead(&romId, hexImageBuffer, hexRomIdAddress - hexImageBase, sizeof romId);
  imageTypeByte = farPeek(hexImageBuffer, hexTypeByteAddress - hexImageBase);
  imageSizeCode = farPeek(hexImageBuffer, hexSizeCodeAddress - hexImageBase);
  if (imageSizeCode == shortLayoutSizeCode) {
    farMove(hexImageBuffer, farAt(hexImageBuffer, hexShortImageSkip), hexShortImageBytes);
    imageLength = hexShortImageBytes;
  } else {
    imageLength = hexImageBytes;
  }
  moveToStore(hexImageBuffer, 0, hexImageBytes);
  return 0;
}

void resetLoaderState() {
  memset(romFileName, 0, sizeof romFileName);
  strcpy(romFileName, "*.*");
  romId = RomIdBlock{};
  imageTypeByte = 1;
  imageSizeCode = 8;
  hexImageBuffer = 0;
  lastFailure = 0;
  hostProblem = nullptr;
}
