// A flash history entry for the tests, and SHA-256 of a text.
#pragma once
#include <string>

#include "host/history/sha256.h"
#include "host/machine.h"

// Returns the digest as hex text, the form the entry's sha256 field takes.
inline std::string sha(const std::string& text) {
  Sha256 s;
  s.add(text.data(), text.size());
  return s.hexDigest();
}

// Size, sent bytes and digest all describe the three-byte content "abc", so change them together.
// The position is padded with a blank to 16 characters.
inline FlashEntry entry(const std::string& outcome, const std::string& attempt = "1a2b3c4d-1") {
  FlashEntry e;
  e.attempt = attempt;
  e.position = "Secondary Slave ";
  e.route = "/dev/sg1 (sr0, ata1)";
  e.inquiryText = "TALVERO CRW-4816A       1.00";
  e.fileName = "SUB\\ROM.BIN";
  e.fileBytes = 3;
  e.sha256 = sha("abc");
  e.sentBytes = 3;
  e.revision = "1.10";
  e.outcome = outcome;
  e.boot = "b0";
  return e;
}
