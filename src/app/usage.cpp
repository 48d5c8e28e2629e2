/*
 * Recognizes the requests that come as the first argument and holds the usage text, put together
 * at compile time for the platform being built. meridoxMain calls answerInformationRequest right
 * after its state reset; that writes the text or the version itself, and true means only the exit
 * is left. asksDriveList and asksJson write nothing and just report what was asked, so the caller
 * does the listing. knownFirstArgument is the table against which unknownOption tells a mistyped
 * option from a file name. Nothing here keeps state, so a result depends on the arguments alone.
 */
#include "app/usage.h"

#include <cstdio>
#include <cstring>

#include "app/cmdline.h"
#include "buildconfig.h"
#include "drive/atapi.h"
#include "platform/pc.h"
#include "screens/about.h"

namespace {

// What both builds say, with the build's name and line end; the build's own
// paragraphs in between.
#if MERIDOX_DOS
#define PROGRAM "MERIDOX"
// Empty but still defined, since usageText names MENUS in every build.
#define MENUS ""
// dosWriteStdout hands its bytes to DOS unchanged, so the carriage return has to be in the text
// itself.
#define NL "\r\n"
#elif MERIDOX_WINDOWS
// Seven characters, as in the DOS spelling: the columns of usageText line up in every build only
// while the names are equally long.
#define PROGRAM "meridox"
// The leading blank belongs to the macro, so that the DOS build's empty one leaves no blank at the
// line's end.
#define MENUS " (a console window of 80x25)"
#define NL "\n"
#else
#define PROGRAM "meridox"
#define MENUS " (a cursor-addressing terminal)"
#define NL "\n"
#endif

// One literal: PROGRAM, MENUS and NL must stay string literals, because only adjacent literals are
// joined by the compiler. The exit status part restates what the program passes to dosExit, so a
// status changed there has to be changed here too, in each platform's branch.
const char usageText[] = "Usage: " PROGRAM "                   the menus" MENUS NL "       " PROGRAM
                         " FILE [/RUN]       load FILE for the first drive of its model" NL "       " PROGRAM
                         " -N FILE [/RUN]    check FILE against the selected drive only" NL
#if MERIDOX_DOS
                         "       " PROGRAM " /LIST             the drives at the four positions, then exit" NL
#else
                         "       " PROGRAM " --list | /LIST    the drives at the four positions, then exit" NL
                         "       " PROGRAM " --history         the flashes recorded so far" NL "       " PROGRAM
                         " --list --json     the drive list as one JSON document, e.g." NL "         " PROGRAM
                         " --list --json | jq '.positions[] | select(.maker) | .revision'" NL "       " PROGRAM
                         " --history --json  the flashes as one JSON document, e.g." NL "         " PROGRAM
                         " --history --json | jq '.attempts[] | select(.outcome != \"OK\")'" NL
#endif
                         "       " PROGRAM " --help | -h | /?  this text" NL "       " PROGRAM
                         " --version         version and the maker's vendor id" NL NL
                         "  FILE  ROM file: a 512 KB binary image, or Intel HEX records (name ending" NL
                         "        in .OBJ); tried against the drives in turn until one is of its model" NL
#if MERIDOX_WINDOWS
                         "        FILE.sha256 beside it must match it: certutil -hashfile FILE SHA256" NL
                         "        > FILE.sha256 makes one (a line of sha256sum does too)" NL
#elif !MERIDOX_DOS
                         "        FILE.sha256 beside it (a line of sha256sum) must match it" NL
#endif
                         "  -N    no search: FILE is checked against the drive selected at start-up" NL
                         "        (the first found) only; /RUN still flashes every drive of its model" NL
                         "  /RUN  flash every drive of the file's model, one after the other, without" NL
                         "        asking; then one line per drive and a closing line (/run works too)" NL NL
#if MERIDOX_DOS
                         "A flash in progress is never interrupted: Ctrl+Break ends the program, but" NL
                         "only once the drive command in progress has ended." NL "Tab ends a drive wait early." NL NL
                         "Environment:" NL "  COMSPEC  command interpreter of File, Dos CMD (else \\COMMAND.COM)" NL NL
                         "Exit status (ERRORLEVEL):" NL "  0  --help, --version; /LIST: a drive of the maker found" NL
#elif MERIDOX_WINDOWS
                         "Ctrl+C is an ordinary key; Ctrl+Break waits until the drive command has" NL
                         "ended. Leave the window open and do not log off or shut down during a" NL
                         "flash: Windows ends a console program a few seconds after those, whatever" NL
                         "it is doing." NL
                         "Tab ends a drive wait early. Flashing needs a console run as administrator." NL NL
                         "Environment:" NL "  MERIDOX_MACHINE  machine description file: run on the simulated PC it" NL
                         "                   describes instead of this PC's drives" NL
                         "  MERIDOX_DRIVES   positions in order, comma-separated, '-' for empty," NL
                         "                   e.g. E:,-,D:" NL "  MERIDOX_HISTORY  flash history file (default" NL
                         "                   %LOCALAPPDATA%\\meridox\\history.txt)" NL
                         "  COMSPEC          command interpreter of File, Dos CMD (else cmd.exe)" NL NL
                         "Exit status (ERRORLEVEL):" NL
                         "  0  --help, --version, --history; --list: a drive of the maker found" NL
#else
                         "A flash in progress is never interrupted: Ctrl+C is an ordinary key, and" NL
                         "SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE (a reader gone) and every other" NL
                         "signal that ends a process wait until the drive command has ended." NL
                         "Tab ends a drive wait early." NL NL "Environment:" NL
                         "  MERIDOX_MACHINE  machine description file: run on the simulated PC it" NL
                         "                   describes instead of this machine's IDE ports" NL
                         "  MERIDOX_DRIVES   positions in order, comma-separated, '-' for empty," NL
                         "                   e.g. /dev/sg1,-,/dev/sr0" NL
                         "  MERIDOX_HISTORY  flash history file (default $XDG_STATE_HOME/meridox/history," NL
                         "                   else ~/.local/state/meridox/history; as root" NL
                         "                   /var/lib/meridox/history)" NL
                         "  MERIDOX_FLASH_ONCE  set: /RUN leaves out a drive CONFIRMED running the" NL
                         "                   file's revision (the boot stick sets it)" NL
                         "  COMSPEC, SHELL   command interpreter of File, Dos CMD (the first that" NL
                         "                   starts, else /bin/sh)" NL NL "Exit status:" NL
                         "  0  --help, --version, --history (also with nothing recorded yet);" NL
                         "     --list: a drive of the maker found" NL
#endif
                         "  1  /RUN: every drive of the file's model flashed; the menus were left" NL
                         "  2  /RUN: a download failed, a drive of the model was left out (in use" NL
                         "     elsewhere), or the run was stopped after a download" NL
                         "  3  /RUN: nothing flashed: no drive of the file's model, the file not" NL
#if MERIDOX_DOS
                         "     loaded, a start-up failure (also a CPU below a 386), or stopped" NL
                         "     before any download; without /RUN: standard output not the console," NL
                         "     nothing done; /LIST: no drive of the maker; an unknown option" NL;
#elif MERIDOX_WINDOWS
                         "     loaded, a start-up failure, or stopped before any download; without" NL
                         "     /RUN: no menus possible (no console), nothing done;" NL
                         "     --list: no drive of the maker; --history: a folder or a file that" NL
                         "     cannot be read; an unknown option; output that could not be written" NL
                         "     (--list, --history, --help, --version)" NL;
#else
                         "     loaded, a start-up failure, or stopped before any download; without" NL
                         "     /RUN: no menus possible (no terminal, TERM unset or dumb), nothing done;" NL
                         "     --list: no drive of the maker; --history: a folder or a file that" NL
                         "     cannot be read; an unknown option; output that could not be written" NL
                         "     (--list, --history, --help, --version)" NL
                         "  141  --list, --history, --help, --version: the output's reader went away" NL
                         "     (ended by SIGPIPE, silently, as the GNU tools end)" NL;
#endif

void writeVersion() {
  // The fixed text with CR LF line ends and an eight-character id takes 79 characters; with the
  // closing NUL that leaves 80 for programVersion.
  char text[160];
  // The precision in "%.8s" stops after eight bytes, so makerVendorId needs no NUL behind them;
  // the cast is there because %s wants a char pointer.
  std::snprintf(text, sizeof text,
                "MERIDOX %s" NL "FLASH DOWNLOAD PROGRAM for ATAPI CD-RW" NL "Maker vendor id: \"%.8s\"" NL,
                programVersion, reinterpret_cast<const char*>(makerVendorId));
  dosWriteStdout(text);
}

}  // namespace

// Looks at argv[1] only: "ROM.BIN --list" is not a list request.
bool asksDriveList(int argc, char** argv) {
  if (argc < 2) return false;
  // The two spellings differ in strictness: "/list" is accepted, "--LIST" is not.
  return std::strcmp(argv[1], "--list") == 0 || equalsUpperCased(argv[1], "/LIST");
}

// Position counts: "--list --json" and "/list --json" qualify, "--json --list" does not.
bool asksJson(int argc, char** argv) {
  // MERIDOX_DOS is used as a value here, so it must be defined as a number in every build, not
  // merely left undefined. In the DOS build the answer is always false and a drive list stays
  // plain text. The argc test has to come before argv[2] is read.
  if (MERIDOX_DOS || argc < 3 || std::strcmp(argv[2], "--json") != 0) return false;
  return asksDriveList(argc, argv) || std::strcmp(argv[1], "--history") == 0;
}

// A new first option has to be entered here as well as handled elsewhere; otherwise unknownOption
// reports it as a mistake.
bool knownFirstArgument(const char* argument) {
#if MERIDOX_DOS
  // No "--history": this build's recordFlash does nothing, so there are no flashes to show, and
  // unknownOption returns true for it.
  static const char* const exact[] = {"--help", "-h", "/?", "--version", "--list"};
#else
  static const char* const exact[] = {"--help", "-h", "/?", "--version", "--list", "--history"};
#endif
  // Compared as written, so "-H" and "--Help" are not known.
  for (const char* option : exact)
    if (std::strcmp(argument, option) == 0) return true;
  return equalsUpperCased(argument, "-N") || equalsUpperCased(argument, "/LIST");
}

// "/dir/ROM.BIN" is a path: a DOS option has one slash.
bool unknownOption(const char* argument) {
  // "/ROM.BIN" has a single slash and counts as an option, although it could name a file in the
  // root directory. A lone "-" counts too; an empty argument does not. The search starts behind
  // the first slash, which would otherwise find itself.
  bool looksLikeOption = argument[0] == '-' || (argument[0] == '/' && !std::strchr(argument + 1, '/'));
  // "/?" and "-n" look like options but are known, so the result is false; "/RUN" as the first
  // argument gives true, as it belongs after the file.
  return looksLikeOption && !knownFirstArgument(argument);
}

// False means nothing has been written and start-up goes on, also when there is no argument at
// all.
bool answerInformationRequest(int argc, char** argv) {
  if (argc < 2) return false;
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "/?") == 0) {
    // Written as plain text, never as a format: the Windows text contains percent signs
    // (%LOCALAPPDATA%).
    dosWriteStdout(usageText);
    return true;
  }
  if (std::strcmp(first, "--version") == 0) {
    writeVersion();
    return true;
  }
  return false;
}
