#include "windows/pcname.h"

#include <windows.h>

#include <vector>

#include "host/pcname.h"

namespace onwindows {

std::string pcName() {
  // 'RSMB' as the firmware-table provider signature.
  const DWORD provider = 0x52534D42;
  UINT size = GetSystemFirmwareTable(provider, 0, nullptr, 0);
  // RawSMBIOSData: calling method, major, minor, DMI revision, a 32-bit length, then the table.
  constexpr UINT header = 8;
  if (size <= header) return "";
  std::vector<uint8_t> raw(size);
  if (GetSystemFirmwareTable(provider, 0, raw.data(), size) != size) return "";
  uint32_t length = raw[4] | raw[5] << 8 | raw[6] << 16 | static_cast<uint32_t>(raw[7]) << 24;
  if (length > size - header) length = size - header;
  host::PcIdentity id;
  if (!host::smbiosIdentity(raw.data() + header, length, id)) return "";
  return host::pcName(id);
}

}  // namespace onwindows
