// The flash history's lines: their fields, escaping and reading. No file
// handling here; each host's back end writes and reads the file.
//
// A line, fields joined by " | ":
//   time (UTC) | attempt ID | position | route | INQUIRY text | file |
//   SIZE bytes[, SENT sent] | sha256 DIGEST | new revision R | outcome
// The outcome is "STARTED" (written before the download) or, after it, the
// outcome as shown; both lines of one download carry the same attempt ID.
// In a field '|', '\', control characters and bytes that are not UTF-8 read
// "\xHH", so every line splits into the same fields.
#pragma once
#include <ctime>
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

// The history as --history shows it: a STARTED line whose attempt has its
// outcome line is left out; one without reads NOT FINISHED. Lines end "\n".
std::string historyForReading(const std::string& text);

// One line per drive whose last attempt in the history is a STARTED line
// without its outcome: when, which file, and what that means for the drive.
std::vector<std::string> unfinishedFlashNotices(const std::string& text);
