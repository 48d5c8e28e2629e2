// USB mass storage Bulk-Only Transport, the device side: a Command Block
// Wrapper (31 bytes, "USBC") from the host's bulk-out pipe, the data stage on
// either pipe, a Command Status Wrapper (13 bytes, "USBS") on bulk-in.
//
// Everything here works on byte buffers through two seams, so the host's
// tests drive it without a kernel: BulkPipes (the two bulk endpoints) and
// ScsiTarget (the drive behind the transport). The data stage is matched
// against what the drive wants as the transport's rules say: fewer bytes than
// the host expects give a residue (and a halted bulk-in pipe when no short
// packet ends the host's transfer), more than the host allows, or a
// direction the host did not announce, give a phase error after halting the
// pipe the host is waiting on. A CBW that is not 31 bytes with the signature,
// or not meaningful, halts both pipes until the host's reset.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace usbdrive {

constexpr size_t cbwBytes = 31;
constexpr size_t cswBytes = 13;
constexpr size_t largestCdb = 16;
// A CBW read into a buffer of one high-speed packet at least, so that a
// longer transfer shows as too long instead of being cut to 31 bytes.
constexpr size_t cbwBufferBytes = 512;
// Data moves through the endpoints in pieces of at most this many bytes.
constexpr size_t dataPieceBytes = 65536;

enum CswStatus : uint8_t { cswPassed = 0, cswFailed = 1, cswPhaseError = 2 };
enum class Direction { none, in, out };  // seen from the host

struct Cbw {
  uint32_t tag = 0;
  uint32_t length = 0;  // dCBWDataTransferLength
  Direction direction = Direction::none;
  uint8_t lun = 0;
  uint8_t cdbLength = 0;
  uint8_t cdb[largestCdb] = {};
};

enum class CbwCheck { ok, wrongSize, wrongSignature, notMeaningful };

// Valid: exactly 31 bytes with the signature. Meaningful: no reserved bit
// set, LUN 0 (the only one), CDB length 1 to 16.
CbwCheck parseCbw(const uint8_t* bytes, size_t count, Cbw& out);
std::array<uint8_t, cswBytes> makeCsw(uint32_t tag, uint32_t residue, CswStatus status);

// The two bulk endpoints of one interface. Every call returns false when the
// endpoint went away (disabled, host reset, shutting down): the command in
// flight is then dropped.
class BulkPipes {
 public:
  virtual ~BulkPipes() = default;
  // One transfer from bulk-out into buffer (at most capacity bytes; a short
  // packet ends it early); received is set to the bytes that arrived.
  virtual bool receive(uint8_t* buffer, size_t capacity, size_t& received) = 0;
  virtual bool send(const uint8_t* data, size_t count) = 0;
  virtual bool haltIn() = 0;
  virtual bool haltOut() = 0;
  // Bulk-in's wMaxPacketSize at the speed in use.
  virtual size_t maxPacket() const = 0;
  // Called before each CBW is awaited: a host reset after this point makes
  // every further call for the command fail, so no late data or CSW of a
  // dropped command reaches the host.
  virtual void beginCommand() {}
};

// What the drive wants next.
struct Want {
  enum Kind { done, dataIn, dataOut, dropped } kind = done;
  std::vector<uint8_t> inData;  // dataIn: all of it
  uint32_t outBytes = 0;        // dataOut: the block it asks for now
  bool good = true;             // done, dataIn: GOOD, else CHECK CONDITION
};

// A SCSI drive. start and give return when the drive has moved on (after a
// busy period); dropped when cancelled said so meanwhile (the host reset, or
// the program stops): the drive is then idle again.
class ScsiTarget {
 public:
  virtual ~ScsiTarget() = default;
  std::function<bool()> cancelled;
  virtual Want start(const uint8_t* cdb, size_t length) = 0;
  // Exactly the outBytes of the last dataOut want.
  virtual Want give(const uint8_t* data, size_t count) = 0;
  // Ends the command in flight: the drive is idle again.
  virtual void abort() = 0;
  // A short note on the last CHECK CONDITION for the log ("sense key 05").
  virtual std::string failureNote() { return ""; }
};

// One drive's command loop state. serveOne reads one CBW and carries the
// command to its CSW; the log callbacks see the command as it arrives and
// its outcome.
class BotSession {
 public:
  BotSession(BulkPipes& pipes, ScsiTarget& target) : pipes_(pipes), target_(target) {}

  std::function<void(const Cbw&)> onArrival;
  std::function<void(const Cbw&, const std::string& outcome)> onOutcome;

  // False when the pipes went away (the caller waits for them to come back
  // and calls again).
  bool serveOne();
  // The host's Bulk-Only Mass Storage Reset: a halt kept for an invalid CBW ends.
  void hostReset() { awaitingReset_ = false; }

 private:
  bool runCommand(const Cbw& cbw, std::string& outcome);
  bool finish(const Cbw& cbw, uint32_t residue, CswStatus status);
  bool phaseError(const Cbw& cbw, uint32_t residue, std::string& outcome);

  BulkPipes& pipes_;
  ScsiTarget& target_;
  std::atomic<bool> awaitingReset_{false};  // set by the command loop, cleared from ep0's thread
};

// "12 00 00 00 24 00": the CDB bytes as the host sent them.
std::string hexBytes(const uint8_t* bytes, size_t count);

}  // namespace usbdrive
