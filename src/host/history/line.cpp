/*
 * Turns flash attempts into lines of text and back, and works out from those lines which flashes
 * never finished, which took effect and which still wait for a restart. historyLine escapes and
 * joins the fields; fieldsOf splits them again for both readers, which then compare the escaped
 * text as written. HistoryAtStart must be fed the lines in order through add before its notices
 * and check mean anything; check settles a drive's newest OK attempt and hands back the line to
 * append. HistoryView needs learn over the whole history first, since show and json decide how a
 * line reads from what later lines said of its attempt.
 */
#include "host/history/line.h"

#include "platform/pc.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <set>

namespace {

constexpr char separator[] = " | ";
constexpr size_t separatorBytes = 3;

// Fields of a line: the time; then named fields that older lines lack,
// each at most once and in this order (one more is one more name here);
// then the attempt's: attempt, position, route, INQUIRY text, file, size,
// digest, revision, outcome.
constexpr const char* optionalFields[] = {"boot ", "pc "};
// Eight indexed fields and the outcome, which has no index because Fields::outcome reads it as the
// last one. fieldsOf rejects a line with any other count, so a new attempt field would make the
// lines already written unreadable; a new optional field would not.
constexpr size_t attemptFieldCount = 9;
constexpr size_t attemptField = 0, positionField = 1, routeField = 2, inquiryField = 3, fileField = 4, sizesField = 5,
                 digestField = 6, revisionField = 7;
constexpr char revisionPrefix[] = "new revision ";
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
  // Each continuation byte must be 10xxxxxx and adds six bits. The check after the loop then
  // refuses what the lead byte alone lets through: E0 80 80 gives 0, below the least of 0x800, ED
  // A0 80 gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000.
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
    // A bad byte is escaped alone and the scan goes on at the next one, so valid text right after
    // it survives. In a field '|' becomes \x7C, which keeps a separator from appearing inside it,
    // and '\' becomes \x5C, which lets unescaped tell a written escape from text that merely
    // looked like one.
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
  std::string boot;  // "" when the line has none, or it reads "?"
  bool hasPc = false;
  std::string pc;  // as written ("?" when unknown)
  const std::string& operator[](size_t attemptIndex) const { return all[first + attemptIndex]; }
  std::string& operator[](size_t attemptIndex) { return all[first + attemptIndex]; }
  const std::string& outcome() const { return all.back(); }
  // Holds for an empty Fields too, unlike isConfirmation, which reads the last field: test
  // all.empty() before calling that one.
  bool started() const { return !all.empty() && outcome() == startedOutcome; }
  bool isConfirmation() const { return outcome() == confirmedOutcome || outcome() == notTakenOutcome; }
  std::string joined() const {
    std::string out;
    for (const std::string& field : all) out += (out.empty() ? "" : separator) + field;
    return out;
  }
};

// Splits a line and finds where the attempt's fields begin. A line with boot and pc has 12 fields
// and first ends at 3; one with neither has 10 and first stays 1. On any other count all is
// emptied, which is how callers recognise a line to skip or to show as it stands.
Fields fieldsOf(const std::string& line) {
  Fields fields;
  fields.all = splitHistoryLine(line);
  fields.first = 1;
  std::string values[std::size(optionalFields)];
  bool given[std::size(optionalFields)] = {};
  for (size_t i = 0; i < std::size(optionalFields); ++i) {
    const std::string name = optionalFields[i];
    // The names are tried once each in their order, so "pc " before "boot " leaves the boot field
    // unrecognised and the count check below refuses the line.
    if (fields.first < fields.all.size() && fields.all[fields.first].rfind(name, 0) == 0) {
      given[i] = true;
      values[i] = fields.all[fields.first++].substr(name.size());
    }
  }
  if (fields.all.size() != fields.first + attemptFieldCount) {
    fields.all.clear();
    return fields;
  }
  if (given[0] && values[0] != "?") fields.boot = values[0];
  fields.hasPc = given[1];
  fields.pc = values[1];
  return fields;
}

// A PC's name as its lines carry it.
std::string pcField(const std::string& name) { return escapeHistoryField(name.empty() ? "?" : name); }

// The model keeps its trailing blanks: "MODEL X 1.02" splits into "MODEL X " and "1.02". A text of
// four characters or fewer has an empty model and is all revision.
std::string modelOf(const std::string& inquiry) {
  return inquiry.substr(0, inquiry.size() > revisionChars ? inquiry.size() - revisionChars : 0);
}
std::string revisionOf(const std::string& inquiry) {
  return inquiry.size() > revisionChars ? inquiry.substr(inquiry.size() - revisionChars) : inquiry;
}
// What a route says of where the drive hangs ("ata1", "usb 1-1", "ports
// 0x1F0"), without the system's device names (/dev/sg1, sr0): the kernel
// numbers those in the order it finds its drives, which differs from one
// boot to the next.
std::string placeOf(const std::string& route) {
  std::string place, word;
  auto take = [&] {
    // Drops sg or sr followed by digits only, and below any word starting with /dev/. "ata1
    // (/dev/sg1, sr0)" therefore becomes "ata1", and so does the same route after a restart that
    // made it sg2 and sr1.
    bool numbered =
        word.size() > 2 && (word.compare(0, 2, "sg") == 0 || word.compare(0, 2, "sr") == 0) &&
        std::all_of(word.begin() + 2, word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (!word.empty() && !numbered && word.compare(0, 5, "/dev/") != 0) place += (place.empty() ? "" : " ") + word;
    word.clear();
  };
  for (char c : route) {
    if (c == ' ' || c == '(' || c == ')' || c == ',') take();
    else word += c;
  }
  take();
  return place;
}
// Expects its parts escaped, as a line carries them. Without that, a drive found now would not
// match its own lines, and a '|' in one part could pass for the separator.
std::string driveKey(const std::string& position, const std::string& route, const std::string& inquiry) {
  return position + separator + placeOf(route) + separator + modelOf(inquiry);
}
std::string newRevisionOf(const Fields& fields) {
  const std::string& field = fields[revisionField];
  return field.rfind(revisionPrefix, 0) == 0 ? field.substr(sizeof revisionPrefix - 1) : field;
}

std::string stampOf(std::time_t when) {
  // UTC from the calendar of the C++ library: every host has it.
  using namespace std::chrono;
  sys_seconds at{seconds{when}};
  sys_days day = floor<days>(at);
  year_month_day date{day};
  hh_mm_ss time{at - day};
  char stamp[32];
  // The first ten characters are the date, which check cuts out for its notices.
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()), unsigned(date.month()),
                unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()),
                int(time.seconds().count()));
  return stamp;
}

std::string sizeField(const FlashEntry& entry) {
  // Without a digest the sizes count as unknown; sizesOf finds no number in "? bytes" and gives
  // null for both.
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
  // The rest after the last separator is a field even when empty, so the result has at least one
  // entry, also for an empty line.
  fields.push_back(line.substr(at));
  return fields;
}

std::string historyLine(const FlashEntry& entry, std::time_t when) {
  // The order is the format: it must agree with optionalFields and the field indexes above.
  // Unknown values get a placeholder, "?" or "-", and check and runsConfirmed must put the same
  // "-" for an empty route to arrive at the same key.
  std::string fields[] = {stampOf(when),
                          "boot " + (entry.boot.empty() ? "?" : entry.boot),
                          "pc " + (entry.pc.empty() ? "?" : entry.pc),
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

// Looks a drive up and adds it when it is new, so check takes up a slot as well. Returns nullptr
// for a new drive once the limit is reached, while known ones are still found. The pointer holds
// only until the next find, which may grow the vector and move its elements.
HistoryAtStart::Drive* HistoryAtStart::find(const std::string& key) {
  for (Drive& drive : drives_)
    if (drive.key == key) return &drive;
  if (drives_.size() == historyDrivesKept) return nullptr;
  Drive drive;
  drive.key = key;
  drives_.push_back(drive);
  return &drives_.back();
}

// Updates one drive from one line. A STARTED line opens an attempt and its outcome line replaces
// it in last, while a STARTED line repeated after its own outcome changes nothing. Confirmations
// never touch last; they settle the OK line held in ok.
void HistoryAtStart::add(const std::string& line) {
  Fields fields = fieldsOf(line);
  if (fields.all.empty()) return;
  // Another PC's drive is not this PC's, whatever its position (lines from
  // before the PC was named count as this PC's).
  if (fields.hasPc && fields.pc != pcField(pc_)) return;
  Drive* drive = find(driveKey(fields[positionField], fields[routeField], fields[inquiryField]));
  if (!drive) return;
  if (fields.isConfirmation()) {
    // The revision is noted whichever attempt the line belongs to, but ok is settled only by a
    // confirmation with the same attempt ID, so one for an older flash leaves the newest waiting.
    if (fields.outcome() == confirmedOutcome) drive->confirmed.insert(revisionOf(fields[inquiryField]));
    if (!drive->ok.empty() && fieldsOf(drive->ok)[attemptField] == fields[attemptField]) {
      drive->ok.clear();
      drive->state = fields.outcome() == notTakenOutcome ? notTakenOutcome : "";
    }
    return;
  }
  // The outcome line of the attempt already seen finishes it; any other
  // line is a later attempt.
  if (drive->last.empty() || fieldsOf(drive->last)[attemptField] != fields[attemptField] || !fields.started())
    drive->last = line;
  // Without a boot there is no telling whether the PC has restarted since, so such an OK is not
  // held for check. The state is cleared because it described an earlier attempt.
  if (fields.outcome() == okOutcome && !fields.boot.empty()) {
    drive->ok = line;
    drive->state.clear();
  }
}

std::vector<std::string> HistoryAtStart::unfinishedNotices() const {
  std::vector<std::string> notices;
  for (const Drive& drive : drives_) {
    // last is "" for a drive known only from a confirmation or from check; that parses to empty
    // Fields, which are not started.
    Fields fields = fieldsOf(drive.last);
    if (!fields.started()) continue;
    notices.push_back("The flash of " + fields[fileField] + " into [" + fields[positionField] + "] " +
                      fields[inquiryField] + " started " + fields.all[0] +
                      " and did not finish: that drive may need this file flashed again before it is used.");
  }
  return notices;
}

// Compares the revision the drive reports with the one last flashed OK. Equal means confirmed,
// whatever the boot; different after another boot means not taken; different in the same boot, or
// with the boot unknown now, means waiting. With no OK line held it returns only the remembered
// state, so a second call for a drive repeats neither line nor notice.
HistoryAtStart::Check HistoryAtStart::check(const std::string& position, const std::string& route,
                                            const std::string& inquiryText, const std::string& bootNow,
                                            std::time_t now) {
  std::string inquiry = escapeHistoryField(inquiryText);
  Check result;
  Drive* drive = find(driveKey(escapeHistoryField(position), escapeHistoryField(route.empty() ? "-" : route), inquiry));
  if (!drive) return result;
  if (drive->ok.empty()) {
    result.state = drive->state;
    return result;
  }
  Fields fields = fieldsOf(drive->ok);
  std::string revision = newRevisionOf(fields), running = revisionOf(inquiry);
  std::string date = fields.all[0].substr(0, 10);
  std::string drawn = "[" + fields[positionField] + "] " + modelOf(inquiry);
  while (!drawn.empty() && drawn.back() == ' ') drawn.pop_back();
  std::string outcome;
  if (running == revision) {
    outcome = confirmedOutcome;
    result.notice = drawn + " now runs " + revision + ", as flashed on " + date + " from " + fields[fileField] + ".";
  } else if (!bootNow.empty() && bootNow != fields.boot) {
    outcome = notTakenOutcome;
    result.state = notTakenOutcome;
    result.notice = drawn + " still runs " + running + " after a restart (flashed " + revision + " on " + date +
                    " from " + fields[fileField] + "): switch the PC off fully (a warm restart may not reset the " +
                    "drive); if it still runs " + running + ", flash it again.";
  } else {
    // No line is returned here, so the history still holds the OK as unsettled and the next start
    // checks it again. Only this run's copy is cleared.
    result.state = "waiting for a restart";
    result.notice = drawn + ": flashed " + revision + " on " + date + " from " + fields[fileField] +
                    ", the PC has not been restarted since: power it off and on to run the new firmware.";
    drive->state = result.state;
    drive->ok.clear();  // said once a run
    return result;
  }
  // The attempt's own fields, with when and where it was found so.
  fields.all[0] = stampOf(now);
  if (fields.first > 1) fields.all[1] = "boot " + (bootNow.empty() ? "?" : escapeHistoryField(bootNow));
  // Puts in what the drive reports now. When the line is read back, add takes the confirmed
  // revision from this field, and the model part still leads to the same drive.
  fields[inquiryField] = inquiry;
  fields.all.back() = outcome;
  result.line = fields.joined();
  // Lets runsConfirmed answer yes in this run, before the new line has been read back from the
  // history.
  if (outcome == confirmedOutcome) drive->confirmed.insert(running);
  drive->state = result.state;
  drive->ok.clear();
  return result;
}

bool HistoryAtStart::runsConfirmed(const std::string& position, const std::string& route,
                                   const std::string& inquiryText, const std::string& revision) const {
  std::string inquiry = escapeHistoryField(inquiryText);
  std::string key = driveKey(escapeHistoryField(position), escapeHistoryField(route.empty() ? "-" : route), inquiry);
  // Searches without find, which would add a drive that is not known.
  for (const Drive& drive : drives_)
    if (drive.key == key) return revisionOf(inquiry) == revision && drive.confirmed.count(revision) > 0;
  return false;
}

std::vector<std::string> wrapNotice(const std::string& text, size_t columns) {
  std::vector<std::string> lines;
  std::string rest = text;
  while (rest.size() > columns) {
    // A blank exactly at columns still leaves a line that fits. With 10 columns, "alpha beta
    // gamma" is cut at index 10 into "alpha beta" and "  gamma".
    size_t cut = rest.rfind(' ', columns);
    size_t indent = lines.empty() ? 0 : 2;
    // A blank inside the indent is no place to break, as the same text would come round again
    // without end, so a long word is cut at columns. That takes columns characters off and puts
    // two back, hence columns must be above 2.
    if (cut == std::string::npos || cut <= indent) cut = columns;
    lines.push_back(rest.substr(0, cut));
    size_t next = rest.find_first_not_of(' ', cut);
    rest = "  " + (next == std::string::npos ? std::string() : rest.substr(next));
  }
  if (rest.find_first_not_of(' ') != std::string::npos) lines.push_back(rest);
  return lines;
}

// Moves attempt IDs between the sets. An OK with a boot enters waiting_; a confirmation takes it
// out, and NOT TAKEN puts it in notTaken_. A confirmed attempt is in no set at all, which is what
// keeps the memory small.
void HistoryView::learn(const std::string& line) {
  Fields fields = fieldsOf(line);
  if (fields.all.empty()) return;
  const std::string& attempt = fields[attemptField];
  if (fields.started()) {
    unfinished_.insert(attempt);
    return;
  }
  unfinished_.erase(attempt);
  if (fields.isConfirmation()) {
    // A confirmation for an attempt that is not waiting, such as one already replaced by a later
    // OK, changes nothing.
    if (!waiting_.erase(attempt)) return;
    if (fields.outcome() == notTakenOutcome) notTaken_.insert(attempt);
  } else if (fields.outcome() == okOutcome && !fields.boot.empty()) {
    // A drive flashed again OK: the earlier attempt will never be confirmed,
    // since only a drive's newest OK is held against what it runs.
    std::string& newest =
        newestOk_[fields.pc + separator + driveKey(fields[positionField], fields[routeField], fields[inquiryField])];
    // Only an attempt still waiting becomes flashed again; one already confirmed or not taken
    // keeps that state. This must come before newest is overwritten with the new ID.
    if (waiting_.erase(newest)) flashedAgain_.insert(newest);
    newest = attempt;
    waiting_.insert(attempt);
  }
}

std::string HistoryView::show(const std::string& line) const {
  Fields fields = fieldsOf(line);
  // A line of no known form is shown as it stands, whereas json leaves it out.
  if (fields.all.empty()) return line + "\n";
  const std::string& attempt = fields[attemptField];
  if (fields.isConfirmation()) return "";
  if (fields.started()) {
    if (!unfinished_.count(attempt)) return "";
    fields.all.back() = notFinishedOutcome;
  } else if (fields.outcome() == okOutcome && !fields.boot.empty()) {
    // Being in none of the three sets is what means confirmed, so calling this before learn has
    // seen the whole history would call every such OK confirmed.
    fields.all.back() = notTaken_.count(attempt)       ? "OK, NOT TAKEN"
                        : waiting_.count(attempt)      ? "OK, waiting for a restart"
                        : flashedAgain_.count(attempt) ? "OK, flashed again"
                                                       : "OK, confirmed";
  } else {
    return line + "\n";
  }
  return fields.joined() + "\n";
}

namespace {

// A field as written, its \xHH escapes undone.
std::string unescaped(const std::string& field) {
  std::string out;
  for (size_t at = 0; at < field.size(); ++at) {
    // An incomplete escape is copied as it is. The scan skips past what it decodes, so "\x5Cx41"
    // gives the text "\x41" and is not decoded a second time.
    if (field[at] == '\\' && at + 3 < field.size() && field[at + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(field[at + 2])) &&
        std::isxdigit(static_cast<unsigned char>(field[at + 3]))) {
      out += static_cast<char>(std::stoi(field.substr(at + 2, 2), nullptr, 16));
      at += 3;
    } else {
      out += field[at];
    }
  }
  return out;
}

std::string quoted(const std::string& text) {
  std::string out(text.size() * 6 + 3, '\0');
  out.resize(jsonString(&out[0], static_cast<int>(out.size()), text.data(), static_cast<int>(text.size())));
  return out;
}

// "text" or null for a field written "?".
std::string quotedOrNull(const std::string& text) { return text.empty() || text == "?" ? "null" : quoted(text); }

// "Primary   Master" as "Primary Master", as --list --json names it.
std::string blanksRunTogether(const std::string& text) {
  // A blank is kept only after another character, so leading ones vanish and at most one is left
  // at the end for the last loop to remove.
  std::string out;
  for (char c : text)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string after(const std::string& field, const std::string& prefix) {
  return field.rfind(prefix, 0) == 0 ? field.substr(prefix.size()) : field;
}

// "600000 bytes, 524288 sent": the numbers, null when unknown.
void sizesOf(const std::string& field, std::string& size, std::string& sent) {
  size = sent = "null";
  unsigned long long bytes = 0, taken = 0;
  // The longer form is tried first, because the shorter pattern would match it too and lose the
  // sent count. "600000 bytes" converts only one number here and falls to the second pattern,
  // where sent equals size.
  if (std::sscanf(field.c_str(), "%llu bytes, %llu sent", &bytes, &taken) == 2) {
    size = std::to_string(bytes), sent = std::to_string(taken);
  } else if (std::sscanf(field.c_str(), "%llu bytes", &bytes) == 1) {
    size = sent = std::to_string(bytes);
  }
}

}  // namespace

// Leaves out the same confirmations and finished STARTED lines as show, and likewise needs learn
// run first. The outcome stays plain, with the restart state in a field of its own: null for a
// failed attempt or an OK without a boot.
std::string HistoryView::json(const std::string& line) const {
  Fields fields = fieldsOf(line);
  if (fields.all.empty() || fields.isConfirmation()) return "";
  const std::string attempt = after(fields[attemptField], "attempt ");
  std::string outcome = unescaped(fields.outcome()), confirmation = "null";
  if (fields.started()) {
    if (!unfinished_.count(fields[attemptField])) return "";
    outcome = notFinishedOutcome;
  } else if (fields.outcome() == okOutcome && !fields.boot.empty()) {
    // The sets hold the field as written, with its "attempt " prefix, so the shortened attempt
    // above would not be found in them.
    const std::string& id = fields[attemptField];
    confirmation = notTaken_.count(id)       ? quoted(notTakenOutcome)
                   : waiting_.count(id)      ? quoted("waiting for a restart")
                   : flashedAgain_.count(id) ? quoted("flashed again")
                                             : quoted("confirmed");
  }
  std::string size, sent;
  sizesOf(fields[sizesField], size, sent);
  std::string pc = fields.hasPc ? quotedOrNull(unescaped(fields.pc)) : "null";
  return "{\"attempt\": " + quoted(unescaped(attempt)) + ", \"time\": " + quoted(unescaped(fields.all[0])) +
         ", \"boot\": " + quotedOrNull(unescaped(fields.boot)) + ", \"pc\": " + pc +
         ", \"position\": " + quoted(blanksRunTogether(unescaped(fields[positionField]))) +
         ", \"route\": " + quotedOrNull(fields[routeField] == "-" ? "" : unescaped(fields[routeField])) +
         ", \"drive\": " + quoted(unescaped(fields[inquiryField])) +
         ", \"file\": " + quoted(unescaped(fields[fileField])) + ", \"size\": " + size + ", \"sent\": " + sent +
         ", \"sha256\": " + quotedOrNull(after(fields[digestField], "sha256 ")) +
         ", \"revision\": " + quoted(unescaped(newRevisionOf(fields))) + ", \"outcome\": " + quoted(outcome) +
         ", \"confirmation\": " + confirmation + "}";
}
