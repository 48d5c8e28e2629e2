// RUN.EXE for the DOS tests: runs the program named by its first word with
// the rest of the command line, then prints "EXIT STATUS n" (int 21h fn 4Dh)
// on standard output. The engine's shell cannot show the status itself.
// First it writes a marker into text memory just past the visible page
// (B800:0FA0), where the harness finds the engine's copy of the screen.
#include <cstdio>
#include <cstring>

#include "dos/realmode.h"
#include "platform/pc.h"

extern "C" [[noreturn]] void dosMain() {
  const char marker[] = "MERIDOX-SCREEN-MARKER";
  for (size_t i = 0; i < sizeof marker - 1; ++i) {
    pokeByte(videoMemory + 4000 + 2 * i, static_cast<uint8_t>(marker[i]));
    pokeByte(videoMemory + 4000 + 2 * i + 1, 0x5A);
  }

  char tail[128];
  uint8_t length = peekByte(programPrefixAt(offsetof(ProgramPrefix, commandTailLength)));
  if (length > 126) length = 126;
  farCopyBytes(nearToFar(tail), programPrefixAt(offsetof(ProgramPrefix, commandTail)), length, 0);
  tail[length] = 0;

  char* p = tail;
  while (*p == ' ') ++p;
  char* program = p;
  while (*p && *p != ' ') ++p;
  // The child's command tail: the rest, with its leading blank.
  char childTail[128];
  size_t rest = strlen(p);
  childTail[0] = static_cast<char>(rest);
  memcpy(childTail + 1, p, rest);
  childTail[rest + 1] = '\r';
  *p = 0;
  if (!*program) {
    dosWriteStdout("usage: RUN PROGRAM [ARGUMENTS]\r\n");
    dosExit(2);
  }

  ExecParameters parameters = execParameters(nearToFar(childTail));
  int32_t result = dosExecute(program, &parameters);
  char line[48];
  if (result != 0) {
    snprintf(line, sizeof line, "\r\nEXEC FAILED %ld\r\n", static_cast<long>(-result));
    dosWriteStdout(line);
    dosExit(2);
  }
  DosRegs r = dosRegs(0x4D00);
  dosCall(r);
  snprintf(line, sizeof line, "\r\nEXIT STATUS %u\r\n", r.ax & 0xFF);
  dosWriteStdout(line);
  dosExit(0);
}
