/*
 * Reads the DMI identity files and lets host::pcName make the name.
 */
#include "linux/pcname.h"

#include <fstream>

#include "host/pcname.h"

namespace onlinux {

namespace {

// A file that is missing or unreadable gives an empty string.
std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::string pcName(const std::string& root) {
  host::PcIdentity id{firstLine(root + "/sys_vendor"), firstLine(root + "/product_name"),
                      firstLine(root + "/product_serial")};
  // Passing the serial alone shows whether it yields a name by itself.
  if (host::pcName({"", "", id.serial}).empty()) id.serial = firstLine(root + "/board_serial");
  return host::pcName(id);
}

}  // namespace onlinux
