#include "main/entry.h"

#include <cstdio>
#include <cstring>

#include "app/cmdline.h"
#include "app/usage.h"
#include "host/files.h"
#include "host/stdoutcheck.h"
#include "platform/pc.h"
#include "screens/exits.h"

// "/dir/ROM.BIN" is a path: a DOS option has one slash. A folder is no file.
bool refusedAsOption(int argc, char** argv) {
  if (argc < 2) return false;
  const char* first = argv[1];
  bool looksLikeOption = first[0] == '-' || (first[0] == '/' && !std::strchr(first + 1, '/'));
  host::PathKind kind = host::pathKind(first);
  bool names = kind != host::PathKind::missing && kind != host::PathKind::folder;
  if (!looksLikeOption || knownFirstArgument(first) || names) return false;
  if (equalsUpperCased(first, "/RUN"))
    std::fprintf(stderr, "meridox: %s comes after the file: meridox FILE /RUN\n", first);
  else
    std::fprintf(stderr, "meridox: unknown option '%s' (meridox --help lists them)\n", first);
  return true;
}

int outputWritten(int status) { return closeStandardOutput("meridox") ? status : exitNothingFlashed; }

void writeStartupLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (!text.empty()) dosWriteStdout(text.c_str());
}
