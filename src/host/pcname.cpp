#include "host/pcname.h"

#include <cctype>

namespace host {

namespace {

std::string trimmed(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// What firmware writes when the maker filled nothing in; "Not Applicable",
// "Not Available" and their kin all start alike.
bool placeholder(const std::string& text) {
  // clang-format off
  static const char* const known[] = {"to be filled by o.e.m.", "default string", "system product name",
                                      "system manufacturer", "system serial number", "none", "oem", "o.e.m.",
                                      "0", "00000000", "123456789", "n/a"};
  // clang-format on
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty() || lower.rfind("not ", 0) == 0) return true;
  for (const char* k : known)
    if (lower == k) return true;
  return false;
}

std::string meaningful(const std::string& text) {
  std::string t = trimmed(text);
  return placeholder(t) ? "" : t;
}

}  // namespace

std::string pcName(const PcIdentity& identity) {
  std::string vendor = meaningful(identity.vendor), product = meaningful(identity.product);
  std::string serial = meaningful(identity.serial);
  std::string name = vendor;
  if (!product.empty()) name += (name.empty() ? "" : " ") + product;
  if (!serial.empty()) name += (name.empty() ? "serial " : ", serial ") + serial;
  return name;
}

bool smbiosIdentity(const uint8_t* table, size_t length, PcIdentity& out) {
  bool system = false;
  std::string boardSerial;
  size_t at = 0;
  while (at + 4 <= length) {
    uint8_t type = table[at], formatted = table[at + 1];
    if (formatted < 4 || at + formatted > length) break;
    // The strings follow the formatted area, each NUL-ended, the set ended by one more NUL.
    std::vector<std::string> strings;
    size_t s = at + formatted;
    while (s < length && table[s] != 0) {
      size_t end = s;
      while (end < length && table[end] != 0) ++end;
      strings.emplace_back(reinterpret_cast<const char*>(table + s), end - s);
      s = end + 1;
    }
    auto text = [&](size_t offset) -> std::string {
      if (offset >= formatted) return "";
      uint8_t index = table[at + offset];
      return index >= 1 && index <= strings.size() ? strings[index - 1] : "";
    };
    if (type == 1 && !system) {
      out.vendor = text(4);
      out.product = text(5);
      out.serial = text(7);
      system = true;
    } else if (type == 2 && boardSerial.empty()) {
      boardSerial = text(7);
    } else if (type == 127) {
      break;
    }
    // Past the set's final NUL (a structure without strings has two).
    at = strings.empty() ? s + 2 : s + 1;
  }
  if (system && meaningful(out.serial).empty()) out.serial = boardSerial;
  return system;
}

}  // namespace host
