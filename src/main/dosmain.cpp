// Entry point of MERIDOX.EXE (crt0.S calls dosMain): the DOS platform's
// start, the command line from the PSP, then the program.
#include <cstring>

#include "app/startup.h"
#include "dos/realmode.h"
#include "platform/pc.h"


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

}  // namespace

extern "C" [[noreturn]] void dosMain() {
  startClock();
  startConsole();
  catchCtrlBreak();
  readEnvironment();
  if (*programPath()) strncpy(programName, programPath(), sizeof programName - 1);
  int count = splitCommandTail();
  meridoxMain(count, arguments);
}
