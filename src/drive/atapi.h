// ATAPI packet protocol over the ATA command-block registers (PIO, polling).
#pragma once
#include <cstdint>

#include "platform/ideports.h"

// A position nothing answers at reads as statusFloating or as this.
constexpr uint8_t statusNoDevice = 0x7F;
// selectDevice waits for BSY clear, DSC set and ERR clear.
constexpr uint8_t selectReadyMask = statusBsy | statusDsc | statusErr;
constexpr uint8_t selectReadyValue = statusDsc;

struct DriveEntry {
  uint16_t basePort;
  uint8_t deviceBit;
};

typedef uint8_t InquiryData[36];
// Fields of the INQUIRY reply that name a drive, side by side from byte 8.
constexpr int inquiryVendorOffset = 8;
constexpr int inquiryVendorBytes = 8;
constexpr int inquiryProductOffset = 16;
constexpr int inquiryProductBytes = 16;
constexpr int inquiryRevisionOffset = 32;
constexpr int inquiryRevisionBytes = 4;
constexpr int inquiryTextBytes = inquiryVendorBytes + inquiryProductBytes + inquiryRevisionBytes;

extern DriveEntry driveTable[4];
extern uint8_t driveCount;
extern uint8_t currentDriveIndex;
extern uint16_t currentBasePort;
extern uint8_t currentDeviceBit;
extern InquiryData inquiryData;
extern const uint8_t makerVendorId[8];
extern const uint8_t inquiryPacket[12];
extern const uint8_t testUnitReadyPacket[12];

int16_t waitNotBusy(uint16_t basePort, int16_t seconds);
uint8_t selectDevice(uint16_t basePort, uint8_t deviceBit);
void startPacketCommand(uint16_t basePort, uint8_t deviceBit, uint32_t byteCountLimit, uint8_t features);
void sendPacket(uint16_t basePort, const uint8_t* packet);
// The destination holds an InquiryData (36 bytes); bytes beyond it are dropped.
uint16_t runDataInCommand(uint16_t basePort, uint8_t deviceBit, const uint8_t* packet, uint8_t* destination);
// Same, for a destination of capacity bytes (positions wrap at 40,000).
uint16_t runDataInCommand(uint16_t basePort, uint8_t deviceBit, const uint8_t* packet, uint8_t* destination,
                          uint32_t capacity);
uint16_t inquireDrive(uint16_t basePort, uint8_t deviceBit, uint8_t* destination);
uint16_t runPacketCommand(uint16_t basePort, uint8_t deviceBit, const uint8_t* packet);
// The data-out phase of runPacketCommand: the image from imageOffset, in the
// blocks the drive at basePort asks for.
void sendImageData(uint16_t basePort, uint32_t imageOffset);

// True for the two command-block bases a register operation may use.
bool isChannelBase(uint16_t basePort);

// Makes slot index of driveTable the current drive.
void makeDriveCurrent(uint8_t index);

void resetDriveState();
