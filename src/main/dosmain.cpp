// Entry point of MERIDOX.EXE (crt0.S calls dosMain): the DOS platform's
// start, the command line from the PSP, a mistyped option refused, then the
// program.
#include <cstdio>
#include <cstring>

#include "app/cmdline.h"
#include "app/startup.h"
#include "app/usage.h"
#include "dos/realmode.h"
#include "platform/pc.h"
#include "screens/exits.h"

namespace {

constexpr int maxArguments = 16;
char programName[80] = "MERIDOX.EXE";
char commandTail[128];
char* arguments[maxArguments + 1];

// Blank-separated words of the command tail at PSP:80h.
int splitCommandTail() {
  uint8_t length = farPeek(programPrefixAt(offsetof(ProgramPrefix, commandTailLength)), 0);
  if (length > sizeof commandTail - 1) length = sizeof commandTail - 1;
  farRead(commandTail, programPrefixAt(offsetof(ProgramPrefix, commandTail)), 0, length);
  commandTail[length] = 0;
  int count = 0;
  arguments[count++] = programName;
  char* p = commandTail;
  while (count < maxArguments) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0 || *p == '\r') break;
    arguments[count++] = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    if (*p) *p++ = 0;
  }
  arguments[count] = nullptr;
  return count;
}

// One line on standard output (where a batch file's log is) instead of a
// ROM file name to search the drives for. "/ROM.BIN" may name a file at
// the root.
void refuseUnknownOption(const char* first) {
  if (!unknownOption(first)) return;
  int16_t handle = dosOpen(first);
  if (handle >= 0) {
    dosClose(handle);
    return;
  }
  char line[96];
  if (equalsUpperCased(first, "/RUN"))
    std::snprintf(line, sizeof line, "MERIDOX: %.20s comes after the file: MERIDOX FILE /RUN", first);
  else std::snprintf(line, sizeof line, "MERIDOX: unknown option %.40s (MERIDOX /? lists them)", first);
  dosWriteStdoutLine(line);
  dosExit(exitNothingFlashed);
}

}  // namespace

extern "C" [[noreturn]] void dosMain() {
  startClock();
  startConsole();
  catchCtrlBreak();
  readEnvironment();
  if (*programPath()) strncpy(programName, programPath(), sizeof programName - 1);
  int count = splitCommandTail();
  if (count > 1) refuseUnknownOption(arguments[1]);
  meridoxMain(count, arguments);
}
