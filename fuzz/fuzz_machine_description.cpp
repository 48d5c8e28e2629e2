// parseMachineDescription on arbitrary text. An accepted description must
// hold only values the simulated PC can be built from; a rejected one must
// name the source and line in one line and leave the caller's record alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzpc.h"
#include "host/ide/machinefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ide::MachineDescription out;
  out.conventionalKB = 12345;  // no description can give this
  std::string error;
  bool ok = ide::parseMachineDescription(text, "/fuzz/base", "fuzz.txt", out, error);
  if (!ok) {
    FUZZ_CHECK(out.conventionalKB == 12345);
    FUZZ_CHECK(error.rfind("fuzz.txt:", 0) == 0);
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    return 0;
  }
  FUZZ_CHECK(out.conventionalKB <= 640);
  FUZZ_CHECK(out.xmsInstalled || out.xmsKB == 0);
  for (const ide::DeviceDescription& d : out.positions) {
    if (d.kind == ide::DeviceKind::cdrom || d.kind == ide::DeviceKind::cdrw) {
      FUZZ_CHECK(d.config.identity.vendor.size() == 8);
      FUZZ_CHECK(d.config.identity.product.size() == 16);
      FUZZ_CHECK(d.config.identity.revision.size() == 4);
    }
    if (d.kind == ide::DeviceKind::cdrw) {
      FUZZ_CHECK(d.config.flashSize >= 48 && d.config.flashSize <= (16u << 20));
      FUZZ_CHECK(d.config.block >= 1 && d.config.block <= 65535);
      FUZZ_CHECK(d.config.busyMs <= 600000);
    }
    FUZZ_CHECK((d.kind == ide::DeviceKind::passthrough) == !d.devicePath.empty());
  }
  return 0;
}
