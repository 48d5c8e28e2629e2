// The program's download step for the current drive.
#include "app/downloadstep.h"

#include "drive/atapi.h"
#include "drive/download.h"
#include "drive/identity.h"
#include "drive/outcomes.h"
#include "platform/pc.h"
#include "screens/downloadscreen.h"

void reportUnattendedLine(const char* line) {
  if (displayInteractive()) return;
  dosWriteStdoutLine(line);
}

void runDownload(uint16_t unattended) {
  makeDriveCurrent(currentDriveIndex);
  showDownloadWait();

  // A stop request waits until the outcome is on the screen and noted: then
  // the program can leave and still say what the drive ended with.
  holdStops();
  // A slot without a position (no drive found) reads as nothing there.
  uint8_t status = 0xFF;
  uint8_t reason = 0xFF;
  if (isChannelBase(currentBasePort)) {
    holdOffSleep(idePositionOf(currentBasePort, currentDeviceBit));
    noteDownloadStart();
    setPacketForImage();
    runPacketCommand(currentBasePort, currentDeviceBit, downloadPacket);
    status = portIn8(currentBasePort + regStatus);
    reason = portIn8(currentBasePort + regInterruptReason);
  }

  showDownloadOutcome(status, reason);
  const char* line = noteDownloadOutcome(status, reason);
  if (!unattended) allowSleep();
  if (unattended) reportUnattendedLine(line);
  releaseStops();
  if (!unattended) showDownloadResult(status == downloadSuccessStatus ? 0 : 1);
  endDownloadScreen();
}
