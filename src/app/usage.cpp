#include "app/usage.h"

#include <cstdio>
#include <cstring>

#include "drive/atapi.h"
#include "platform/pc.h"
#include "screens/about.h"

namespace {

const char usageText[] =
    "Usage: meridox                   the menus (a cursor-addressing terminal)\n"
    "       meridox FILE [/RUN]       load FILE for the first drive of its model\n"
    "       meridox -N FILE [/RUN]    check FILE against the selected drive only\n"
    "       meridox --help | -h | /?  this text\n"
    "       meridox --version         version and the maker's vendor id\n"
    "\n"
    "  FILE  ROM file: a 512 KB binary image, or Intel HEX records (name ending\n"
    "        in .OBJ); tried against the drives in turn until one is of its model\n"
    "  -N    no search: FILE is checked against the drive selected at start-up\n"
    "        (the first found) only; /RUN still flashes every drive of its model\n"
    "  /RUN  flash every drive of the file's model, one after the other, without\n"
    "        asking; then one line per drive and a closing line (/run works too)\n"
    "\n"
    "A flash in progress is never interrupted: Ctrl+C is an ordinary key, and\n"
    "SIGINT, SIGTERM, SIGHUP and SIGQUIT wait until the drive command has ended.\n"
    "Tab ends a drive wait early.\n"
    "\n"
    "Environment:\n"
    "  MERIDOX_MACHINE  machine description file: run on the simulated PC it\n"
    "                   describes instead of this machine's IDE ports\n"
    "  MERIDOX_DRIVES   positions in order, comma-separated, '-' for empty,\n"
    "                   e.g. /dev/sg1,-,/dev/sr0\n"
    "  COMSPEC, SHELL   command interpreter of File, Dos CMD (the first that\n"
    "                   starts, else /bin/sh)\n"
    "\n"
    "Exit status:\n"
    "  0  --help, --version\n"
    "  1  /RUN: every drive of the file's model flashed; the menus were left\n"
    "  2  /RUN: a download failed, or the run was stopped after a download\n"
    "  3  /RUN: nothing flashed: no drive of the file's model, the file not\n"
    "     loaded, a start-up failure, or stopped before any download; without\n"
    "     /RUN: no menus possible (no terminal, TERM unset or dumb), nothing done\n";

void writeVersion() {
  char text[160];
  std::snprintf(text, sizeof text,
                "MERIDOX %s\n"
                "FLASH DOWNLOAD PROGRAM for ATAPI CD-RW\n"
                "Maker vendor id: \"%.8s\"\n",
                programVersion, reinterpret_cast<const char*>(makerVendorId));
  dosWriteStdout(text);
}

}  // namespace

bool answerInformationRequest(int argc, char** argv) {
  if (argc < 2) return false;
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "/?") == 0) {
    dosWriteStdout(usageText);
    return true;
  }
  if (std::strcmp(first, "--version") == 0) {
    writeVersion();
    return true;
  }
  return false;
}
