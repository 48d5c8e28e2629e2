// An optical drive that the operating system owns, presented at an IDE position: a device model
// on the bus side, like the simulated drives, whose packets go to the drive
// through the system's SCSI passthrough (ScsiEndpoint) instead of into a
// flash file. The
// program's register-level protocol meets the same task file, phases and
// byte counts as on a cable.
//
// DEVICE RESET only posts the ATAPI signature; nothing is sent to the drive.
// Of the packets, TEST UNIT READY, INQUIRY and the vendor download (0xFF) go
// to the drive; every other packet is refused here (ILLEGAL REQUEST) without
// reaching it.
//
// Outcome in the registers (DSC is set in every one, so no seek wait follows):
//   GOOD                        Status 0x50, Interrupt Reason 3 (INQUIRY data
//                               first goes through data-in DRQ blocks)
//   CHECK CONDITION             Status 0x51, Error = sense key << 4 (| ABRT for
//                               ILLEGAL REQUEST), Interrupt Reason 3
//   refused here                Status 0x51, Error 0x54, reason 3, and a line
//   a failed send, host or driver
//   error, other SCSI status              Status 0x51, Error 0xB4 (ABORTED COMMAND), reason 3,
//                               and a line; never success
// Once an answer is lost (sent, nothing came back) no command goes to the
// drive again: each one after it fails the same way, with its line.
//
// The vendor download: the system needs the data length before the command
// starts, while on a cable the drive asks for data block by block. The
// length is the loaded image's, taken from downloadLength when the packet
// arrives (before the program's data-out phase begins). The device then asks
// for exactly that many bytes in DRQ blocks, collects what the program
// sends, and hands those bytes to the drive in one command: never padded,
// split or retried. A length over the drive's transfer limit (unless the
// endpoint may raise that limit: then it is raised for this one command and
// put back after it, whatever the outcome), a mounted medium, or a packet
// whose length field (bytes 8-10, set for images under 64 KB) disagrees is
// refused before any data moves. While the drive takes the image,
// media-event polling is stopped; signals wait while any command is in
// flight (the endpoint's send).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ide/simdevice.h"
#include "host/passthrough/endpoint.h"

namespace passthrough {

struct DeviceOptions {
  // The loaded image's length in bytes (0: none).
  std::function<uint32_t()> downloadLength;
  // One line for the user, without a line end (stderr when not set).
  std::function<void(const std::string&)> notice;
  // A timed-out command makes the kernel abort it and reset the link or
  // device: harmless for these two, ruinous while a flash is being written.
  uint32_t shortTimeoutMs = 20000;
  uint32_t downloadTimeoutMs = 15 * 60 * 1000;
};

class PassthroughDevice : public ide::AtapiDevice {
 public:
  static constexpr uint32_t downloadBlockBytes = 32768;
  static constexpr uint32_t largestImageBytes = 524288;

  PassthroughDevice(Clock* clock, std::unique_ptr<ScsiEndpoint> endpoint, DeviceOptions options);

 protected:
  void executePacket() override;
  void dataOutComplete() override;
  uint32_t nextOutBlock(uint32_t remaining) override;
  uint32_t finalBusyMs() const override { return 0; }

 private:
  void startDownload();
  // Runs one command; true when the drive answered GOOD. Otherwise the
  // command has already been finished with the failure in the registers.
  bool run(const char* what, ScsiCommand& command);
  void refuse(const std::string& why);
  void failCommand(const std::string& why);
  void say(const std::string& line);

  std::unique_ptr<ScsiEndpoint> endpoint_;
  DeviceOptions options_;
  uint32_t downloadBytes_ = 0;
  bool raiseLimit_ = false;  // the image fits once the drive's limit is raised
  // Once an answer is lost nothing more goes to the drive: it may still be
  // running that command.
  bool answerLost_ = false;
};

}  // namespace passthrough
