// Entry point of MERIDOX.EXE (crt0.S calls dosMain): the DOS platform's
// start, the command line from the PSP, then the program.
#include <cstring>

#include "app/startup.h"
#include "platform/dos16/realmode.h"
#include "platform/pc.h"


namespace {

constexpr int maxArguments = 16;
char programName[80] = "MERIDOX.EXE";
char commandTail[128];
char* arguments[maxArguments + 1];

// The full path DOS 3 and later put after the environment's strings.
void takeProgramName() {
  FarPtr psp = static_cast<FarPtr>(programSegmentPrefix) << 16;
  FarPtr env = static_cast<FarPtr>(peekWord(psp + 0x2C)) << 16;
  if (env == 0) return;
  uint32_t at = 0;
  while (at < 0x8000 && (farPeek(env, at) != 0 || farPeek(env, at + 1) != 0)) ++at;
  at += 2;
  if (farPeek(env, at) != 1 || farPeek(env, at + 1) != 0) return;  // no path follows
  at += 2;
  uint16_t n = 0;
  for (uint8_t c; n + 1u < sizeof programName && (c = farPeek(env, at + n)) != 0; ++n) programName[n] = static_cast<char>(c);
  if (n) programName[n] = 0;
}

// Blank-separated words of the command tail at PSP:80h.
int splitCommandTail() {
  FarPtr psp = static_cast<FarPtr>(programSegmentPrefix) << 16;
  uint8_t length = farPeek(psp, 0x80);
  if (length > sizeof commandTail - 1) length = sizeof commandTail - 1;
  farRead(commandTail, psp, 0x81, length);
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
  takeProgramName();
  int count = splitCommandTail();
  meridoxMain(count, arguments);
}
