#include "host/history/line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/history/sha256.h"
#include "host/stdoutcheck.h"

namespace {

std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

}  // namespace

std::string historyLine(const FlashEntry& entry, std::time_t when) {
  char stamp[32];
  // One thread: gmtime's shared result is read at once.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&when));
  std::string digest = "?";
  uint64_t size = 0;
  std::string sizeText = "? bytes";
  if (!entry.hostPath.empty() && sha256OfFile(entry.hostPath, digest, size)) sizeText = std::to_string(size) + " bytes";
  std::string route = entry.route.empty() ? "-" : entry.route;
  return std::string(stamp) + " | " + printable(entry.position) + " | " + printable(route) + " | " +
         printable(entry.inquiryText) + " | " + printable(entry.fileName) + " | " + sizeText + " | sha256 " + digest +
         " | new revision " + printable(entry.revision) + " | " + printable(entry.outcome);
}

int printHistory(const std::string& path) {
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!file) {
    if (path.empty() || errno == ENOENT) {
      std::printf("No flash recorded yet%s%s.\n", path.empty() ? "" : " in ", path.c_str());
      return 0;
    }
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    if (std::fwrite(buffer, 1, got, stdout) != got) {
      noteStandardOutputError(errno);
      break;
    }
  bool ok = !std::ferror(file);
  std::fclose(file);
  if (std::fflush(stdout) != 0) noteStandardOutputError(errno);
  return ok ? 0 : 1;
}
