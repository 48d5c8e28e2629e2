// What the downloads of this run did to each drive: the per-drive lines a run
// reports at its end, and the counts its closing line and exit status come
// from.
#pragma once
#include <cstdint>

enum DriveOutcomeKind : uint8_t { outcomeFlashed, outcomeFailed, outcomeSkipped };

// "[Primary   Master] " + 28 characters of INQUIRY text + the outcome.
constexpr int outcomeLineBytes = 96;
// Only an interactive run can download more often; its latest lines are kept.
constexpr int outcomeLinesKept = 8;

struct DriveOutcomes {
  char lines[outcomeLinesKept][outcomeLineBytes];  // the oldest first, no line end
  uint8_t linesKept;
  uint16_t flashed;  // ended with Status 0x50
  uint16_t failed;   // any other Status
  uint16_t skipped;  // of the file's model but the store had lost the image, silent to INQUIRY, or left out
  uint16_t current;  // of the file's model and already running its image (runsImageAlready): left out
};
extern DriveOutcomes driveOutcomes;

// The current drive's download is about to start (for the flash history).
void noteDownloadStart();
// The current drive (position and inquiryData) and what its download left in
// Status and Interrupt Reason; returns the line it keeps.
const char* noteDownloadOutcome(uint8_t status, uint8_t reason);
// The current drive, not downloaded because no image was left to send.
const char* noteSkippedDrive();
// The current drive, found at start-up but silent to INQUIRY now: its model
// is unknown, so nothing is sent; it counts as not flashed.
const char* noteSilentDrive();
// A drive the host left out at start-up (leftOutDrive) whose model is the
// image's or unknown: not flashed.
const char* noteLeftOutDrive(const char* where, const char* inquiryText);
// The current drive, left out because it already runs the image's
// revision (runsImageAlready): neither flashed nor failed.
const char* noteCurrentDrive();
void resetOutcomeState();
