// What the host adds to the PC: how each drive is reached, the sleep hold
// around a flash and the flash history, over the installed machine.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "host/files.h"
#include "host/history/line.h"
#include "host/machine.h"
#include "platform/pc.h"
#include "host/state.h"
#include "host/vgatext.h"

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

void recordFlash(const FlashRecord& record) {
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
  entry.sentBytes = record.imageBytes;
  entry.revision = record.revision;
  entry.outcome = record.outcome;
  current->flashHistory->record(entry);
}
