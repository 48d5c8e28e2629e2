// What the host adds to the PC: how each drive is reached, the sleep hold
// around a flash and the flash history, over the installed machine.
#include "host/machine.h"
#include "platform/pc.h"
#include "host/state.h"

using platform_detail::current;

namespace {
bool sleepHeld = false;

const DrivePosition* positionOf(int position) {
  return current && position >= 0 && position < 4 ? &current->positions[position] : nullptr;
}
}  // namespace

namespace platform_detail {
void resetSleepHold() { sleepHeld = false; }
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
  FlashEntry entry;
  entry.position = record.positionName;
  entry.route = drivePositionRoute(record.position);
  entry.inquiryText = record.inquiryText;
  entry.fileName = record.fileName;
  entry.hostPath = platform_detail::hostFileOf(record.fileName);
  entry.revision = record.revision;
  entry.outcome = record.outcome;
  current->flashHistory->record(entry);
}
