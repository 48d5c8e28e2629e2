// One command line through the command interpreter, as DOS runs it for a
// program: the first of COMSPEC and SHELL that starts, else /bin/sh, with
// the given descriptors as its standard input and output.
#pragma once

// Returns the command's exit status, -1 when it did not end normally.
// The command runs in a process group of its own, given the terminal while
// it runs when this process has it. Ctrl+C and Ctrl+\ reach the command
// only: this process ignores SIGINT and SIGQUIT until the command has ended,
// then puts back the handlers it found. A terminal that hangs up meanwhile,
// or stopAsked turning true, sets hungUp: the command's group gets SIGHUP, as
// a shell's jobs do, and is waited for a second at most.
int runShellCommand(int inFd, int outFd, const char* command, bool (*stopAsked)(), bool* hungUp);
