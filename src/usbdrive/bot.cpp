#include "usbdrive/bot.h"

#include <algorithm>
#include <cstdio>

namespace usbdrive {

namespace {

constexpr uint32_t cbwSignature = 0x43425355;  // "USBC"
constexpr uint32_t cswSignature = 0x53425355;  // "USBS"

// Assembled byte by byte, so neither the machine's byte order nor the alignment of p matters: 55
// 53 42 43 reads as 0x43425355.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

const char* checkText(CbwCheck check) {
  switch (check) {
    case CbwCheck::wrongSize:
      return "invalid CBW (wrong size)";
    case CbwCheck::wrongSignature:
      return "invalid CBW (wrong signature)";
    default:
      return "CBW not meaningful";
  }
}

}  // namespace

// The size check comes first because all later reads rely on 31 bytes being there. out is written
// on ok alone; after any other result it keeps its old contents.
CbwCheck parseCbw(const uint8_t* bytes, size_t count, Cbw& out) {
  if (count != cbwBytes) return CbwCheck::wrongSize;
  if (le32(bytes) != cbwSignature) return CbwCheck::wrongSignature;
  Cbw cbw;
  cbw.tag = le32(bytes + 4);
  cbw.length = le32(bytes + 8);
  uint8_t flags = bytes[12];
  cbw.lun = bytes[13];
  cbw.cdbLength = bytes[14];
  // Bit 7 of the flags is the direction; the others, and the high bits of
  // the LUN and CDB length bytes, are reserved.
  if ((flags & 0x7F) || (cbw.lun & 0xF0) || (cbw.cdbLength & 0xE0)) return CbwCheck::notMeaningful;
  // The length limit also bounds the copy below: at most 16 bytes from offset 15, which ends
  // exactly at byte 31 and fills cdb.
  if (cbw.lun != 0 || cbw.cdbLength < 1 || cbw.cdbLength > largestCdb) return CbwCheck::notMeaningful;
  // A zero length outranks the direction bit: flags 0x80 with length 0 gives none, not in.
  cbw.direction = cbw.length == 0 ? Direction::none : (flags & 0x80) ? Direction::in : Direction::out;
  std::copy_n(bytes + 15, cbw.cdbLength, cbw.cdb);
  out = cbw;
  return CbwCheck::ok;
}

std::array<uint8_t, cswBytes> makeCsw(uint32_t tag, uint32_t residue, CswStatus status) {
  std::array<uint8_t, cswBytes> csw{};
  putLe32(csw.data(), cswSignature);
  putLe32(csw.data() + 4, tag);
  putLe32(csw.data() + 8, residue);
  csw[12] = status;
  return csw;
}

std::string hexBytes(const uint8_t* bytes, size_t count) {
  std::string text;
  // Room for a space, two digits and the terminator.
  char digits[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
    text += digits;
  }
  return text;
}

bool BotSession::serveOne() {
  pipes_.beginCommand();
  uint8_t buffer[cbwBufferBytes];
  size_t received = 0;
  if (!pipes_.receive(buffer, sizeof buffer, received)) return false;
  Cbw cbw;
  CbwCheck check = parseCbw(buffer, received, cbw);
  if (awaitingReset_ || check != CbwCheck::ok) {
    // Until the host's reset recovery, every CBW meets halted pipes.
    awaitingReset_ = true;
    // The log gets an empty Cbw, whose cdbLength of 0 shows that no command was decoded, even when
    // a valid one is being ignored.
    if (onOutcome) onOutcome(Cbw(), check == CbwCheck::ok ? "ignored until the host's reset" : checkText(check));
    return pipes_.haltIn() && pipes_.haltOut();
  }
  std::string outcome;
  bool kept = runCommand(cbw, outcome);
  if (onOutcome) onOutcome(cbw, kept ? outcome : "dropped (the host reset or the endpoints went away)");
  return kept;
}

bool BotSession::finish(const Cbw& cbw, uint32_t residue, CswStatus status) {
  auto csw = makeCsw(cbw.tag, residue, status);
  return pipes_.send(csw.data(), csw.size());
}

bool BotSession::phaseError(const Cbw& cbw, uint32_t residue, std::string& outcome) {
  outcome = "phase error";
  return finish(cbw, residue, cswPhaseError);
}

bool BotSession::runCommand(const Cbw& cbw, std::string& outcome) {
  if (onArrival) onArrival(cbw);
  const uint32_t expected = cbw.length;
  Want want = target_.start(cbw.cdb, cbw.cdbLength);
  auto statusOf = [&](const Want& w) {
    outcome = w.good ? "good" : "check condition";
    if (!w.good) {
      std::string note = target_.failureNote();
      if (!note.empty()) outcome += " (" + note + ")";
    }
    return w.good ? cswPassed : cswFailed;
  };

  switch (want.kind) {
    case Want::dropped:
      return false;

    case Want::done: {
      CswStatus status = statusOf(want);
      // Nothing to move: a host waiting for data meets a halted pipe.
      if (cbw.direction == Direction::in && !pipes_.haltIn()) return false;
      if (cbw.direction == Direction::out && !pipes_.haltOut()) return false;
      if (expected) outcome += ", residue " + std::to_string(expected);
      return finish(cbw, expected, status);
    }

    case Want::dataIn: {
      const uint32_t available = static_cast<uint32_t>(want.inData.size());
      if (cbw.direction == Direction::none) return phaseError(cbw, 0, outcome);
      if (cbw.direction == Direction::out) {
        if (!pipes_.haltOut()) return false;
        return phaseError(cbw, expected, outcome);
      }
      if (expected < available) {
        // The host takes what it asked for; the rest cannot be reported.
        if (!pipes_.send(want.inData.data(), expected)) return false;
        return phaseError(cbw, 0, outcome);
      }
      for (uint32_t sent = 0; sent < available;) {
        uint32_t piece = std::min<uint32_t>(available - sent, dataPieceBytes);
        if (!pipes_.send(want.inData.data() + sent, piece)) return false;
        sent += piece;
      }
      CswStatus status = statusOf(want);
      uint32_t residue = expected - available;
      // A short packet ends the host's transfer; a whole last packet does not.
      if (residue && available % pipes_.maxPacket() == 0 && !pipes_.haltIn()) return false;
      if (residue) outcome += ", residue " + std::to_string(residue);
      return finish(cbw, residue, status);
    }

    case Want::dataOut: {
      if (cbw.direction != Direction::out) {
        target_.abort();
        if (cbw.direction == Direction::in && !pipes_.haltIn()) return false;
        return phaseError(cbw, expected, outcome);
      }
      uint32_t remaining = expected;
      std::vector<uint8_t> block;
      while (want.kind == Want::dataOut) {
        if (want.outBytes > remaining) {
          // The drive asks for more than the host will send.
          target_.abort();
          if (!pipes_.haltOut()) return false;
          return phaseError(cbw, remaining, outcome);
        }
        block.resize(want.outBytes);
        for (uint32_t got = 0; got < want.outBytes;) {
          size_t piece = std::min<size_t>(want.outBytes - got, dataPieceBytes), received = 0;
          if (!pipes_.receive(block.data() + got, piece, received)) {
            target_.abort();
            return false;
          }
          got += static_cast<uint32_t>(received);
          remaining -= static_cast<uint32_t>(received);
          if (received < piece) {
            // A short packet: the host sent less than its CBW announced.
            target_.abort();
            return phaseError(cbw, remaining, outcome);
          }
        }
        want = target_.give(block.data(), block.size());
      }
      if (want.kind == Want::dropped) return false;
      if (want.kind == Want::dataIn) {
        target_.abort();
        if (!pipes_.haltOut()) return false;
        return phaseError(cbw, remaining, outcome);
      }
      CswStatus status = statusOf(want);
      // The drive took less than the host sends: the rest meets a halt.
      if (remaining && !pipes_.haltOut()) return false;
      if (remaining) outcome += ", residue " + std::to_string(remaining);
      return finish(cbw, remaining, status);
    }
  }
  return false;
}

}  // namespace usbdrive
