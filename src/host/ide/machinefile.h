// Machine descriptions of the simulated PC: one setting a line, '#' starts a
// comment (outside quotes), relative paths are relative to the file's folder.
//
//   xms 16384            # KB of free extended memory; "none" = no XMS driver
//   conventional 600     # KB of free conventional memory (at most 640)
//   mouse yes            # yes / no mouse driver
//   primary-master   cdrw  vendor="TALVERO " product="CRW-4816A       " revision="1.00" flash=pm.flash
//   primary-slave    empty
//   secondary-master cdrom vendor="OTHERCO " product="DVD-ROM 16X     " revision="2.10"
//   secondary-slave  disk
//   secondary-slave  passthrough device=/dev/sg1
//
// A device line is a kind and KEY=VALUE settings (a quoted value keeps its
// blanks); deviceKeys() says which kinds take which key and what its value
// is. A passthrough position is a real drive that the system owns; its
// device= is required, and buildIdeBus leaves the position empty: the entry
// point attaches the drive. Lines left out keep their defaults: xms 16384,
// conventional 600, mouse yes, positions empty.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/ide/bus.h"
#include "host/machine.h"

namespace ide {

enum class DeviceKind { empty, disk, cdrom, cdrw, passthrough };
constexpr int deviceKindCount = 5;

struct DeviceDescription {
  DeviceKind kind = DeviceKind::empty;
  // identity for cdrom and cdrw; the other fields for cdrw only.
  CdrwConfig config;
  std::string devicePath;  // passthrough
  int line = 0;            // where the description names it
};

struct MachineDescription {
  bool xmsInstalled = true;
  uint32_t xmsKB = 16384;
  uint32_t conventionalKB = 600;
  bool mouse = true;
  std::string bootId;              // "boot ID VALUE"; "": a new boot at every run
  std::string pcName;              // "pc NAME"; "": "simulated"
  DeviceDescription positions[4];  // in Position order
};

// The words of a description for a device kind ("empty" ... "passthrough")
// and a fault ("none" ... "over-ask").
const char* kindName(DeviceKind kind);
const char* faultName(CdrwFault fault);

// A KEY=VALUE setting of a device line.
struct DeviceKey {
  enum Value {
    text,    // at most max bytes, padded with blanks to max
    file,    // a path; a relative one is in the description's folder
    drive,   // the system's name of a drive, kept as written
    number,  // a decimal number from min to max
    word,    // one of words
  };
  const char* name;
  unsigned kinds;  // the kinds that take it: bit 1 << DeviceKind
  Value value;
  uint32_t min, max;
  const char* what;          // number: what it counts; file, drive: what it names
  const char* const* words;  // word: in the order of their enum, nullptr last
  // Puts the checked value into the device: text padded, file resolved,
  // number, or a word's index.
  void (*store)(DeviceDescription& device, const std::string& text, uint32_t number);
};
std::span<const DeviceKey> deviceKeys();

// "primary-master" ... "secondary-slave": a position's keyword in a description.
const char* positionKeyword(int position);

// Parses a description. sourceName names it in error messages, which are
// one line: "<sourceName>:<line>: <what is wrong>".
bool parseMachineDescription(const std::string& text, const std::string& baseFolder, const std::string& sourceName,
                             MachineDescription& out, std::string& error);

// Reads and parses a file; relative paths resolve against its folder. A
// flash file that exists must be a regular file no larger than its flash
// (readFlashFile), or the description is refused.
bool loadMachineDescription(const std::string& path, MachineDescription& out, std::string& error);

// The IDE channels with the described devices, running on clock; passthrough
// positions stay empty.
std::unique_ptr<IdeBus> buildIdeBus(const MachineDescription& description, Clock* clock);

// XMS driver, conventional memory, boot ID and PC name of the description into a machine
// record (the mouse driver is the caller's: see description.mouse).
void applyMachineSettings(const MachineDescription& description, Machine& machine);
// The boot the description names, or a new one for this run.
std::string bootOf(const MachineDescription& description);

}  // namespace ide
