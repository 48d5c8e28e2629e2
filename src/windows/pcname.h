// This PC's name for the flash history, from the firmware's SMBIOS table.
#pragma once
#include <string>

namespace onwindows {

// "" when Windows gives no table or the table says nothing.
std::string pcName();

}  // namespace onwindows
