// A drive that an operating system owns, as the passthrough device model
// sees it: one SCSI command at a time, sent the one way the system offers
// (SCSI generic on Linux, SCSI pass-through on Windows), and the few facts
// the download needs before it is sent.
#pragma once
#include <cstdint>
#include <string>

namespace passthrough {

enum class DataDirection { none, in, out };

struct ScsiCommand {
  // What to send.
  const uint8_t* cdb = nullptr;
  uint8_t cdbLength = 0;
  DataDirection direction = DataDirection::none;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t timeoutMs = 0;

  // The answer, when the endpoint delivered the command.
  uint8_t status = 0;  // SCSI status byte
  uint8_t sense[64] = {};
  uint32_t senseLength = 0;
  uint32_t residue = 0;  // bytes of length not transferred
  // What went wrong below SCSI (host adapter, driver, transport), in a few
  // words; "" when the command came back from the drive.
  std::string transportFailure;
};

class ScsiEndpoint {
 public:
  virtual ~ScsiEndpoint() = default;

  // "/dev/sg1 (sr0, usb 2-1)", "D: (USB)": how lines name the drive.
  virtual std::string label() const = 0;
  // The same for every name of one drive (host, bus, target, LUN).
  virtual std::string driveId() const = 0;

  // How a send ended. A lost answer: the command went to the drive and
  // nothing came back, so the drive may still be running it.
  enum class Sent { answered, notSent, answerLost };
  // Sends one command and waits for its answer: answered when the command
  // came back (its status, sense and residue or its transport failure in
  // command). Otherwise a one-line account in problem that says whether the
  // command was sent, with what the user can do about it. A command is
  // submitted at most once.
  virtual Sent send(ScsiCommand& command, std::string& problem) = 0;

  // Largest data transfer one command may carry, in bytes; 0 when unknown.
  virtual uint32_t maxTransferBytes() = 0;
  // How to let one command carry needBytes when the system allows
  // limitBytes. One or two sentences.
  virtual std::string liftLimitAdvice(uint32_t needBytes, uint32_t limitBytes) const = 0;
  // Whether this program may raise the drive's own limit so that one command
  // carries needBytes: "" when it may (raiseLimit), otherwise what the user
  // can do about it, or why nothing can. Where the system lets no program
  // raise it, the advice above.
  virtual std::string limitRaiseObstacle(uint32_t needBytes, uint32_t limitBytes) {
    return liftLimitAdvice(needBytes, limitBytes);
  }
  // Raises the limit for the next command: true with the line that says what
  // was raised from what to what ("" when it already fits); false with the
  // reason, nothing changed.
  virtual bool raiseLimit(uint32_t needBytes, std::string& line) {
    (void)needBytes;
    line = "the transfer limit cannot be raised here";
    return false;
  }
  // Puts back what raiseLimit raised: "", or a line when it could not be
  // done (a drive gone meanwhile took its limit with it: "").
  virtual std::string restoreLimit() { return ""; }
  // Where the drive's medium is mounted, "" when it is not.
  virtual std::string mountPoint() = 0;
  // Keeps the system's own media polling (and other programs) off the drive
  // while it takes an image, until resumeMediaPolling. False, with the
  // reason, when that cannot be done.
  virtual bool pauseMediaPolling(std::string& problem) = 0;
  virtual void resumeMediaPolling() = 0;
};

// "128 KB", or "1000 bytes" when not a whole number of KB.
std::string sizeText(uint32_t bytes);

}  // namespace passthrough
