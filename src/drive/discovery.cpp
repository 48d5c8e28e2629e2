// Start-up probe of the four IDE positions and its printed report.
#include "drive/discovery.h"

#include "drive/atapi.h"
#include "drive/identity.h"
#include "platform/pc.h"

namespace {

constexpr uint8_t attrPlain = 0x07;   // light grey on black
constexpr uint8_t attrVerdict = 0x0F; // white on black
constexpr uint8_t attrModel = 0x0E;   // yellow on black

constexpr int16_t resetBusySeconds = 30;

const DriveEntry probeOrder[4] = {
    {primaryBase, masterBit},
    {primaryBase, slaveBit},
    {secondaryBase, masterBit},
    {secondaryBase, slaveBit},
};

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

void probePosition(const DriveEntry& position) {
  currentBasePort = position.basePort;
  currentDeviceBit = position.deviceBit;
  resetDevice(currentBasePort, currentDeviceBit);
  waitNotBusy(currentBasePort, resetBusySeconds);
  uint8_t status = portIn8(currentBasePort + regStatus);
  uint8_t countHigh = portIn8(currentBasePort + regByteCountHigh);
  uint8_t countLow = portIn8(currentBasePort + regByteCountLow);
  printPosition(status, countHigh, countLow, currentBasePort, currentDeviceBit);

  if (countHigh != atapiSignatureHigh || countLow != atapiSignatureLow || (status & statusErr) != 0) {
    conSetAttr(attrVerdict);
    conPrintf(" NOT  \n\r");
    return;
  }
  // The slot is taken before the vendor is known; another maker's drive leaves
  // it for the next one found to overwrite.
  driveTable[driveCount] = position;
  conSetAttr(attrVerdict);
  conPrintf(" OK : ");
  runPacketCommand(currentBasePort, currentDeviceBit, testUnitReadyPacket);
  inquireDrive(currentBasePort, currentDeviceBit, inquiryData);
  printInquiryText();
  if (isMakerDrive()) ++driveCount;
}

}  // namespace

void discoverDrives() {
  // The reset and its wait belong to the position's commands: a stop request
  // waits until the position has been probed.
  for (const DriveEntry& position : probeOrder) {
    holdStops();
    probePosition(position);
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
}
