// Writes a sample ROM file: a 512 KB binary image, or (for a name ending in
// .OBJ) the Intel HEX form of a 64 KB device image.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <string>

#include "host/ide/romimage.h"
#include "host/stdoutcheck.h"

namespace {

void usage(FILE* to) {
  std::fprintf(to,
               "Usage: mkrom [options] -o FILE\n"
               "       mkrom --help | -h\n"
               "Writes a sample ROM file for MERIDOX: a 512 KB binary image, or for a name\n"
               "ending in .OBJ (or --form hex) the Intel HEX form of a 64 KB device image.\n"
               "  --vendor TEXT      8 bytes, default \"TALVERO \"\n"
               "  --product TEXT     16 bytes, default \"CRW-4816A       \"\n"
               "  --revision TEXT    4 bytes, default \"1.10\"\n"
               "  --form bin|hex     default: hex for a name ending in .OBJ, else bin\n"
               "  --size-code N      hex form: byte at 0xFFED (8 = 56 KB image), default 8\n"
               "  --type N           hex form: byte at 0xFFEC, default 1\n"
               "  --record 16|32     hex form: data bytes per record, default 16\n"
               "  --seed N           content seed, default from the identification\n"
               "Exit status: 0 written (or --help), 1 not written (or the usage not\n"
               "written), 2 wrong arguments: one line on standard error names the argument.\n");
}

// Accepts text only if strtoul consumed all of it: "" fails on its first character, "12x" because
// end stops at the x. Base 0 lets the prefix choose the radix, so 0x10 is 16 and 010 is 8. value
// is overwritten even on failure.
bool number(const char* text, unsigned long max, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text, &end, 0);
  return *text && end && *end == 0 && value <= max;
}

bool endsWithObj(const std::string& name) {
  // Without this, size() - 4 would wrap around for a short name and substr would throw.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // toupper is undefined for negative values, which a plain char above 127 can be.
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".OBJ";
}

// One line for wrong arguments, status 2.
int wrongArguments(const std::string& why) {
  std::fprintf(stderr, "mkrom: %s (mkrom --help shows the usage)\n", why.c_str());
  return 2;
}

int make(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  ide::DeviceIdentity id{"TALVERO ", "CRW-4816A       ", "1.10"};
  std::string output, form;
  unsigned long sizeCode = ide::sizeCode56K, type = 1, record = 16, seed = 0;
  bool seedGiven = false;
  std::set<std::string> given;
  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    static const std::set<std::string> known = {"--vendor", "--product", "--revision", "--form", "--size-code",
                                                "--type",   "--record",  "--seed",     "-o"};
    if (!known.count(opt)) return wrongArguments("unknown argument '" + opt + "'");
    // A second value would silently win over the first.
    if (!given.insert(opt).second) return wrongArguments(opt + " given twice");
    if (i + 1 >= argc) return wrongArguments(opt + " needs a value");
    const char* value = argv[++i];
    bool ok = true;
    if (opt == "--vendor") {
      id.vendor = value;
      ok = id.vendor.size() <= 8;
    } else if (opt == "--product") {
      id.product = value;
      ok = id.product.size() <= 16;
    } else if (opt == "--revision") {
      id.revision = value;
      ok = id.revision.size() <= 4;
    } else if (opt == "--form") {
      form = value;
      ok = form == "bin" || form == "hex";
    } else if (opt == "--size-code") {
      ok = number(value, 255, sizeCode);
    } else if (opt == "--type") {
      ok = number(value, 255, type);
    } else if (opt == "--record") {
      ok = number(value, 32, record) && (record == 16 || record == 32);
    } else if (opt == "--seed") {
      ok = number(value, 0xFFFFFFFFul, seed);
      seedGiven = true;
    } else {
      output = value;
      ok = !output.empty();
    }
    if (!ok) return wrongArguments("bad value '" + std::string(value) + "' for " + opt);
  }
  if (output.empty()) return wrongArguments("no output file (-o FILE)");
  if (form.empty()) form = endsWithObj(output) ? "hex" : "bin";
  uint32_t useSeed = seedGiven ? static_cast<uint32_t>(seed) : ide::seedFor(id);
  bool written;
  if (form == "hex") {
    auto device = ide::makeDeviceImage(id, static_cast<uint8_t>(type), static_cast<uint8_t>(sizeCode), useSeed);
    std::string text =
        ide::toIntelHex(device, ide::deviceFirstAddress, ide::deviceImageBytes, static_cast<uint32_t>(record));
    written = ide::writeBytes(output, std::vector<uint8_t>(text.begin(), text.end()));
  } else {
    written = ide::writeBytes(output, ide::makeBinaryRom(id, useSeed));
  }
  if (!written) {
    std::fprintf(stderr, "mkrom: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  guardStandardDescriptors();
  int status = 1;
  try {
    status = make(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkrom: %s\n", e.what());
  }
  return closeStandardOutput("mkrom") ? status : 1;
}
