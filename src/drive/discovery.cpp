// Start-up probe of the four IDE positions and its printed report.
#include "drive/discovery.h"

#include <cstdio>
#include <cstring>

#include "drive/atapi.h"
#include "drive/identity.h"
#include "platform/pc.h"

namespace {

constexpr uint8_t attrPlain = 0x07;   // light grey on black
constexpr uint8_t attrVerdict = 0x0F; // white on black
constexpr uint8_t attrModel = 0x0E;   // yellow on black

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
  int used = std::snprintf(line, sizeof line, "[%s] %-*s %-16s %s%s%s", positionName(position.basePort, position.deviceBit),
                           inquiryTextBytes, text, verdict,
                           drivePositionRoute(idePositionOf(position.basePort, position.deviceBit)),
                           *state ? "  " : "", state);
  if (used > static_cast<int>(sizeof line) - 2) used = sizeof line - 2;  // room for the line end
  while (used > 0 && line[used - 1] == ' ') --used;
  line[used++] = '\n';
  line[used] = '\0';
  dosWriteStdout(line);
}

}  // namespace

int listDrives() {
  for (int p = 0; p < idePositionCount; ++p) {
    holdStops();
    listPosition(positionEntry(p));
    releaseStops();
  }
  char closing[32];
  std::snprintf(closing, sizeof closing, "Found %d Drive(s)\n", driveCount);
  dosWriteStdout(closing);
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
