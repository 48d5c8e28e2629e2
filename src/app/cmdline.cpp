// Command line: the ROM file to load before the main screen, and the
// unattended download into every drive of the file's model.
#include "app/cmdline.h"

#include <cstdio>
#include <cstring>

#include "app/downloadstep.h"
#include "buildconfig.h"
#include "drive/atapi.h"
#include "drive/identity.h"
#include "drive/outcomes.h"
#include "image/loader.h"
#include "image/store.h"
#include "platform/pc.h"
#include "screens/boxes.h"
#include "screens/exits.h"
#include "screens/mainscreen.h"

uint8_t unattendedRun;
int16_t commandLineResult;

namespace {

// The file-name argument as typed, and whether the loader saw it.
const char* nameArgument;
bool loadTried;
bool singleDriveForm;
char loadFailureLine[128];

// Remembers the name; a name that does not fit romFileName is refused.
bool takeFileName(const char* name) {
  nameArgument = name;
  if (std::strlen(name) >= sizeof romFileName) return false;
  std::strcpy(romFileName, name);
  return true;
}

// The product field of a left-out drive's INQUIRY text.
const uint8_t* productOf(const char* inquiryText) {
  return reinterpret_cast<const uint8_t*>(inquiryText) + inquiryProductOffset - inquiryVendorOffset;
}

int16_t tryLoad(bool nameTaken) {
  loadTried = true;
  return nameTaken ? loadRomFile(romFileName, inquiryProduct()) : static_cast<int16_t>(loadCannotOpen);
}

// A left-out drive that may be of the loaded image's model: counted as not
// flashed, since "every drive flashed" would be untrue. One whose model is
// unknown may be of it.
void noteLeftOutDrivesOfModel(bool imageLoaded) {
  const char* where;
  const char* text;
  for (int i = 0; leftOutDrive(i, &where, &text); ++i)
    if (!text || (imageLoaded && romMatchesDrive(productOf(text)))) reportUnattendedLine(noteLeftOutDrive(where, text));
}

bool anyLeftOutOfUnknownModel() {
  const char* where;
  const char* text;
  for (int i = 0; leftOutDrive(i, &where, &text); ++i)
    if (!text) return true;
  return false;
}

// The current drive already runs the image (where the host flashes each
// drive once).
bool runsImage() {
  char text[inquiryTextBytes + 1];
  inquiryText(text);
  char revision[romRevisionTextBytes];
  romRevisionText(revision);
  return runsImageAlready(idePositionOf(currentBasePort, currentDeviceBit),
                          positionName(currentBasePort, currentDeviceBit), text, revision);
}

// The closing line and status of an unattended run from what its drives got;
// cutShort: a stop came before every drive had been looked at.
[[noreturn]] void finishUnattendedRun(bool cutShort) {
  const DriveOutcomes& o = driveOutcomes;
  unsigned ofModel = o.flashed + o.failed + o.skipped;
  unsigned notFlashed = o.failed + o.skipped;
  char closing[64];
  uint8_t status;
  if (cutShort) {
    if (o.flashed)
      std::snprintf(closing, sizeof closing, "DOWNLOAD STOPPED !! %u DRIVE(S) FLASHED", unsigned(o.flashed));
    else std::snprintf(closing, sizeof closing, "DOWNLOAD STOPPED !! NOTHING FLASHED");
    status = o.flashed + o.failed ? exitFailed : exitNothingFlashed;
  } else if (ofModel == 0 && o.current) {
    std::snprintf(closing, sizeof closing, "NOTHING FLASHED !! EVERY DRIVE RUNS THIS FILE");
    status = exitNothingFlashed;
  } else if (ofModel == 0) {
    std::snprintf(closing, sizeof closing, "NOTHING FLASHED !! NO DRIVE OF THIS MODEL");
    status = exitNothingFlashed;
  } else if (notFlashed == 0) {
    std::snprintf(closing, sizeof closing, "DOWNLOAD OK !! RESET YOUR PC !!");
    status = exitAllFlashed;
  } else {
    std::snprintf(closing, sizeof closing, "DOWNLOAD FAIL !! %u OF %u DRIVE(S) NOT FLASHED", notFlashed, ofModel);
    status = exitFailed;
  }
  exitWithReport(closing, status);
}

}  // namespace

bool equalsUpperCased(const char* text, const char* word) {
  for (;; ++text, ++word) {
    char c = upperCaseChar(*text);
    if (c != *word) return false;
    if (c == '\0') return true;
  }
}

bool asksUnattendedRun(int argc, char** argv) {
  if (argc < 2) return false;
  if (!equalsUpperCased(argv[1], "-N")) return argc > 2 && equalsUpperCased(argv[2], "/RUN");
  return argc > 3 && equalsUpperCased(argv[3], "/RUN");
}

uint8_t nothingFlashedStatus() { return unattendedRun ? exitNothingFlashed : exitInteractiveRun; }

void refuseRunWithoutMenus(int argc, char** argv) {
#if MERIDOX_DOS
  const char* tail = "MERIDOX's menus need standard output on the console; FILE /RUN needs none.";
#elif MERIDOX_WINDOWS
  // Unquoted, a path with blanks is several arguments, and /RUN not the second.
  const char* tail =
      "MERIDOX's menus need a console window; FILE /RUN needs none.\n"
      "A FILE with blanks goes in quotes: meridox \"C:\\My ROMs\\CRW4816A.BIN\" /RUN";
#else
  const char* tail = "MERIDOX's menus need a terminal that can move the cursor; FILE /RUN needs none.";
#endif
  int fileAt = argc > 1 && equalsUpperCased(argv[1], "-N") ? 2 : 1;
  const char* next = fileAt + 1 < argc ? argv[fileAt + 1] : "";
  char line[256];
  // The argument after the file was meant as an option: say so, or a
  // script's author reads only that the menus need a terminal.
  if (next[0] == '/' || next[0] == '-') std::snprintf(line, sizeof line, "%.40s is not /RUN. %s", next, tail);
  else std::snprintf(line, sizeof line, "%s", tail);
  dosWriteStdoutLine(line);
  dosExit(exitNothingFlashed);
}

void handleArguments(int argc, char** argv) {
  commandLineResult = loadCannotOpen;
  unattendedRun = asksUnattendedRun(argc, argv);
  if (argc < 2) return;

  if (!equalsUpperCased(argv[1], "-N")) {
    bool taken = takeFileName(argv[1]);
    for (uint8_t i = 0; i < driveCount; ++i) {
      makeDriveCurrent(i);
      inquireDrive(currentBasePort, currentDeviceBit, inquiryData);
      commandLineResult = tryLoad(taken);
      if (commandLineResult == loadOk) break;
    }
    // Of no drive found: perhaps of one left out, which then counts as not
    // flashed. Only unattended, where each drive's model is checked before
    // its download: the menus would offer the image to the current drive.
    const char* where;
    const char* text;
    bool ofNoneFound = driveCount == 0 || commandLineResult == loadDifferentModel;
    for (int i = 0; unattendedRun && taken && ofNoneFound && leftOutDrive(i, &where, &text); ++i) {
      if (!text) continue;
      loadTried = true;
      commandLineResult = loadRomFile(romFileName, productOf(text));
      if (commandLineResult != loadDifferentModel) break;
    }
    return;
  }

  singleDriveForm = true;
  if (argc < 3) return;
  commandLineResult = tryLoad(takeFileName(argv[2]));
}

const char* commandLineLoadFailure() {
  if (!loadTried || commandLineResult == loadOk) return nullptr;
  if (std::strlen(nameArgument) >= sizeof romFileName)
    std::snprintf(loadFailureLine, sizeof loadFailureLine, "FILE NAME TOO LONG !! MORE THAN %u CHARACTERS [%.40s...]",
                  unsigned(sizeof romFileName - 1), nameArgument);
  else
    std::snprintf(loadFailureLine, sizeof loadFailureLine, "%s [%s]", fileErrorText(commandLineResult), nameArgument);
  return loadFailureLine;
}

void endRunWithoutImage() {
  if (const char* why = commandLineLoadFailure()) {
    conSetAttr(0x07);
    // The loader's words say that the file is bad; these say where.
    if (const char* problem = commandLineResult == loadInvalid ? loadProblem() : nullptr)
      conPrintf("%s: %s\r\n", nameArgument, problem);
    conPutString(why);
    conPutString("\r\n");
  }
  // The search form tried every drive: "different model" means none is of it.
  bool noDriveOfModel = driveCount == 0 || (!singleDriveForm && commandLineResult == loadDifferentModel);
  // But a drive left out whose model is unknown may be of it.
  if (noDriveOfModel && anyLeftOutOfUnknownModel()) {
    noteLeftOutDrivesOfModel(false);
    finishUnattendedRun(false);
  }
  exitWithReport(
      noDriveOfModel ? "NOTHING FLASHED !! NO DRIVE OF THIS MODEL" : "NOTHING FLASHED !! ROM FILE NOT LOADED",
      exitNothingFlashed);
}

void runCommandLineDownload() {
  if (commandLineResult != loadOk) return;
  refreshBufferWindow(2);
  refreshInfoPanel();
  if (!unattendedRun) return;

  // Between two drives a stop request waits too, and no download starts after it.
  holdStops();
  for (uint8_t i = 0; i < driveCount; ++i) {
    if (stopRequested()) finishUnattendedRun(true);
    makeDriveCurrent(i);
    // A drive that no longer answers must not be judged by the previous
    // drive's reply, which would send it an image of another model.
    std::memset(inquiryData, 0, sizeof inquiryData);
    if (inquireDrive(currentBasePort, currentDeviceBit, inquiryData) == 0) {
      reportUnattendedLine(noteSilentDrive());
      continue;
    }
    if (!romMatchesDrive(inquiryProduct())) continue;
    if (runsImage()) {
      reportUnattendedLine(noteCurrentDrive());
      continue;
    }
    if (stopRequested()) finishUnattendedRun(true);
    // A drive that refused before its data phase, or answered with data, has
    // emptied the store.
    if (imageLoaded()) {
      runDownload(1);
    } else {
      reportUnattendedLine(noteSkippedDrive());
    }
  }
  noteLeftOutDrivesOfModel(true);
  finishUnattendedRun(false);
}

void leaveOnStop() {
  if (!mainScreenBuilt()) exitWithReport("DOWNLOAD STOPPED !! NOTHING FLASHED", nothingFlashedStatus());
  if (unattendedRun && commandLineResult == loadOk) finishUnattendedRun(true);
  // Interactive: the drives flashed in this session, and the status as always.
  char closing[64];
  if (driveOutcomes.flashed)
    std::snprintf(closing, sizeof closing, "DOWNLOAD STOPPED !! %u DRIVE(S) FLASHED", unsigned(driveOutcomes.flashed));
  else std::snprintf(closing, sizeof closing, "DOWNLOAD STOPPED !! NOTHING FLASHED");
  exitWithReport(closing, exitInteractiveRun);
}

void resetCommandLineState() {
  unattendedRun = 0;
  commandLineResult = 0;
  nameArgument = nullptr;
  loadTried = false;
  singleDriveForm = false;
  loadFailureLine[0] = '\0';
}
