/*
 * Tallies what happened to each drive and keeps a text line for it in driveOutcomes. Each note
 * function raises one counter, then builds its line from the current drive's position and
 * inquiryData, so both must still describe that drive at the call. The counters go on counting
 * after old lines are dropped.
 */
#include "drive/outcomes.h"

#include <cstdio>
#include <cstring>

#include "drive/atapi.h"
#include "drive/download.h"
#include "drive/identity.h"

DriveOutcomes driveOutcomes;

namespace {

char* nextLine() {
  DriveOutcomes& o = driveOutcomes;
  if (o.linesKept == outcomeLinesKept) {
    std::memmove(o.lines[0], o.lines[1], sizeof o.lines - sizeof o.lines[0]);
    --o.linesKept;
  }
  return o.lines[o.linesKept++];
}

// The drive as the selected-drive line names it, then its outcome.
const char* keepLine(const char* outcome) {
  char text[inquiryTextBytes + 1];
  inquiryText(text);
  char* line = nextLine();
  std::snprintf(line, outcomeLineBytes, "[%s] %s %s", positionName(currentBasePort, currentDeviceBit), text,
                outcome);
  return line;
}

}  // namespace

const char* noteDownloadOutcome(uint8_t status, uint8_t reason) {
  if (status == downloadSuccessStatus) {
    ++driveOutcomes.flashed;
    return keepLine("OK");
  }
  ++driveOutcomes.failed;
  char failure[48];
  std::snprintf(failure, sizeof failure, "FAIL or FLASH-ROM Not Support [%02X][%02X]", status, reason);
  return keepLine(failure);
}

const char* noteSkippedDrive() {
  ++driveOutcomes.skipped;
  return keepLine("SKIPPED, ROM FILE NOT OPENED !!");
}

const char* noteSilentDrive() {
  ++driveOutcomes.skipped;
  return keepLine("NO ANSWER TO INQUIRY, NOT FLASHED !!");
}

void resetOutcomeState() { driveOutcomes = DriveOutcomes{}; }
