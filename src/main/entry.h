// What the hosted entry points (meridox, meridox.exe) share before and after
// they choose a machine.
#pragma once
#include <string>
#include <vector>

// A first argument that looks like an option ("-x", "/X") but is none and
// names no file is a mistake, not a ROM file name to search the drives for:
// one line on standard error, true.
bool refusedAsOption(int argc, char** argv);
// The answers that are all output (--help, --list, --history): lost output
// turns their status into the "nothing flashed" one.
int outputWritten(int status);
// The lines that come before the banner, in one write.
void writeStartupLines(const std::vector<std::string>& lines);
