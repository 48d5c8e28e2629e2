// --help and --version: answered before anything else, on standard output.
#pragma once

// True when the first argument asks for the usage ("--help", "-h", "/?") or
// the version ("--version") and the answer has been written. Nothing else is
// such a request: "./--help" names a file.
bool answerInformationRequest(int argc, char** argv);
// True when the first argument asks for the drive list ("--list", or "/LIST"
// in any case).
bool asksDriveList(int argc, char** argv);
// True when "--json" follows "--list" or "--history" (the hosted builds
// only): the answer is one JSON document on standard output.
bool asksJson(int argc, char** argv);
// True for the options a first argument may be ("-N" and "/LIST" in any case,
// the others as written); anything else is a file name or a mistake.
bool knownFirstArgument(const char* argument);
// True when argument looks like an option ("-x", or "/x" without a further
// slash) but is none of knownFirstArgument's: a mistake, unless a file of
// that name exists, which the caller knows.
bool unknownOption(const char* argument);
