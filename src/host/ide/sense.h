// SCSI sense data as the drive models answer REQUEST SENSE (fixed format):
// the keys and additional sense codes, named once for every model and for
// the passthrough device, which reports its drive's own.
#pragma once
#include <cstdint>

namespace ide {

constexpr uint8_t senseFixedCurrent = 0x70;  // response code of fixed-format sense data

// Sense keys.
constexpr uint8_t senseNone = 0x00;
constexpr uint8_t senseHardwareError = 0x04;
constexpr uint8_t senseIllegalRequest = 0x05;
constexpr uint8_t senseAbortedCommand = 0x0B;

// Additional sense codes.
constexpr uint8_t ascWriteError = 0x0C;
constexpr uint8_t ascInvalidOpcode = 0x20;
constexpr uint8_t ascInvalidField = 0x24;           // in the command packet
constexpr uint8_t ascInvalidParameterField = 0x26;  // in the data sent

}  // namespace ide
