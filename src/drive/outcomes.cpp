/*
 * Counts how each drive ended and keeps a line of text for it in driveOutcomes. The functions that
 * keep a line raise one counter each and return a pointer into the kept lines; the start and the
 * end of a download also go to the flash history. The current position and inquiryData must still
 * be those of the drive being reported.
 */
#include "drive/outcomes.h"

#include <cstdio>
#include <cstring>

#include "drive/atapi.h"
#include "drive/download.h"
#include "drive/identity.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"

DriveOutcomes driveOutcomes;

namespace {

char* nextLine() {
  DriveOutcomes& o = driveOutcomes;
  // When all 8 slots are taken, the lines move down by one, the oldest is lost and the last slot
  // is used again. A pointer returned earlier then shows another line's text.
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
  std::snprintf(line, outcomeLineBytes, "[%s] %s %s", positionName(currentBasePort, currentDeviceBit), text, outcome);
  return line;
}

}  // namespace

namespace {

// The current drive's download as the flash history records it.
void recordAttempt(const char* outcome, DownloadEnd end) {
  char text[inquiryTextBytes + 1];
  inquiryText(text);
  char revision[romRevisionTextBytes];
  romRevisionText(revision);
  // A start record gives 0 sent bytes, whatever loadedImage.sentBytes holds at that moment.
  recordFlash({idePositionOf(currentBasePort, currentDeviceBit), positionName(currentBasePort, currentDeviceBit), text,
               romFileName, revision, loadedImage.length, end == DownloadEnd::started ? 0 : loadedImage.sentBytes,
               outcome, end});
}

}  // namespace

void noteDownloadStart() { recordAttempt("STARTED", DownloadEnd::started); }

namespace {

// The order of the tests decides: success comes first, then a download that sent nothing, whatever
// its status. After some bytes were sent, 0x51 (error set, busy clear) is refused, while 0xD1 is
// noAnswer because the error bit means nothing while busy is set.
DownloadEnd endOf(uint8_t status) {
  constexpr uint8_t busy = 0x80, error = 0x01;
  if (status == downloadSuccessStatus) return DownloadEnd::flashed;
  if (loadedImage.sentBytes == 0) return DownloadEnd::nothingSent;
  if (status != 0xFF && !(status & busy) && (status & error)) return DownloadEnd::refused;
  return DownloadEnd::noAnswer;
}

}  // namespace

const char* noteDownloadOutcome(uint8_t status, uint8_t reason) {
  char outcome[48] = "OK";
  if (status == downloadSuccessStatus) {
    ++driveOutcomes.flashed;
  } else {
    ++driveOutcomes.failed;
    std::snprintf(outcome, sizeof outcome, "FAIL or FLASH-ROM Not Support [%02X][%02X]", status, reason);
  }
  recordAttempt(outcome, endOf(status));
  return keepLine(outcome);
}

const char* noteSkippedDrive() {
  ++driveOutcomes.skipped;
  return keepLine("SKIPPED, ROM FILE NOT OPENED !!");
}

const char* noteSilentDrive() {
  ++driveOutcomes.skipped;
  return keepLine("NO ANSWER TO INQUIRY, NOT FLASHED !!");
}

const char* noteLeftOutDrive(const char* where, const char* inquiryText) {
  ++driveOutcomes.skipped;
  char* line = nextLine();
  if (inquiryText) std::snprintf(line, outcomeLineBytes, "[%.39s] %.28s LEFT OUT, NOT FLASHED !!", where, inquiryText);
  else std::snprintf(line, outcomeLineBytes, "[%.39s] LEFT OUT, NOT FLASHED !!", where);
  return line;
}

const char* noteCurrentDrive() {
  ++driveOutcomes.current;
  char outcome[48];
  // The precision stops after four characters, so the revision field needs no NUL.
  std::snprintf(outcome, sizeof outcome, "RUNS %.4s ALREADY, NOT FLASHED AGAIN", romId.revision);
  return keepLine(outcome);
}

void resetOutcomeState() { driveOutcomes = DriveOutcomes{}; }
