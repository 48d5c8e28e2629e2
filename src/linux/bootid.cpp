// Linux names each boot; src/posix/files.cpp has the rest of host/files.h.
#include <fstream>

#include "host/files.h"

namespace host {

std::string bootIdentity() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  in >> id;
  return id;
}

}  // namespace host
