// The flash history's lines: their fields, escaping and reading. No file
// handling here; each host's back end writes and reads the file.
//
// A line, fields joined by " | ":
//   time (UTC) | boot B | attempt ID | position | route | INQUIRY text |
//   file | SIZE bytes[, SENT sent] | sha256 DIGEST | new revision R | outcome
// B is the PC's boot the attempt ran in ("?" when unknown); lines written
// before it was recorded lack that field and read alike.
// The outcome is "STARTED" (written before the download) or, after it, the
// outcome as shown; both lines of one download carry the same attempt ID.
// In a field '|', '\', control characters and bytes that are not UTF-8 read
// "\xHH", so every line splits into the same fields.
#pragma once
#include <ctime>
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

// What a start-up learns from the history, fed its lines in order, in
// memory bounded by the drives it names (at most historyDrivesKept; a line of
// another drive beyond them is passed over), not by the file's size.
constexpr size_t historyDrivesKept = 256;
class UnfinishedFlashes {
 public:
  void add(const std::string& line);
  // One line per drive whose last attempt is a STARTED line without its
  // outcome: when, which file, and what that means for the drive.
  std::vector<std::string> notices() const;

 private:
  struct Last {
    std::string drive;  // position and model: the INQUIRY text without the revision, which a flash changes
    std::string line;   // the attempt's STARTED line, or its outcome line
  };
  std::vector<Last> drives_;  // in the order first named
};

// The history as --history shows it, in two passes over its lines: a STARTED
// line whose attempt has its outcome line is left out; one without reads NOT
// FINISHED. Memory grows with the attempts not finished, not the file.
class HistoryView {
 public:
  void learn(const std::string& line);  // each line, in order, first
  // Then each line again: as shown, with "\n"; "" when left out.
  std::string show(const std::string& line) const;

 private:
  std::set<std::string> unfinished_;  // attempt IDs
};
