// Start-up probe of the four IDE positions and its printed report.
#include "drive/discovery.h"

#include <cstdio>
#include <cstring>

#include "buildconfig.h"
#include "drive/atapi.h"
#include "drive/identity.h"
#include "platform/pc.h"

namespace {

constexpr uint8_t attrPlain = 0x07;    // light grey on black
constexpr uint8_t attrVerdict = 0x0F;  // white on black
constexpr uint8_t attrModel = 0x0E;    // yellow on black

constexpr int16_t resetBusySeconds = 30;

DriveEntry positionEntry(int position) { return DriveEntry{idePositionBase(position), idePositionDeviceBit(position)}; }

void resetDevice(uint16_t basePort, uint8_t deviceBit) {
  portOut8(basePort + regDevice, deviceSelectBase | deviceBit);
  portOut8(basePort + regCommand, commandDeviceReset);
}

void printPosition(uint8_t status, uint8_t countHigh, uint8_t countLow, uint16_t basePort, uint8_t deviceBit) {
  conSetAttr(attrPlain);
  conPrintf("[%02X][%02X][%02X] ", status, countHigh, countLow);
  conPrintf("%s", positionName(basePort, deviceBit));
}

void printInquiryText() {
  char text[inquiryTextBytes + 1];
  inquiryText(text);
  conSetAttr(attrModel);
  conPutString(text);
  conPrintf("\n\r");
}

// What the registers of a position say after its reset.
struct Probe {
  uint8_t status, countHigh, countLow;
  bool atapi;
};

Probe probe(const DriveEntry& position) {
  currentBasePort = position.basePort;
  currentDeviceBit = position.deviceBit;
  resetDevice(currentBasePort, currentDeviceBit);
  waitNotBusy(currentBasePort, resetBusySeconds);
  Probe p;
  p.status = portIn8(currentBasePort + regStatus);
  p.countHigh = portIn8(currentBasePort + regByteCountHigh);
  p.countLow = portIn8(currentBasePort + regByteCountLow);
  p.atapi = p.countHigh == atapiSignatureHigh && p.countLow == atapiSignatureLow && (p.status & statusErr) == 0;
  return p;
}

// TEST UNIT READY and INQUIRY (into inquiryData) for the ATAPI device probed.
void identify() {
  runPacketCommand(currentBasePort, currentDeviceBit, testUnitReadyPacket);
  inquireDrive(currentBasePort, currentDeviceBit, inquiryData);
}

// The INQUIRY text of each drive of the maker found, in driveTable's order.
char foundTexts[idePositionCount][inquiryTextBytes + 1];

void probePosition(const DriveEntry& position) {
  Probe p = probe(position);
  printPosition(p.status, p.countHigh, p.countLow, currentBasePort, currentDeviceBit);
  if (!p.atapi) {
    conSetAttr(attrVerdict);
    conPrintf(" NOT  \n\r");
    return;
  }
  // The slot is taken before the vendor is known; another maker's drive leaves
  // it for the next one found to overwrite.
  driveTable[driveCount] = position;
  conSetAttr(attrVerdict);
  conPrintf(" OK : ");
  identify();
  printInquiryText();
  if (!isMakerDrive()) return;
  inquiryText(foundTexts[driveCount]);
  ++driveCount;
}

// "[Primary   Slave ] TALVERO CRW-4816A       1.00 TALVERO DRIVE    /dev/sg1 (sr0, ata1)"
void listPosition(const DriveEntry& position) {
  Probe p = probe(position);
  int makerLength = inquiryVendorBytes;
  while (makerLength > 0 && makerVendorId[makerLength - 1] == ' ') --makerLength;
  const char* maker = reinterpret_cast<const char*>(makerVendorId);
  char text[inquiryTextBytes + 1] = "NO ATAPI DRIVE";
  char verdict[24] = "";
  const char* state = "";  // the last flash's, when it waits or did not take
  if (p.atapi) {
    // A drive that does not answer INQUIRY shows blanks, not the drive before it.
    std::memset(inquiryData, ' ', sizeof inquiryData);
    identify();
    inquiryText(text);
    bool ours = isMakerDrive();
    if (ours) {
      ++driveCount;
      state = noteDriveFound(idePositionOf(position.basePort, position.deviceBit),
                             positionName(position.basePort, position.deviceBit), text);
    }
    std::snprintf(verdict, sizeof verdict, ours ? "%.*s DRIVE" : "NOT %.*s", makerLength, maker);
  }
  char line[200];
  int used = std::snprintf(line, sizeof line, "[%s] %-*s %-16s %s%s%s",
                           positionName(position.basePort, position.deviceBit), inquiryTextBytes, text, verdict,
                           drivePositionRoute(idePositionOf(position.basePort, position.deviceBit)), *state ? "  " : "",
                           state);
  if (used > static_cast<int>(sizeof line) - 1) used = sizeof line - 1;
  while (used > 0 && line[used - 1] == ' ') --used;
  line[used] = '\0';
  dosWriteStdoutLine(line);
}

// One line of JSON, cut (never overrun) when it would not fit.
struct JsonLine {
  char text[768];
  int used = 0;
  void put(const char* literal) {
    int n = std::snprintf(text + used, sizeof text - used, "%s", literal);
    used = n < 0 || used + n >= static_cast<int>(sizeof text) ? static_cast<int>(sizeof text) - 1 : used + n;
  }
  void string(const char* bytes, int length) {
    used += jsonString(text + used, static_cast<int>(sizeof text) - used, bytes, length);
  }
  // A field of inquiryData without its trailing blanks.
  void inquiryField(const char* key, int offset, int bytes) {
    put(key);
    while (bytes > 0 && inquiryData[offset + bytes - 1] == ' ') --bytes;
    string(reinterpret_cast<const char*>(inquiryData + offset), bytes);
  }
};

// {"position": "Primary Master", "route": ..., "atapi": true, "vendor": ...,
//  "product": ..., "revision": ..., "maker": true, "state": null}
void listPositionAsJson(const DriveEntry& position, bool first) {
  Probe p = probe(position);
  bool ours = false;
  const char* state = "";
  if (p.atapi) {
    std::memset(inquiryData, ' ', sizeof inquiryData);
    identify();
    ours = isMakerDrive();
    if (ours) {
      ++driveCount;
      char text[inquiryTextBytes + 1];
      inquiryText(text);
      state = noteDriveFound(idePositionOf(position.basePort, position.deviceBit),
                             positionName(position.basePort, position.deviceBit), text);
    }
  }
  // "Primary   Master" with its blanks run together.
  char name[24];
  int n = 0;
  for (const char* c = positionName(position.basePort, position.deviceBit); *c && n < 23; ++c)
    if (*c != ' ' || (n > 0 && name[n - 1] != ' ')) name[n++] = *c;
  while (n > 0 && name[n - 1] == ' ') --n;
  JsonLine line;
  line.put(first ? "\n  {\"position\": " : ",\n  {\"position\": ");
  line.string(name, n);
  line.put(", \"route\": ");
  const char* route = drivePositionRoute(idePositionOf(position.basePort, position.deviceBit));
  line.string(route, static_cast<int>(std::strlen(route)));
  line.put(p.atapi ? ", \"atapi\": true" : ", \"atapi\": false");
  if (p.atapi) {
    line.inquiryField(", \"vendor\": ", inquiryVendorOffset, inquiryVendorBytes);
    line.inquiryField(", \"product\": ", inquiryVendorOffset + inquiryVendorBytes, inquiryProductBytes);
    line.inquiryField(", \"revision\": ", inquiryRevisionOffset, inquiryRevisionBytes);
  }
  line.put(ours ? ", \"maker\": true" : ", \"maker\": false");
  // The newest flash's state when it waits for a restart or did not take.
  if (*state) {
    line.put(", \"state\": ");
    line.string(state, static_cast<int>(std::strlen(state)));
  } else {
    line.put(", \"state\": null");
  }
  line.put("}");
  dosWriteStdout(line.text);
}

}  // namespace

int listDrives(bool json) {
  json = json && !MERIDOX_DOS;  // MERIDOX.EXE has no room for what it never offers
  if (json) dosWriteStdout("{\"format\": 1, \"positions\": [");
  for (int p = 0; p < idePositionCount; ++p) {
    holdStops();
    if (json) listPositionAsJson(positionEntry(p), p == 0);
    else listPosition(positionEntry(p));
    releaseStops();
  }
  char closing[48];
  if (json) {
    std::snprintf(closing, sizeof closing, "\n], \"found\": %d}\n", driveCount);
    dosWriteStdout(closing);
  } else {
    std::snprintf(closing, sizeof closing, "Found %d Drive(s)", driveCount);
    dosWriteStdoutLine(closing);
  }
  return driveCount;
}

void discoverDrives() {
  // The reset and its wait belong to the position's commands: a stop request
  // waits until the position has been probed.
  for (int p = 0; p < idePositionCount; ++p) {
    holdStops();
    probePosition(positionEntry(p));
    releaseStops();
  }
  if (driveCount == 0) {
    conSetAttr(attrModel);
    conPrintf("TALVERO Drive Not Found !!\n\r");
    conSetAttr(attrPlain);
    conPrintf("\n\r");
  }
  conSetAttr(attrPlain);
  conPrintf("\n\rFound %d Drive(s)\n\r", driveCount);
  // What each drive's last flash came to, after the list it would break up.
  for (int d = 0; d < driveCount; ++d)
    noteDriveFound(idePositionOf(driveTable[d].basePort, driveTable[d].deviceBit),
                   positionName(driveTable[d].basePort, driveTable[d].deviceBit), foundTexts[d]);
}
