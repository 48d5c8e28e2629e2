// One command line through the command interpreter, as DOS runs it for a
// program: the first of COMSPEC and SHELL that starts, else /bin/sh, with
// the given descriptors as its standard input and output.
#pragma once

// Returns the command's exit status, -1 when it did not end normally.
// Ctrl+C and Ctrl+\ reach the command only: this process ignores SIGINT and
// SIGQUIT until the command has ended (as a shell does), then puts back the
// handlers it found.
int runShellCommand(int inFd, int outFd, const char* command);
