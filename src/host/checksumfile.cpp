/*
 * Finds the digest that a checksum file gives for one file name. The text is first made UTF-8 and
 * cut into lines, and the number of lines picks the parser: one line is read as sha256sum output,
 * any other number as certutil output. Both parsers return an empty string when the name or the
 * digest does not fit, so the caller cannot tell the two cases apart.
 */
#include "host/checksumfile.h"

#include <algorithm>
#include <cctype>
#include <vector>

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts keep bytes above 0x7F from reaching toupper as negative values, which it does not
  // allow.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
  return true;
}

namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool startsNoCase(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && equalNoCase(text.substr(0, start.size()), start);
}

// The size of cp picks one to four bytes; 0xE9, for example, becomes C3 A9.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | (cp >> 12 & 0x3F));
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The text as UTF-8 without its byte order mark.
std::string withoutByteOrderMark(const std::string& text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) return text.substr(3);
  if (text.compare(0, 2, "\xFF\xFE") != 0) return text;
  std::string out;
  // Starts after the two mark bytes; an odd byte at the end is dropped.
  for (size_t i = 2; i + 1 < text.size(); i += 2) {
    uint32_t unit = uint8_t(text[i]) | uint32_t(uint8_t(text[i + 1])) << 8;
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < text.size()) {
      uint32_t low = uint8_t(text[i + 2]) | uint32_t(uint8_t(text[i + 3])) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    appendUtf8(out, unit);
  }
  return out;
}

// Empty lines at the end are dropped because checksumFileDigest picks the format by the number of
// lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string lowerCase(std::string digest) {
  std::transform(digest.begin(), digest.end(), digest.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
  return digest;
}

// sha256sum: 64 hex digits, blanks, an optional '*', the name.
std::string fromSha256sumLine(const std::string& line, const std::string& fileName) {
  // 64 digits, one blank and a name of at least one character make 66, so line[64] exists below.
  if (line.size() < 66) return "";
  std::string digest = line.substr(0, 64);
  if (!std::all_of(digest.begin(), digest.end(), isHexDigit) || !isBlank(line[64])) return "";
  size_t at = 64;
  while (at < line.size() && isBlank(line[at])) ++at;
  if (at < line.size() && line[at] == '*') ++at;
  return equalNoCase(lastPathPart(line.substr(at)), fileName) ? lowerCase(digest) : "";
}

// certutil: a header that ends with the name as it was given and ':' (its
// words are the system's language), the digest, and certutil's last word.
std::string fromCertutil(std::vector<std::string> lines, const std::string& fileName) {
  for (std::string& line : lines)
    while (!line.empty() && isBlank(line.back())) line.pop_back();
  // Only a third line may be certutil's closing message; the header and the digest must remain.
  if (lines.size() == 3 && startsNoCase(lines[2], "CertUtil:")) lines.pop_back();
  if (lines.size() != 2) return "";
  std::string header = lines[0];
  if (header.empty() || header.back() != ':') return "";
  header.pop_back();
  while (!header.empty() && isBlank(header.back())) header.pop_back();
  // A longer header guarantees a character before the name. That character must be a blank or a
  // slash, so a header ending in "DATA.BIN" does not match the name "A.BIN".
  if (header.size() <= fileName.size()) return "";
  char before = header[header.size() - fileName.size() - 1];
  if (!equalNoCase(header.substr(header.size() - fileName.size()), fileName) ||
      !(isBlank(before) || before == '\\' || before == '/'))
    return "";
  std::string digest;
  for (char c : lines[1]) {
    if (isHexDigit(c)) digest += c;
    else if (c != ' ') return "";
  }
  // Counted after the blanks are taken out, so spaced and unspaced digests pass the same test.
  return digest.size() == 64 ? lowerCase(digest) : "";
}

}  // namespace

std::string lastPathPart(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string checksumFileDigest(const std::string& text, const std::string& fileName) {
  std::vector<std::string> lines = linesOf(withoutByteOrderMark(text));
  if (lines.size() == 1) return fromSha256sumLine(lines[0], fileName);
  return fromCertutil(lines, fileName);
}
