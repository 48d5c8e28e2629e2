#include "host/ide/machinefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
      if (line[i] == '"')
        inQuote = !inQuote;
      else
        token.text += line[i];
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

bool padField(const std::string& key, const std::string& value, size_t width, std::string& out, std::string& problem) {
  if (value.size() > width) {
    problem = key + " \"" + value + "\" is longer than " + std::to_string(width) + " bytes";
    return false;
  }
  out = value + std::string(width - value.size(), ' ');
  return true;
}

bool parseFault(const std::string& value, CdrwFault& fault) {
  static const struct {
    const char* name;
    CdrwFault fault;
  } faults[] = {{"none", CdrwFault::none},           {"refuse", CdrwFault::refuse},
                {"silent", CdrwFault::silent},       {"stuck-busy", CdrwFault::stuckBusy},
                {"odd-blocks", CdrwFault::oddBlocks}, {"over-ask", CdrwFault::overAsk}};
  for (const auto& f : faults)
    if (value == f.name) {
      fault = f.fault;
      return true;
    }
  return false;
}

const char* kindName(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::disk: return "disk";
    case DeviceKind::cdrom: return "cdrom";
    case DeviceKind::cdrw: return "cdrw";
    case DeviceKind::passthrough: return "passthrough";
    default: return "empty";
  }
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

bool parseDevice(const std::vector<Token>& tokens, const std::string& baseFolder, DeviceDescription& device,
                 std::string& problem) {
  const std::string& positionName = tokens[0].text;
  if (tokens.size() < 2) {
    problem = "missing device kind for " + positionName;
    return false;
  }
  const std::string& kind = tokens[1].text;
  device = DeviceDescription();
  if (kind == "empty") {
    device.kind = DeviceKind::empty;
  } else if (kind == "disk") {
    device.kind = DeviceKind::disk;
  } else if (kind == "cdrom") {
    device.kind = DeviceKind::cdrom;
    device.config.identity = DeviceIdentity{"GENERIC ", "CD-ROM          ", "1.00"};
  } else if (kind == "cdrw") {
    device.kind = DeviceKind::cdrw;
  } else if (kind == "passthrough") {
    device.kind = DeviceKind::passthrough;
  } else {
    problem = "unknown device kind '" + kind + "'";
    return false;
  }
  std::vector<std::string> seen;
  for (size_t i = 2; i < tokens.size(); ++i) {
    const std::string& text = tokens[i].text;
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
      problem = "expected key=value, found '" + text + "'";
      return false;
    }
    std::string key = text.substr(0, eq);
    std::string value = text.substr(eq + 1);
    bool atapi = device.kind == DeviceKind::cdrom || device.kind == DeviceKind::cdrw;
    bool identityKey = key == "vendor" || key == "product" || key == "revision";
    bool flashKey = key == "flash" || key == "flash-size" || key == "block" || key == "busy" || key == "fault" ||
                    key == "takes";
    bool passthroughKey = device.kind == DeviceKind::passthrough && key == "device";
    if (!(atapi && identityKey) && !(device.kind == DeviceKind::cdrw && flashKey) && !passthroughKey) {
      problem = std::string("unknown setting '") + key + "' for " + kindName(device.kind);
      return false;
    }
    for (const std::string& s : seen)
      if (s == key) {
        problem = key + " given twice";
        return false;
      }
    seen.push_back(key);
    CdrwConfig& c = device.config;
    bool ok = true;
    if (key == "vendor") {
      ok = padField(key, value, 8, c.identity.vendor, problem);
    } else if (key == "product") {
      ok = padField(key, value, 16, c.identity.product, problem);
    } else if (key == "revision") {
      ok = padField(key, value, 4, c.identity.revision, problem);
    } else if (key == "flash") {
      if (value.empty()) {
        problem = "flash needs a file name";
        return false;
      }
      c.flashPath = resolvePath(baseFolder, value);
    } else if (key == "device") {
      if (value.empty()) {
        problem = "device needs a device node such as /dev/sg1";
        return false;
      }
      device.devicePath = value;
    } else if (key == "flash-size") {
      if (!parseNumber(value, 48, 16u << 20, c.flashSize)) {
        problem = "flash-size must be a number of bytes from 48 to 16777216, not '" + value + "'";
        return false;
      }
    } else if (key == "block") {
      if (!parseNumber(value, 1, 65535, c.block)) {
        problem = "block must be a number of bytes from 1 to 65535, not '" + value + "'";
        return false;
      }
    } else if (key == "busy") {
      if (!parseNumber(value, 0, 600000, c.busyMs)) {
        problem = "busy must be a number of milliseconds from 0 to 600000, not '" + value + "'";
        return false;
      }
    } else if (key == "takes") {
      if (value != "restart" && value != "never") {
        problem = "takes must be restart or never, not '" + value + "'";
        return false;
      }
      c.takes = value == "restart" ? CdrwTakes::restart : CdrwTakes::never;
    } else if (key == "fault") {
      if (!parseFault(value, c.fault)) {
        problem = "unknown fault '" + value + "' (refuse, silent, stuck-busy, odd-blocks, over-ask)";
        return false;
      }
    }
    if (!ok) return false;
  }
  if (device.kind == DeviceKind::passthrough && device.devicePath.empty()) {
    problem = "passthrough needs device=NODE (for example device=/dev/sg1)";
    return false;
  }
  return true;
}

}  // namespace

const char* positionKeyword(int position) { return positionNames[position & 3]; }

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
    if (firstLine[slot])
      return fail(keyword + " given twice (first on line " + std::to_string(firstLine[slot]) + ")");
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
      case DeviceKind::disk: device = std::make_unique<DiskDevice>(clock); break;
      case DeviceKind::cdrom: device = std::make_unique<AtapiDevice>(clock, d.config.identity); break;
      case DeviceKind::cdrw: device = std::make_unique<CdrwDevice>(clock, d.config); break;
      default: break;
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
