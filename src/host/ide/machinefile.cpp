#include "host/ide/machinefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include "host/files.h"

namespace ide {

namespace {

const char* const positionNames[4] = {"primary-master", "primary-slave", "secondary-master", "secondary-slave"};

// A message with text from the file as a terminal may show it: bytes that
// are not printable ASCII as \xHH, and a word longer than 100 characters
// cut to 100 and "...".
std::string shown(const std::string& text) {
  constexpr size_t longestWord = 100;
  std::string out;
  size_t word = 0;
  for (unsigned char c : text) {
    if (c == ' ') {
      word = 0;
      out += ' ';
      continue;
    }
    if (word > longestWord) continue;
    if (++word > longestWord) {
      out += "...";
      continue;
    }
    if (c < 0x20 || c >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Token {
  std::string text;  // quotes removed
};

// Splits a line (comment already cut) into blank-separated tokens; a quoted
// part keeps its blanks.
bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& problem) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    Token token;
    bool inQuote = false;
    while (i < line.size() && (inQuote || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r'))) {
      if (line[i] == '"') inQuote = !inQuote;
      else token.text += line[i];
      ++i;
    }
    if (inQuote) {
      problem = "unterminated quote";
      return false;
    }
    tokens.push_back(token);
  }
  return true;
}

std::string cutComment(const std::string& line) {
  bool inQuote = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') inQuote = !inQuote;
    if (line[i] == '#' && !inQuote) return line.substr(0, i);
  }
  return line;
}

bool parseNumber(const std::string& text, uint32_t min, uint32_t max, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v < min || v > max) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// Paths are UTF-8 (on Windows a narrow path would be the ANSI code page's).
std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string textOf(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string resolvePath(const std::string& baseFolder, const std::string& value) {
  std::filesystem::path p = pathOf(value);
  if (p.is_relative() && !baseFolder.empty()) p = pathOf(baseFolder) / p;
  return textOf(p.lexically_normal());
}

// The words of the kinds, faults and takes, in the order of their enums.
const char* const kindWords[deviceKindCount] = {"empty", "disk", "cdrom", "cdrw", "passthrough"};
const char* const faultWords[] = {"none", "refuse", "silent", "stuck-busy", "odd-blocks", "over-ask", nullptr};
const char* const takesWords[] = {"restart", "never", nullptr};
static_assert(std::size(faultWords) == static_cast<size_t>(CdrwFault::overAsk) + 2);
static_assert(std::size(takesWords) == static_cast<size_t>(CdrwTakes::never) + 2);

constexpr unsigned kindBit(DeviceKind kind) { return 1u << static_cast<int>(kind); }
constexpr unsigned atapiKinds = kindBit(DeviceKind::cdrom) | kindBit(DeviceKind::cdrw);
constexpr unsigned cdrwKind = kindBit(DeviceKind::cdrw);

using D = DeviceDescription;
using S = const std::string&;
const DeviceKey keys[] = {
    {"vendor", atapiKinds, DeviceKey::text, 0, 8, nullptr, nullptr,
     [](D& d, S text, uint32_t) { d.config.identity.vendor = text; }},
    {"product", atapiKinds, DeviceKey::text, 0, 16, nullptr, nullptr,
     [](D& d, S text, uint32_t) { d.config.identity.product = text; }},
    {"revision", atapiKinds, DeviceKey::text, 0, 4, nullptr, nullptr,
     [](D& d, S text, uint32_t) { d.config.identity.revision = text; }},
    {"flash", cdrwKind, DeviceKey::file, 0, 0, "a file name", nullptr,
     [](D& d, S text, uint32_t) { d.config.flashPath = text; }},
    {"flash-size", cdrwKind, DeviceKey::number, 48, 16u << 20, "bytes", nullptr,
     [](D& d, S, uint32_t number) { d.config.flashSize = number; }},
    {"block", cdrwKind, DeviceKey::number, 1, 65535, "bytes", nullptr,
     [](D& d, S, uint32_t number) { d.config.block = number; }},
    {"busy", cdrwKind, DeviceKey::number, 0, 600000, "milliseconds", nullptr,
     [](D& d, S, uint32_t number) { d.config.busyMs = number; }},
    {"fault", cdrwKind, DeviceKey::word, 0, 0, nullptr, faultWords,
     [](D& d, S, uint32_t index) { d.config.fault = static_cast<CdrwFault>(index); }},
    {"takes", cdrwKind, DeviceKey::word, 0, 0, nullptr, takesWords,
     [](D& d, S, uint32_t index) { d.config.takes = static_cast<CdrwTakes>(index); }},
    {"device", kindBit(DeviceKind::passthrough), DeviceKey::drive, 0, 0, "a drive such as /dev/sg1, or E: on Windows",
     nullptr, [](D& d, S text, uint32_t) { d.devicePath = text; }},
};

// "a, b or c"
std::string listed(const char* const* words) {
  std::string out;
  for (const char* const* w = words; *w; ++w) {
    if (w != words) out += w[1] ? ", " : " or ";
    out += *w;
  }
  return out;
}

// Checks a value against its key and stores it.
bool setKey(const DeviceKey& key, const std::string& value, const std::string& baseFolder, DeviceDescription& device,
            std::string& problem) {
  const std::string name = key.name;
  std::string text = value;
  uint32_t number = 0;
  switch (key.value) {
    case DeviceKey::text:
      if (value.size() > key.max) {
        problem = name + " \"" + value + "\" is longer than " + std::to_string(key.max) + " bytes";
        return false;
      }
      text.resize(key.max, ' ');
      break;
    case DeviceKey::file:
    case DeviceKey::drive:
      // A drive is placed through the list MERIDOX_DRIVES takes, where a
      // comma parts two drives and "-" is no drive.
      if (value.empty() || (key.value == DeviceKey::drive && (value == "-" || value.find(',') != std::string::npos))) {
        problem = name + " needs " + key.what;
        return false;
      }
      if (key.value == DeviceKey::file) text = resolvePath(baseFolder, value);
      break;
    case DeviceKey::number:
      if (!parseNumber(value, key.min, key.max, number)) {
        problem = name + " must be a number of " + key.what + " from " + std::to_string(key.min) + " to " +
                  std::to_string(key.max) + ", not '" + value + "'";
        return false;
      }
      break;
    case DeviceKey::word:
      while (key.words[number] && value != key.words[number]) ++number;
      if (!key.words[number]) {
        problem = name + " must be " + listed(key.words) + ", not '" + value + "'";
        return false;
      }
      break;
  }
  key.store(device, text, number);
  return true;
}

bool parseDevice(const std::vector<Token>& tokens, const std::string& baseFolder, DeviceDescription& device,
                 std::string& problem) {
  const std::string& positionName = tokens[0].text;
  if (tokens.size() < 2) {
    problem = "missing device kind for " + positionName;
    return false;
  }
  const std::string& kind = tokens[1].text;
  int k = 0;
  while (k < deviceKindCount && kind != kindWords[k]) ++k;
  if (k == deviceKindCount) {
    problem = "unknown device kind '" + kind + "'";
    return false;
  }
  device = DeviceDescription();
  device.kind = static_cast<DeviceKind>(k);
  // A cdrom is of any maker until its line says otherwise; a cdrw is the maker's.
  if (device.kind == DeviceKind::cdrom) device.config.identity = DeviceIdentity();
  std::vector<std::string> seen;
  for (size_t i = 2; i < tokens.size(); ++i) {
    const std::string& text = tokens[i].text;
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
      problem = "expected key=value, found '" + text + "'";
      return false;
    }
    std::string name = text.substr(0, eq);
    const DeviceKey* key = nullptr;
    for (const DeviceKey& candidate : keys)
      if (name == candidate.name && (candidate.kinds & kindBit(device.kind))) key = &candidate;
    if (!key) {
      problem = "unknown setting '" + name + "' for " + kind;
      return false;
    }
    for (const std::string& s : seen)
      if (s == name) {
        problem = name + " given twice";
        return false;
      }
    seen.push_back(name);
    if (!setKey(*key, text.substr(eq + 1), baseFolder, device, problem)) return false;
  }
  if (device.kind == DeviceKind::passthrough && device.devicePath.empty()) {
    problem = "passthrough needs device=DRIVE (for example device=/dev/sg1, or device=E: on Windows)";
    return false;
  }
  return true;
}

}  // namespace

const char* positionKeyword(int position) { return positionNames[position & 3]; }

const char* kindName(DeviceKind kind) { return kindWords[static_cast<int>(kind)]; }

const char* faultName(CdrwFault fault) { return faultWords[static_cast<int>(fault)]; }

std::span<const DeviceKey> deviceKeys() { return keys; }

bool parseMachineDescription(const std::string& text, const std::string& baseFolder, const std::string& sourceName,
                             MachineDescription& out, std::string& error) {
  MachineDescription result;
  int firstLine[9] = {};  // xms, conventional, mouse, four positions, boot ID, pc
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  std::vector<Token> tokens;
  auto fail = [&](const std::string& problem) {
    error = sourceName + ":" + std::to_string(lineNumber) + ": " + shown(problem);
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    std::string problem;
    if (!tokenize(cutComment(line), tokens, problem)) return fail(problem);
    if (tokens.empty()) continue;
    const std::string& keyword = tokens[0].text;
    int slot = -1;
    if (keyword == "xms") slot = 0;
    if (keyword == "conventional") slot = 1;
    if (keyword == "mouse") slot = 2;
    for (int p = 0; p < 4; ++p)
      if (keyword == positionNames[p]) slot = 3 + p;
    if (keyword == "boot") slot = 7;
    if (keyword == "pc") slot = 8;
    if (slot < 0) return fail("unknown setting '" + keyword + "'");
    if (firstLine[slot]) return fail(keyword + " given twice (first on line " + std::to_string(firstLine[slot]) + ")");
    firstLine[slot] = lineNumber;
    if (slot == 7) {
      if (tokens.size() != 3 || tokens[1].text != "ID" || tokens[2].text.empty())
        return fail("boot takes ID and one value: boot ID VALUE");
      result.bootId = tokens[2].text;
      continue;
    }
    if (slot == 8) {
      if (tokens.size() != 2 || tokens[1].text.empty()) return fail("pc takes one name: pc NAME (quoted with blanks)");
      result.pcName = tokens[1].text;
      continue;
    }
    if (slot >= 3) {
      if (!parseDevice(tokens, baseFolder, result.positions[slot - 3], problem)) return fail(problem);
      result.positions[slot - 3].line = lineNumber;
      continue;
    }
    if (tokens.size() != 2) return fail(keyword + " takes one value");
    const std::string& value = tokens[1].text;
    if (slot == 0) {
      if (value == "none") {
        result.xmsInstalled = false;
        result.xmsKB = 0;
      } else if (!parseNumber(value, 0, 4u << 20, result.xmsKB)) {
        return fail("xms must be a number of KB or none, not '" + value + "'");
      }
    } else if (slot == 1) {
      if (!parseNumber(value, 0, 640, result.conventionalKB))
        return fail("conventional must be a number of KB from 0 to 640, not '" + value + "'");
    } else {
      if (value != "yes" && value != "no") return fail("mouse must be yes or no, not '" + value + "'");
      result.mouse = value == "yes";
    }
  }
  // Two drives on one flash file would overwrite each other's firmware.
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) {
      const DeviceDescription& da = result.positions[a];
      const DeviceDescription& db = result.positions[b];
      if (da.kind == DeviceKind::cdrw && db.kind == DeviceKind::cdrw && !da.config.flashPath.empty() &&
          da.config.flashPath == db.config.flashPath) {
        lineNumber = firstLine[3 + b];
        return fail(std::string("flash file already used by ") + positionNames[a]);
      }
    }
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) {
      const DeviceDescription& da = result.positions[a];
      const DeviceDescription& db = result.positions[b];
      if (da.kind == DeviceKind::passthrough && db.kind == DeviceKind::passthrough && da.devicePath == db.devicePath) {
        lineNumber = firstLine[3 + b];
        return fail(std::string("device ") + db.devicePath + " already used by " + positionNames[a]);
      }
    }
  out = result;
  return true;
}

bool loadMachineDescription(const std::string& path, MachineDescription& out, std::string& error) {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  std::string failure;
  host::WholeRead read = host::readFileWhole(path, 1u << 20, bytes, size, failure);
  const char* why = read == host::WholeRead::missing      ? "no such file"
                    : read == host::WholeRead::folder     ? "it is a directory"
                    : read == host::WholeRead::notRegular ? "not a regular file"
                    : read == host::WholeRead::tooLarge   ? "larger than 1 MB"
                    : read == host::WholeRead::failed     ? failure.c_str()
                                                          : nullptr;
  if (why) {
    error = path + ": cannot read the machine description (" + why + ")";
    return false;
  }
  std::string base = textOf(pathOf(path).parent_path());
  MachineDescription parsed;
  if (!parseMachineDescription(std::string(bytes.begin(), bytes.end()), base, path, parsed, error)) return false;
  for (const DeviceDescription& d : parsed.positions) {
    std::vector<uint8_t> content;
    std::string problem;
    if (d.kind == DeviceKind::cdrw && !d.config.flashPath.empty() &&
        !readFlashFile(d.config.flashPath, d.config.flashSize, content, problem)) {
      error = path + ":" + std::to_string(d.line) + ": " + shown(problem);
      return false;
    }
  }
  out = parsed;
  return true;
}

std::unique_ptr<IdeBus> buildIdeBus(const MachineDescription& description, Clock* clock) {
  auto bus = std::make_unique<IdeBus>();
  for (int p = 0; p < 4; ++p) {
    const DeviceDescription& d = description.positions[p];
    std::unique_ptr<IdeDevice> device;
    switch (d.kind) {
      case DeviceKind::disk:
        device = std::make_unique<DiskDevice>(clock);
        break;
      case DeviceKind::cdrom:
        device = std::make_unique<AtapiDevice>(clock, d.config.identity);
        break;
      case DeviceKind::cdrw:
        device = std::make_unique<CdrwDevice>(clock, d.config);
        break;
      default:
        break;
    }
    bus->attach(static_cast<Position>(p), std::move(device));
  }
  return bus;
}

void applyMachineSettings(const MachineDescription& description, Machine& machine) {
  machine.xms.installed = description.xmsInstalled;
  machine.xms.freeKB = description.xmsKB;
  machine.conventionalKB = description.conventionalKB;
  machine.bootId = bootOf(description);
  machine.pcName = description.pcName.empty() ? "simulated" : description.pcName;
}

std::string bootOf(const MachineDescription& description) {
  if (!description.bootId.empty()) return description.bootId;
  // Left out, the simulated PC is switched on for each run: a new boot.
  char id[24];
  std::snprintf(id, sizeof id, "run-%08x", static_cast<unsigned>(std::random_device()()));
  return id;
}

}  // namespace ide
