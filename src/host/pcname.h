// Which PC a history line was written on, from what its firmware tables say
// (DMI on Linux, SMBIOS on Windows): one history shared by several PCs (a
// boot stick's) keeps each PC's flashes apart.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct PcIdentity {
  std::string vendor, product, serial;
};

// "LENOVO 20HRCTO1WW, serial PF0ABCDE": the fields that say something (the
// firmware's placeholders such as "To be filled by O.E.M." left out), blanks
// trimmed; "" when none does.
std::string pcName(const PcIdentity& identity);

// The system's maker, product and serial number from an SMBIOS table
// (structures of type 1, and type 2's serial when the system has none):
// false when the table has no system structure.
bool smbiosIdentity(const uint8_t* table, size_t length, PcIdentity& out);

}  // namespace host
