// This PC's name for the flash history, from the kernel's DMI folder.
#pragma once
#include <string>

namespace onlinux {

// sys_vendor, product_name and product_serial (else board_serial; both
// readable by root only) of root; "" when none says anything.
std::string pcName(const std::string& root = "/sys/class/dmi/id");

}  // namespace onlinux
