#include "host/stdoutcheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
int lostOutput = 0;  // the first error of a write past stdio
}

void noteStandardOutputError(int error) {
  if (!lostOutput) lostOutput = error ? error : EIO;
}

bool closeStandardOutput(const char* program) {
  int error = lostOutput;
  errno = 0;
  bool failed = error != 0 || std::ferror(stdout);
  if (std::fflush(stdout) != 0) failed = true;
  if (!error) error = errno;
  errno = 0;
  if (std::fclose(stdout) != 0) {
    failed = true;
    if (!error) error = errno;
  }
  if (!failed) return true;
  if (error == EPIPE) readerGone();
  std::fprintf(stderr, "%s: write error%s%s\n", program, error ? ": " : "", error ? std::strerror(error) : "");
  return false;
}
