// The flash history's lines: their fields, escaping and reading. No file
// handling here; each host's back end writes and reads the file.
//
// A line, fields joined by " | ":
//   time (UTC) | boot B | pc NAME | attempt ID | position | route |
//   INQUIRY text | file | SIZE bytes[, SENT sent] | sha256 DIGEST |
//   new revision R | outcome
// B is the PC's boot the attempt ran in, NAME the PC ("?" when unknown);
// lines written before they were recorded lack those fields and read alike.
// The outcome is "STARTED" (written before the download) or, after it, the
// outcome as shown; both lines of one download carry the same attempt ID.
// In a field '|', '\', control characters and bytes that are not UTF-8 read
// "\xHH", so every line splits into the same fields.
#pragma once
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/machine.h"

constexpr char startedOutcome[] = "STARTED";
constexpr char notFinishedOutcome[] = "NOT FINISHED";

std::string escapeHistoryField(const std::string& text);
// The fields of one line (without its line end).
std::vector<std::string> splitHistoryLine(const std::string& line);

// One line for the entry, without a line end.
std::string historyLine(const FlashEntry& entry, std::time_t when);

// A line as read back, safe to show: control characters and bytes that are
// not UTF-8 read "\xHH", as writing escapes them, so that a forged line
// reaches no terminal raw ('|' and '\' stay as they are).
std::string readableHistoryLine(const std::string& line);

// After an OK attempt, a later start that finds the drive appends a line
// with the attempt's ID and what the drive reports then: confirmedOutcome
// when it runs the attempt's new revision, notTakenOutcome when the PC has
// restarted since and it does not.
constexpr char okOutcome[] = "OK";
constexpr char confirmedOutcome[] = "CONFIRMED";
constexpr char notTakenOutcome[] = "NOT TAKEN";

// What a start-up learns from the history, fed its lines in order, in
// memory bounded by the drives it names (at most historyDrivesKept; a line of
// another drive beyond them is passed over), not by the file's size. A drive
// is its position, route and model (the INQUIRY text without the revision,
// which a flash changes); of the route only where it hangs counts, not the
// system's device names (/dev/sg1, sr0), which a restart may renumber.
constexpr size_t historyDrivesKept = 64;
class HistoryAtStart {
 public:
  // pc: this PC's name (Machine::pcName); lines of other PCs are passed over.
  HistoryAtStart() = default;
  explicit HistoryAtStart(std::string pc) : pc_(std::move(pc)) {}
  void add(const std::string& line);
  // One line per drive whose last attempt is a STARTED line without its
  // outcome: when, which file, and what that means for the drive.
  std::vector<std::string> unfinishedNotices() const;

  // A drive found now, against its newest finished OK attempt that has no
  // CONFIRMED or NOT TAKEN line yet (each drive once a run).
  struct Check {
    std::string line;    // the history line to append ("" none), without a line end
    std::string notice;  // for the user, one line not wrapped ("" none)
    std::string state;   // its newest OK attempt for the drive list: "", "waiting for a restart" or "NOT TAKEN"
  };
  Check check(const std::string& position, const std::string& route, const std::string& inquiryText,
              const std::string& bootNow, std::time_t now);
  // Whether the drive reports revision now and a CONFIRMED line (also one
  // check appended) found it running that revision.
  bool runsConfirmed(const std::string& position, const std::string& route, const std::string& inquiryText,
                     const std::string& revision) const;

 private:
  struct Drive {
    std::string key;
    std::string last;                 // the last attempt's STARTED line, or its outcome line
    std::string ok;                   // the newest OK line with a boot, "" once confirmed or not taken
    std::string state;                // Check::state of the newest OK attempt
    std::set<std::string> confirmed;  // revisions CONFIRMED lines found it running
  };
  Drive* find(const std::string& key);
  std::string pc_;
  std::vector<Drive> drives_;  // in the order first named
};

// Lines of at most columns, broken at blanks; the lines after the first
// start with two blanks.
std::vector<std::string> wrapNotice(const std::string& text, size_t columns = 79);

// The history as --history shows it, in two passes over its lines: a STARTED
// line whose attempt has its outcome line is left out; one without reads NOT
// FINISHED. An OK attempt's state follows its outcome ("OK, confirmed", "OK,
// waiting for a restart", "OK, NOT TAKEN", "OK, flashed again" when a later
// OK on the drive replaced it; plain "OK" for a line written before boots
// were recorded), and the CONFIRMED and NOT TAKEN lines that tell it are
// left out. Memory grows with the attempts not finished or not
// confirmed, not with the file.
class HistoryView {
 public:
  void learn(const std::string& line);  // each line, in order, first
  // Then each line again: as shown, with "\n"; "" when left out.
  std::string show(const std::string& line) const;
  // Or as a JSON object of the attempt, at the line show would show it by
  // (its outcome, or a STARTED line never finished): the history's \xHH
  // undone, strings by JSON's rules (jsonString); "" when left out or of no
  // form written.
  std::string json(const std::string& line) const;

 private:
  std::set<std::string> unfinished_, waiting_, notTaken_, flashedAgain_;  // attempt IDs
  std::map<std::string, std::string> newestOk_;                           // a PC's drive: its newest OK attempt
};
