// The Windows console as the PC's screen, keyboard and mouse driver, with the
// services that come with a process in it: standard output, tty detection,
// the command runner (COMSPEC), the exit hook and stop requests.
//
// Create it first thing in main(): the console's input goes into the PC's
// mode at once (no line editing, no echo, Ctrl+C an ordinary key, mouse
// events on and Quick Edit off), and every way out (exit, a stop outside a
// hold, a crash) puts back the modes, the colours and the screen buffer.
//
// The full-screen phase draws on a screen buffer of its own, the size of the
// window, so the user's buffer and its scrollback stay as they were; its
// colour table takes the program's palette. A window smaller than 80x25
// shows what fits and a line saying so, as the terminal back end does.
//
// Ctrl+Break, closing the window, logoff and shutdown are stop requests
// (SetConsoleCtrlHandler): they wait while the program holds stops and are
// acted on through the program's own way out. Windows ends a process whose
// window closes a few seconds after the event, whatever the handler does.
//
// Without a console (standard input or output redirected) nothing is drawn,
// console text goes to standard output as UTF-8 lines ending in CR LF, and
// no key ever arrives.
#pragma once
#include "host/consolecore.h"

// On the process's console (standard input and output).
ConsoleCore* createWindowsConsoleBackEnd();
