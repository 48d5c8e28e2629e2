// Command line: the ROM file to load before the main screen, and the
// unattended download into every drive of the file's model.
#include "app/cmdline.h"

#include <cstring>

#include "drive/atapi.h"
#include "image/loader.h"
#include "image/store.h"
#include "screens/downloadscreen.h"
#include "screens/mainscreen.h"
#include "tui/console.h"

uint8_t unattendedRun;
int16_t commandLineResult;

namespace {

// True when an upper-cased copy of text equals word (word is upper case).
bool equalsUpperCased(const char* text, const char* word) {
  for (;; ++text, ++word) {
    char c = upperCaseChar(*text);
    if (c != *word) return false;
    if (c == '\0') return true;
  }
}

// Remembers the name; a name that does not fit romFileName is refused.
bool takeFileName(const char* name) {
  if (std::strlen(name) >= sizeof romFileName) return false;
  std::strcpy(romFileName, name);
  return true;
}

int16_t tryLoad(bool nameTaken) {
  return nameTaken ? loadRomFile(romFileName) : static_cast<int16_t>(loadCannotOpen);
}

}  // namespace

void handleArguments(int argc, char** argv) {
  commandLineResult = loadCannotOpen;
  if (argc < 2) return;

  if (!equalsUpperCased(argv[1], "-N")) {
    bool taken = takeFileName(argv[1]);
    for (uint8_t i = 0; i < driveCount; ++i) {
      makeDriveCurrent(i);
      inquireDrive(currentBasePort, currentDeviceBit, inquiryData);
      commandLineResult = tryLoad(taken);
      if (commandLineResult == loadOk) break;
    }
    unattendedRun = argc > 2 && equalsUpperCased(argv[2], "/RUN");
    return;
  }

  if (argc < 3) return;
  commandLineResult = tryLoad(takeFileName(argv[2]));
  unattendedRun = argc > 3 && equalsUpperCased(argv[3], "/RUN");
}

void runCommandLineDownload() {
  if (commandLineResult != loadOk) return;
  refreshBufferWindow(2);
  refreshInfoPanel();
  if (!unattendedRun) return;

  for (uint8_t i = 0; i < driveCount; ++i) {
    makeDriveCurrent(i);
    inquireDrive(currentBasePort, currentDeviceBit, inquiryData);
    if (!romMatchesDrive()) continue;
    // A drive that refused before its data phase has emptied the store.
    if (imageLength != 0) runDownload(1);
  }
  unattendedExit();
}

void resetCommandLineState() {
  unattendedRun = 0;
  commandLineResult = 0;
}
