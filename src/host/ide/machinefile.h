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
// Device kinds: empty, disk, cdrom, cdrw, passthrough. Settings are key=value; a quoted
// value keeps its blanks. vendor, product and revision (cdrom and cdrw) are
// 8, 16 and 4 bytes: shorter values are padded with blanks. A cdrw also
// takes flash=FILE, flash-size=BYTES (default 524288, at least 48),
// block=BYTES (1..65535, default 32768), busy=MS (default 1500) and
// fault=refuse|silent|stuck-busy|odd-blocks|over-ask (see simdevice.h).
// A passthrough position is a real drive that the kernel owns, reached
// through SCSI generic passthrough; device=NODE (/dev/sgN or /dev/srN) is
// required. buildIdeBus leaves it empty: the entry point attaches it.
// Lines left out keep their defaults: xms 16384, conventional 600, mouse
// yes, positions empty.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/machine.h"
#include "host/ide/bus.h"

namespace ide {

enum class DeviceKind { empty, disk, cdrom, cdrw, passthrough };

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
