// The machine record: one interface per service of the stand-in PC. The entry
// point (or a test) builds one and installs it; pc.h's free functions reach it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PortIo {
  virtual ~PortIo() = default;
  virtual uint8_t in8(uint16_t port) = 0;
  virtual uint16_t in16(uint16_t port) = 0;
  virtual void out8(uint16_t port, uint8_t value) = 0;
  virtual void out16(uint16_t port, uint16_t value) = 0;
};

struct Clock {
  virtual ~Clock() = default;
  // Milliseconds since start-up as the program reads them. A virtual clock
  // may advance on every read, so that polling loops make time pass.
  virtual uint32_t elapsedMs() = 0;
  // Time as a device model sees it: never advances the clock.
  virtual uint32_t peekMs() = 0;
  virtual void sleepMs(uint32_t ms) = 0;
};

// BIOS keystrokes: (scan code << 8) | character, character 0 for extended keys.
struct Keyboard {
  virtual ~Keyboard() = default;
  virtual bool keyWaiting() = 0;
  virtual uint16_t takeKeystroke() = 0;  // only after keyWaiting()
  virtual uint8_t shiftState() = 0;
};

struct MouseDriver {
  virtual ~MouseDriver() = default;
  virtual bool installed() = 0;
  virtual uint16_t buttons() = 0;
  virtual void position(uint16_t& x, uint16_t& y) = 0;  // pixels, 8 per cell
  virtual void show(bool on) = 0;
};

// Extended memory behind the XMS driver stand-in.
struct XmsDriverConfig {
  bool installed = true;
  uint32_t freeKB = 16384;
  uint16_t handles = 32;
};

// The interfaces below are what a terminal gives the PC, one concern each, so
// that a back end can provide some of them and borrow the rest.

// The screen: the full-screen phase shows screen memory; before and after it
// the console is a teletype whose output reaches the real terminal as lines.
struct Screen {
  virtual ~Screen() = default;
  virtual void enterFullScreen() = 0;
  virtual void leaveFullScreen() = 0;
  // Shows screen memory, the cursor, palette and blink state (full-screen phase).
  virtual void flush() = 0;
  // Console-phase echo of one character written by the console services.
  virtual void teletype(uint8_t ch, uint8_t attribute) = 0;
  virtual void beep() = 0;
};

// Standard output, apart from the console window (scripts read it).
struct StandardOutput {
  virtual ~StandardOutput() = default;
  virtual void write(const char* text) = 0;
};

// Whether a user sits at a terminal: a keyboard to wait on and a screen to draw.
struct TtyDetection {
  virtual ~TtyDetection() = default;
  virtual bool interactive() = 0;
};

// Runs one command line through the command interpreter, on the real
// terminal; returns its status.
struct CommandRunner {
  virtual ~CommandRunner() = default;
  virtual int run(const char* command) = 0;
};

// Leaving the process. shutdown runs in dosExit before the process ends and
// puts back what the back end changed (terminal modes, screens).
struct ExitHook {
  virtual ~ExitHook() = default;
  virtual void shutdown() = 0;
};

// Requests from outside to end the program (signals on the host). Not held,
// a request ends the process at once, the terminal restored. Held, it only
// waits: pending() turns true and the program decides when to leave.
struct StopRequests {
  virtual ~StopRequests() = default;
  virtual void hold(bool held) = 0;
  virtual bool pending() = 0;
};

// Keeps the PC from sleeping or shutting down while a real drive is flashed.
struct SleepInhibitor {
  virtual ~SleepInhibitor() = default;
  // Takes the hold; a back end that cannot says so itself, once a run.
  virtual void hold() = 0;
  virtual void release() = 0;
};

// One download attempt as the history keeps it.
struct FlashEntry {
  std::string attempt;   // the same for a download's STARTED and outcome entries
  std::string position;  // "Primary   Master"
  std::string route;     // "/dev/sg1 (sr0, ata1)", "ports 0x1F0", "simulated"
  std::string inquiryText;
  std::string fileName;  // as the program named it
  // The file as the load read it: its size and SHA-256 ("" when unknown),
  // and the image bytes the download sends.
  uint64_t fileBytes = 0;
  std::string sha256;
  uint32_t sentBytes = 0;
  std::string revision;
  std::string outcome;  // "STARTED", then "OK" or the failure line as shown
  std::string boot;     // the PC's boot it ran in (Machine::bootId)
  std::string pc;       // the PC it ran on (Machine::pcName)
};
struct FlashHistory {
  virtual ~FlashHistory() = default;
  // Appends the entry; a back end that cannot says so itself and goes on.
  virtual void record(const FlashEntry& entry) = 0;
  // A drive of the maker that a start-up found (its position's name, route,
  // the INQUIRY text it reports now, this boot): what the history makes of
  // it against the drive's last flash, said and recorded by the back end.
  // Its state for the drive list: "" or a few words.
  virtual std::string driveFound(const std::string& position, const std::string& route, const std::string& inquiryText,
                                 const std::string& boot) {
    (void)position, (void)route, (void)inquiryText, (void)boot;
    return "";
  }
  // Whether a CONFIRMED line found the drive running revision, which it
  // reports now (inquiryText).
  virtual bool runsConfirmed(const std::string& position, const std::string& route, const std::string& inquiryText,
                             const std::string& revision) {
    (void)position, (void)route, (void)inquiryText, (void)revision;
    return false;
  }
};

// What the entry point knows of an IDE position beyond its ports.
struct DrivePosition {
  std::string route;  // how it is reached, for the drive list and the history
  bool real = false;  // a real drive (ports or passthrough), not a simulated one
};

// A drive the host left out at start-up (in use by another program or
// another MERIDOX): never on the bus, so discovery does not see it.
struct LeftOutDrive {
  std::string where;        // "/dev/sg1 (sr0, ata1)", "Primary IDE channel (0x1F0)"
  std::string inquiryText;  // its 28 INQUIRY characters; "" when its model is unknown
};

struct Machine {
  PortIo* ports = nullptr;
  Clock* clock = nullptr;
  Keyboard* keyboard = nullptr;
  MouseDriver* mouse = nullptr;  // nullptr: no mouse driver
  // Each nullptr: the service is absent (no screen, no output, not
  // interactive, no commands, nothing to put back, no stop requests).
  Screen* screen = nullptr;
  StandardOutput* standardOutput = nullptr;
  TtyDetection* tty = nullptr;
  CommandRunner* commandRunner = nullptr;
  ExitHook* exitHook = nullptr;
  StopRequests* stopRequests = nullptr;
  SleepInhibitor* sleepInhibitor = nullptr;  // nullptr: nothing to hold off
  FlashHistory* flashHistory = nullptr;      // nullptr: no history kept
  // The host's lines for the end of the run, written after everything else
  // the program writes (host/notices); nullptr: none are told.
  std::function<void(const std::string&)> noticeAtEnd;
  // MERIDOX_FLASH_ONCE: an unattended run leaves out a drive that already
  // runs the image's revision, CONFIRMED by the history (the boot stick).
  bool flashOnce = false;
  // This boot of the PC as its system names it (Linux's boot_id), for the
  // history; "" when unknown.
  std::string bootId;
  // This PC as its firmware names it (maker, product, serial), for the
  // history, whose lines of other PCs (a shared stick's) it then passes
  // over; "" when unknown.
  std::string pcName;
  DrivePosition positions[4];  // probe order
  std::vector<LeftOutDrive> leftOut;
  XmsDriverConfig xms;
  uint32_t conventionalKB = 600;  // free conventional memory for the far heap
  // Folder that DOS file names are relative to ("" = the process's cwd).
  std::string dosDirectory;
};

// Installs the machine and resets every platform state (screen memory, text
// window, palette, far heap, XMS blocks, mouse position) to power-on values.
void installMachine(Machine* machine);
Machine* installedMachine();

// How dosExit leaves: the real machine ends the process; tests install a
// handler that throws, so that a whole program run can end inside a test.
typedef void (*ExitHandler)(uint8_t status);
void setExitHandler(ExitHandler handler);
