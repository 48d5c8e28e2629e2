// The kernel side of usbdrive: one USB gadget built through configfs
// (libcomposite), with one FunctionFS instance per drive, each a Bulk-Only
// mass storage interface (class 08, subclass 06, protocol 50) whose commands
// a BotSession answers. This is the thin I/O layer; the transport's rules are
// in bot.*.
//
// Per drive two threads: ep0 (the function's events and class requests: Get
// Max LUN, Bulk-Only Mass Storage Reset) and the command loop on the bulk
// endpoints. A host reset (the function disabled, or the class reset) moves
// a generation on: the command in flight is dropped, so that no late CSW is
// taken as the answer to the host's next command.
#pragma once
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "usbdrive/bot.h"

namespace usbdrive {

struct ServedDrive {
  std::string name;  // in the log: "primary-master"
  ScsiTarget* target = nullptr;
};

class CommandLog {
 public:
  // "" for no log. False with the reason when the file cannot be opened.
  bool open(const std::string& path, std::string& problem);
  void line(const std::string& text);
  ~CommandLog();

 private:
  std::mutex mutex_;
  FILE* file_ = nullptr;
};

// One line, "usbdrive: ..." on failure. Mounts configfs when it is not, and
// says so in mountedHere (unmounted again when it fails after that).
bool gadgetConfigRoot(std::string& root, bool& mountedHere, std::string& problem);
// Unmounts configfs when gadgetConfigRoot mounted it (root as it gave it).
void releaseConfigRoot(const std::string& root, bool& mountedHere);
// Removes what a usbdrive killed outright left behind: its gadget's folders
// (FunctionFS unbinds such a gadget by itself) and its FunctionFS mounts.
void removeStaleGadgets(const std::string& configRoot);
// The first UDC that no gadget uses, or wanted when it exists and is free.
bool chooseUdc(const std::string& configRoot, const std::string& wanted, std::string& udc, std::string& problem);

class Gadget {
 public:
  Gadget(std::string configRoot, std::vector<ServedDrive> drives, CommandLog& log);
  ~Gadget();
  // Builds the gadget, mounts FunctionFS, writes the descriptors, starts the
  // threads and binds to udc.
  bool start(const std::string& udc, std::string& problem);
  // Unbinds, stops the threads, removes what start made. Safe to call twice.
  void stop();

  struct Function;

 private:
  bool build(std::string& problem);
  void removeAll();

  std::string configRoot_;
  std::string gadgetDir_;
  std::string mountBase_;
  std::vector<std::unique_ptr<Function>> functions_;
  std::vector<std::string> made_;  // configfs folders and links, in creation order
  CommandLog& log_;
  std::atomic<bool> stopping_{false};
  bool bound_ = false;
};

}  // namespace usbdrive
