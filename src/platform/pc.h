// The PC as the program sees it. Program code (app, screens, drive, image,
// tui) talks to the hardware and to DOS only through this header. Two builds
// provide it: the host build reaches the installed stand-in machine (see
// machine.h), the DOS build (src/dos) the real one.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Port I/O --------------------------------------------------------------
uint8_t portIn8(uint16_t port);
uint16_t portIn16(uint16_t port);
void portOut8(uint16_t port, uint8_t value);
void portOut16(uint16_t port, uint16_t value);

// ---- Clock -----------------------------------------------------------------
// Milliseconds since start-up.
uint32_t clockMs();
// Pause; the virtual clock of the tests just advances.
void delayMs(uint32_t ms);

// ---- Keyboard (BIOS int 16h fn 01h, DOS fn 07h, shift byte at 0040:0017) --
// Nonzero when a keystroke waits. Does not remove it.
int biosKeyWaiting();
// Next character without echo; an extended key gives 0, then its scan code.
// Only called after biosKeyWaiting() said a key waits.
uint8_t dosReadCharNoEcho();
uint8_t biosShiftState();
// Takes the waiting key, if any, over the two calls above: an ordinary
// character in the high byte, an extended key's scan code in the low byte
// (the toolkit's KeyCode); 0 when no key waits. For both the toolkit and a
// drive wait (which Tab ends), so neither needs the other.
inline uint16_t pollKey() {
  if (!biosKeyWaiting()) return 0;
  uint8_t c = dosReadCharNoEcho();
  if (c != 0) return static_cast<uint16_t>(c << 8);
  return dosReadCharNoEcho();
}

// ---- Far memory -------------------------------------------------------------
// Memory outside the program's data segment: the large buffers, the window
// save areas and screen memory. A far address holds the segment in the high
// word and the offset in the low word. Program code reaches such memory only
// through these functions: on DOS each call loads a segment register, on the
// host they work on an emulated first megabyte.
typedef uint32_t FarPtr;
// Conventional memory from DOS (int 21h fn 48h / 49h); 0 when refused.
FarPtr farAlloc(uint32_t bytes);
void farFree(FarPtr block);
// The address offset bytes into a block.
FarPtr farAt(FarPtr block, uint32_t offset);
uint8_t farPeek(FarPtr block, uint32_t offset);
void farPoke(FarPtr block, uint32_t offset, uint8_t value);
// Copies between the data segment and far memory, and within far memory
// (overlapping ranges allowed); fills.
void farRead(void* to, FarPtr block, uint32_t offset, uint32_t bytes);
void farWrite(FarPtr block, uint32_t offset, const void* from, uint32_t bytes);
void farMove(FarPtr to, FarPtr from, uint32_t bytes);
void farFill(FarPtr block, uint32_t offset, uint8_t value, uint32_t bytes);

// ---- Video (segment B800 and int 10h) --------------------------------------
constexpr int screenWidth = 80;
constexpr int screenHeight = 25;
// Screen memory: screenHeight rows of screenWidth cells; byte 0 character
// (code page 437), byte 1 attribute. Cell (x, y), 1-based, is at offset
// ((y-1)*80 + (x-1)) * 2. Reached through the far-memory functions.
constexpr FarPtr videoMemory = 0xB8000000;
void videoSetCursorType(uint8_t startLine, uint8_t endLine);  // int 10h fn 01h
void videoSetPaletteRegister(uint8_t index, uint8_t value);   // int 10h fn 10h/00h
void videoSetBlink(uint8_t on);                               // int 10h fn 10h/03h

// ---- Console window services ----------------------------------------------
// Coordinates are 1-based. The text window starts as the whole screen.
struct TextInfo {
  uint8_t left, top, right, bottom;  // text window, screen coordinates
  uint8_t attribute;                 // current attribute
  uint8_t screenHeight, screenWidth;
  uint8_t curX, curY;  // cursor within the text window
};
// Ignored when the rectangle is not on the screen or is inverted. Moves the
// cursor to the window's top-left cell.
void conSelectWindow(int left, int top, int right, int bottom);
void conTextInfo(TextInfo& info);
// Within the text window; a position outside it is ignored.
void conGotoXY(int x, int y);
int conWhereX();
void conSetAttr(uint8_t attribute);
// Writes at the cursor in the current attribute, wrapping at the window's
// right edge and scrolling the window at its bottom. 7 bell, 8 backspace,
// 10 line feed (same column), 13 carriage return; every other byte is a glyph.
void conPutChar(uint8_t c);
void conPutString(const char* text);
// Formatted output through conPutChar (printf conversions; pass 32-bit values
// for %ld/%lu/%lX as long/unsigned long).
void conPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void conVPrintf(const char* format, va_list args);
// Clears the text window in the current attribute; cursor to its top-left.
void conClear();
// Copies a screen rectangle (screen coordinates) to/from a far cell buffer
// of (right-left+1)*(bottom-top+1)*2 bytes, row by row.
void conSaveRect(int left, int top, int right, int bottom, FarPtr buffer);
void conRestoreRect(int left, int top, int right, int bottom, FarPtr buffer);

// ---- Display phases (the terminal stand-in) -------------------------------
// Before the main screen the console is a teletype whose output also reaches
// the real terminal as lines; the full-screen phase shows screen memory.
void displayEnterFullScreen();
void displayLeaveFullScreen();
// Brings the real terminal up to date with screen memory (no-op in tests).
void displayFlush();
// True when the program has a keyboard to wait on (false when stdin or stdout
// is not a terminal under the real machine).
bool displayInteractive();

// ---- Stop requests (Ctrl+Break on DOS; SIGINT, SIGTERM, SIGHUP, SIGQUIT on
// the host) --------------------------------------------------------------------
// Outside a hold a request ends the program at once, the display restored;
// one that cannot end it as a signal does (the terminal gone) runs the stop
// handler at the next key poll.
// Inside one it waits until the outermost hold is released; then the stop
// handler runs, which must end the program through its own way out. Holds
// nest; the program holds stops while it talks to a drive, so that nothing
// interrupts a command (a firmware download above all) halfway.
typedef void (*StopHandler)();
void setStopHandler(StopHandler handler);
void holdStops();
void releaseStops();
// True once a request waits (only inside a hold can one wait).
bool stopRequested();

// ---- Mouse driver (int 33h) -----------------------------------------------
struct MouseRegs {
  uint16_t ax, bx, cx, dx;
};
// Functions 0 (reset: AX 0xFFFF installed / 0), 1 show, 2 hide,
// 3 (BX buttons, CX x pixel, DX y pixel). Without a driver nothing changes.
void mouseInt33(MouseRegs& regs);

// ---- XMS driver (int 2Fh AX=4300h/4310h, then far calls to its entry) ------
// AL after int 2Fh with AX=4300h (0x80 when a driver is installed).
uint8_t int2FXmsInstalled();
// ES:BX after int 2Fh with AX=4310h, as a far address.
uint32_t int2FXmsEntry();
struct XmsRegs {
  uint16_t ax, bx, dx;
  const void* dsSi;  // function 0Bh: the 16-byte move structure (data segment)
};
// Far call to the driver's entry with the function number in AH (regs.ax >> 8).
// Returns AX 1 on success, AX 0 with an error code in BL on failure.
void xmsCallEntry(uint32_t entry, XmsRegs& regs);

// ---- DOS ------------------------------------------------------------------
// Critical errors (int 24h) never prompt: DOS calls the handler with AX
// (bit 15: not a disk), the error code in DI and the device header BP:SI.
// A result of 0 to 3 is the action code for DOS (3 fails the call); a
// negative result returns straight to the program, the call failed with
// carry set and AX = minus the result. The host never calls the handler.
typedef int (*CriticalErrorHandler)(uint16_t deviceError, uint16_t errorCode, uint32_t deviceHeader);
void dosSetCriticalErrorHandler(CriticalErrorHandler handler);
// DOS paths: '\' and '/' both separate parts; one that starts with a
// separator starts at the root, any other at the machine's DOS folder. Each
// part names the entry of that exact name when there is one (a folder for
// the parts before the last), else one whose name differs only in case.
//
// Open for reading in binary mode; -1 when it cannot be opened (missing,
// unreadable, a directory, a folder on the way missing).
int16_t dosOpen(const char* name);
// Bytes read into far memory (0 at end of file), -1 on error.
int32_t dosRead(int16_t handle, FarPtr buffer, uint32_t bytes);
enum { dosSeekSet = 0, dosSeekCur = 1, dosSeekEnd = 2 };
int32_t dosSeek(int16_t handle, int32_t offset, int whence);
void dosClose(int16_t handle);
// Next whitespace-separated token. Stores at most capacity-1 characters and a
// NUL; returns the token's full length (so a result >= capacity means it did
// not fit), or -1 at end of file. afterLineEnd (may be null) tells whether a
// line end (LF, CR LF or CR alone) came before the token.
int32_t dosReadToken(int16_t handle, char* buffer, int32_t capacity, bool* afterLineEnd = nullptr);
// Calls found(name, context) for every ordinary file (no directories) of the
// pattern's folder (a DOS path as for dosOpen) whose name matches its DOS
// wildcard part (* and ?, without regard to case). Stops early when found
// returns 0.
typedef int (*DosFoundFile)(const char* name, void* context);
void dosFindFiles(const char* pattern, DosFoundFile found, void* context);
// Runs one command line through the command interpreter (COMSPEC, SHELL,
// /bin/sh on the host); its output goes to the real terminal.
int dosRunCommand(const char* command);
// Standard output (not the console window).
void dosWriteStdout(const char* text);
// text, then the system's line end (CR LF on DOS, LF on the hosts).
void dosWriteStdoutLine(const char* text);
// Ends the program; never returns.
[[noreturn]] void dosExit(uint8_t status);

// ---- What only a host with an operating system adds (nothing on DOS) -------
// Positions count in probe order: 0 primary master, 1 primary slave,
// 2 secondary master, 3 secondary slave.
//
// How the drive at a position is reached: "/dev/sg1 (sr0, ata1)",
// "ports 0x1F0", "simulated"; "" when the build cannot tell.
const char* drivePositionRoute(int position);
// The drives the host left out at start-up (in use by another program or
// another MERIDOX): discovery never sees them. where names one; inquiryText
// is its 28 INQUIRY characters (vendor, product, revision), or nullptr when
// its model is unknown. False past the last.
bool leftOutDrive(int index, const char** where, const char** inquiryText);
// Keeps the PC from sleeping or shutting down from before a download to a
// real drive (not a simulated one) until allowSleep or the end of the
// program. A PC that cannot be held gets one line and the flash goes on.
void holdOffSleep(int position);
void allowSleep();
// One download attempt, for the flash history: once before the download
// and once with its outcome. Never stops a flash: a history that cannot be
// written gets one line. A failed download also gets the line that says
// what to do next, by what the drive got (after the menus end).
// What the drive got, by the download's end, for the step that follows.
enum class DownloadEnd : uint8_t {
  started,      // the STARTED record: nothing yet
  flashed,      // Status 0x50
  nothingSent,  // no data phase: the drive still runs its old firmware
  refused,      // sent, and the drive answered with an error
  noAnswer,     // sent, and no answer (busy, floating) or the answer lost
};
struct FlashRecord {
  int position;
  const char* positionName;  // "Primary   Master"
  const char* inquiryText;   // the drive's INQUIRY text before the download
  const char* fileName;      // the ROM file as the program opened it (a DOS path)
  const char* revision;      // the image's firmware revision (4 characters)
  uint32_t imageBytes;       // the loaded image's length
  uint32_t sentBytes;        // what the drive took in the data phase (0 before it)
  const char* outcome;       // "STARTED" just before the download, then "OK" or the failure line, as shown
  DownloadEnd end;
};
void recordFlash(const FlashRecord& record);
// A drive of the maker found at a position, with the INQUIRY text it
// reports now: the flash history says whether the drive's last flash has
// taken (and records it). Its state for the drive list: "", "waiting for a
// restart" or "NOT TAKEN". DOS: always "".
const char* noteDriveFound(int position, const char* positionName, const char* inquiryText);
// Whether an unattended run leaves the drive out because it already runs
// the image's revision, as a CONFIRMED line of the history found it: only
// where the host flashes each drive once (the boot stick). DOS: never.
bool runsImageAlready(int position, const char* positionName, const char* inquiryText, const char* revision);
// A file name in capitals, in place, when they fit in capacity bytes: a to z
// on DOS and Linux; on Windows every letter of the name that has a capital.
void upperCaseFileName(char* name, size_t capacity);
// The loader's last look at a ROM file it has read, before it uses what it
// read: nullptr when the open file is still the one it opened, unchanged and
// whole, and equal to the checksum file beside it ("NAME.sha256"); else why
// not, in a few words ("changed while it was read"). DOS: always nullptr.
const char* confirmFileRead(int16_t handle);

// Text as a JSON string, quotes included, into out (NUL-ended, at most size
// bytes; an escape is never cut): UTF-8 as it is, '"', '\' and control
// characters escaped, any other byte as \u00XX, its Latin-1 reading.
// Returns the length written.
int jsonString(char* out, int size, const char* text, int length);
