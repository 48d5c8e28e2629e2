// What the host adds to the PC: how each drive is reached, the sleep hold
// around a flash and the flash history, over the installed machine.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "host/files.h"
#include "host/history/line.h"
#include "host/machine.h"
#include "host/state.h"
#include "host/vgatext.h"
#include "platform/pc.h"

using platform_detail::current;

namespace {
bool sleepHeld = false;
// The attempt ID of each position's download in progress ("" when none).
std::string startedAttempt[4];
unsigned attempts = 0;

const DrivePosition* positionOf(int position) {
  return current && position >= 0 && position < 4 ? &current->positions[position] : nullptr;
}
}  // namespace

namespace platform_detail {
void resetSleepHold() {
  sleepHeld = false;
  for (std::string& id : startedAttempt) id.clear();
}
}  // namespace platform_detail

const char* drivePositionRoute(int position) {
  const DrivePosition* p = positionOf(position);
  return p ? p->route.c_str() : "";
}

bool leftOutDrive(int index, const char** where, const char** inquiryText) {
  if (!current || index < 0 || static_cast<size_t>(index) >= current->leftOut.size()) return false;
  const LeftOutDrive& drive = current->leftOut[static_cast<size_t>(index)];
  *where = drive.where.c_str();
  *inquiryText = drive.inquiryText.size() == 28 ? drive.inquiryText.c_str() : nullptr;
  return true;
}

void holdOffSleep(int position) {
  const DrivePosition* p = positionOf(position);
  if (sleepHeld || !p || !p->real || !current->sleepInhibitor) return;
  sleepHeld = true;
  current->sleepInhibitor->hold();
}

void allowSleep() {
  if (!sleepHeld) return;
  sleepHeld = false;
  if (current && current->sleepInhibitor) current->sleepInhibitor->release();
}

void tellNextStep(const FlashRecord& record);

void recordFlash(const FlashRecord& record) {
  tellNextStep(record);
  if (!current || !current->flashHistory) return;
  // A download's two entries share an attempt ID: this run's, and a count.
  static const std::string run = [] {
    char id[16];
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(std::random_device()()));
    return std::string(id);
  }();
  std::string* started = record.position >= 0 && record.position < 4 ? &startedAttempt[record.position] : nullptr;
  FlashEntry entry;
  bool starting = std::strcmp(record.outcome, startedOutcome) == 0;
  if (started && !started->empty() && !starting) {
    entry.attempt = *started;
  } else {
    entry.attempt = run + "-" + std::to_string(++attempts);
  }
  if (started) *started = starting ? entry.attempt : std::string();
  entry.position = record.positionName;
  entry.route = drivePositionRoute(record.position);
  entry.inquiryText = record.inquiryText;
  entry.fileName = host::namesAreUnicode() ? utf8OfProgramText(record.fileName) : record.fileName;
  entry.fileBytes = platform_detail::lastReadFile.bytes;
  entry.sha256 = platform_detail::lastReadFile.sha256;
  entry.sentBytes = starting ? record.imageBytes : record.sentBytes;
  entry.revision = record.revision;
  entry.outcome = record.outcome;
  entry.boot = current->bootId;
  entry.pc = current->pcName;
  current->flashHistory->record(entry);
}

namespace {
// The next step after a download that failed, by what the drive got.
std::string nextStep(const FlashRecord& record) {
  std::string drive = std::string("[") + record.positionName + "] " + record.inquiryText;
  std::string sent = std::to_string(record.sentBytes) + " bytes";
  switch (record.end) {
    case DownloadEnd::nothingSent:
      return drive + ": nothing was sent, it still runs its old firmware: it is safe to restart the PC or to " +
             "flash it again.";
    case DownloadEnd::refused:
      return drive + ": refused the " + sent + " it took: do not restart or switch off the PC; flash the same " +
             "file again first (if it refuses again, the file may not suit this drive).";
    case DownloadEnd::noAnswer:
      return drive + ": took " + sent + " and gave no answer, or its answer was lost: do not restart or " +
             "switch off the PC; flash the same file again first.";
    default:
      return "";
  }
}
}  // namespace

void tellNextStep(const FlashRecord& record) {
  std::string step = nextStep(record);
  if (step.empty() || !current || !current->noticeAtEnd) return;
  for (const std::string& line : wrapNotice(step)) current->noticeAtEnd(line);
}

const char* noteDriveFound(int position, const char* positionName, const char* inquiryText) {
  static std::string states[4];
  if (!current || !current->flashHistory || position < 0 || position >= 4) return "";
  states[position] =
      current->flashHistory->driveFound(positionName, drivePositionRoute(position), inquiryText, current->bootId);
  return states[position].c_str();
}

bool runsImageAlready(int position, const char* positionName, const char* inquiryText, const char* revision) {
  if (!current || !current->flashHistory || !current->flashOnce) return false;
  return current->flashHistory->runsConfirmed(positionName, drivePositionRoute(position), inquiryText, revision);
}
