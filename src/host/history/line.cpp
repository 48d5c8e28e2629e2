#include "host/history/line.h"

#include <chrono>
#include <cstdio>
#include <set>

namespace {

constexpr char separator[] = " | ";
constexpr size_t separatorBytes = 3;

// Fields of a line: the time; then named fields that older lines lack,
// each at most once and in this order (one more is one more name here);
// then the attempt's: attempt, position, route, INQUIRY text, file, size,
// digest, revision, outcome.
constexpr const char* optionalFields[] = {"boot "};
constexpr size_t attemptFieldCount = 9;
constexpr size_t attemptField = 0, positionField = 1, inquiryField = 3, fileField = 4;
constexpr size_t revisionChars = 4;  // the INQUIRY text's last characters

// Bytes of the UTF-8 sequence that starts at text[at]; 0 when none does
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF).
size_t utf8Length(const std::string& text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length;
  uint32_t least;
  uint32_t code;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Escapes what writing escapes; separators too when writing a field.
std::string escaped(const std::string& text, bool separators) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = utf8Length(text, at);
    if (length == 0 || c < 0x20 || c == 0x7F || (separators && (c == '|' || c == '\\'))) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

// A line split, knowing where the attempt's fields start; empty (all) when
// the line is of no form written.
struct Fields {
  std::vector<std::string> all;
  size_t first = 0;
  const std::string& operator[](size_t attemptIndex) const { return all[first + attemptIndex]; }
  bool started() const { return !all.empty() && all.back() == startedOutcome; }
};

Fields fieldsOf(const std::string& line) {
  Fields fields{splitHistoryLine(line), 1};
  for (const char* name : optionalFields)
    if (fields.first < fields.all.size() && fields.all[fields.first].rfind(name, 0) == 0) ++fields.first;
  if (fields.all.size() != fields.first + attemptFieldCount) fields.all.clear();
  return fields;
}

std::string sizeField(const FlashEntry& entry) {
  if (entry.sha256.empty()) return "? bytes";
  std::string text = std::to_string(entry.fileBytes) + " bytes";
  if (entry.sentBytes != entry.fileBytes) text += ", " + std::to_string(entry.sentBytes) + " sent";
  return text;
}

}  // namespace

std::string escapeHistoryField(const std::string& text) { return escaped(text, true); }

std::string readableHistoryLine(const std::string& line) { return escaped(line, false); }

std::vector<std::string> splitHistoryLine(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    size_t next = line.find(separator, at);
    if (next == std::string::npos) break;
    fields.push_back(line.substr(at, next - at));
    at = next + separatorBytes;
  }
  fields.push_back(line.substr(at));
  return fields;
}

std::string historyLine(const FlashEntry& entry, std::time_t when) {
  // UTC from the calendar of the C++ library: every host has it.
  using namespace std::chrono;
  sys_seconds at{seconds{when}};
  sys_days day = floor<days>(at);
  year_month_day date{day};
  hh_mm_ss time{at - day};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()), unsigned(date.month()),
                unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()),
                int(time.seconds().count()));
  std::string fields[] = {stamp,
                                    "boot " + (entry.boot.empty() ? "?" : entry.boot),
                                    "attempt " + entry.attempt,
                                    entry.position,
                                    entry.route.empty() ? "-" : entry.route,
                                    entry.inquiryText,
                                    entry.fileName,
                                    sizeField(entry),
                                    "sha256 " + (entry.sha256.empty() ? "?" : entry.sha256),
                                    "new revision " + entry.revision,
                                    entry.outcome};
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : separator) + escapeHistoryField(field);
  return line;
}

void UnfinishedFlashes::add(const std::string& line) {
  Fields fields = fieldsOf(line);
  if (fields.all.empty()) return;
  const std::string& inquiry = fields[inquiryField];
  std::string drive = fields[positionField] + separator +
                      inquiry.substr(0, inquiry.size() > revisionChars ? inquiry.size() - revisionChars : 0);
  for (Last& last : drives_) {
    if (last.drive != drive) continue;
    // The outcome line of the attempt already seen finishes it; any other
    // line is a later attempt.
    if (fieldsOf(last.line)[attemptField] != fields[attemptField] || !fields.started()) last.line = line;
    return;
  }
  if (drives_.size() < historyDrivesKept) drives_.push_back({drive, line});
}

std::vector<std::string> UnfinishedFlashes::notices() const {
  std::vector<std::string> notices;
  for (const Last& last : drives_) {
    Fields fields = fieldsOf(last.line);
    if (!fields.started()) continue;
    notices.push_back("The flash of " + fields[fileField] + " into [" + fields[positionField] + "] " +
                      fields[inquiryField] + " started " + fields.all[0] +
                      " and did not finish: that drive may need this file flashed again before it is used.");
  }
  return notices;
}

void HistoryView::learn(const std::string& line) {
  Fields fields = fieldsOf(line);
  if (fields.all.empty()) return;
  if (fields.started())
    unfinished_.insert(fields[attemptField]);
  else
    unfinished_.erase(fields[attemptField]);
}

std::string HistoryView::show(const std::string& line) const {
  Fields fields = fieldsOf(line);
  if (!fields.started()) return line + "\n";
  if (!unfinished_.count(fields[attemptField])) return "";
  fields.all.back() = notFinishedOutcome;
  std::string out;
  for (const std::string& field : fields.all) out += (out.empty() ? "" : separator) + field;
  return out + "\n";
}
