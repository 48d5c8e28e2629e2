#include "usbdrive/gadget.h"

#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

namespace usbdrive {

namespace {

// Linux Foundation's multifunction composite gadget: a test device of our own.
constexpr const char* vendorId = "0x1d6b";
constexpr const char* productId = "0x0104";
constexpr int kickSignal = SIGUSR1;
constexpr uint8_t getMaxLun = 0xFE;
constexpr uint8_t massStorageReset = 0xFF;
constexpr uint8_t subclassScsi = 0x06;  // SCSI transparent command set
constexpr uint8_t protocolBulkOnly = 0x50;
// Root's own folder for the FunctionFS mounts: one folder per usbdrive, named
// by its process id.
constexpr const char* mountRoot = "/run/usbdrive";

std::string errnoText() { return std::strerror(errno); }

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A missing or empty file gives an empty string, which callers use as an answer: an empty UDC file
// means the gadget is not bound.
std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The text goes out in one write because a configfs attribute takes each write as a whole value.
// The file is never created, so a missing attribute is an error. The message is built before
// close, which could change errno.
bool writeText(const std::string& path, const std::string& text, std::string& problem) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (!ok) problem = "usbdrive: cannot write \"" + text + "\" to " + path + ": " + errnoText();
  if (fd >= 0) close(fd);
  return ok;
}

// A folder that cannot be opened gives an empty list, so cleanup loops simply skip it. Sorting
// makes the choice of the first free controller repeatable.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One interface with a bulk-in (ep1) and a bulk-out (ep2) endpoint.
struct InterfaceDescriptors {
  usb_interface_descriptor interface;
  usb_endpoint_descriptor_no_audio in, out;
} __attribute__((packed));

// What ep0 takes first: the interface at full and at high speed.
struct Descriptors {
  usb_functionfs_descs_head_v2 header;
  __le32 fullSpeedCount, highSpeedCount;
  InterfaceDescriptors fullSpeed, highSpeed;
} __attribute__((packed));

constexpr char functionName[] = "TALVERO drive (usbdrive)";

// Then its one string, in US English.
struct Strings {
  usb_functionfs_strings_head header;
  __le16 language;
  char name[sizeof functionName];
} __attribute__((packed));

InterfaceDescriptors interfaceDescriptors(uint16_t maxPacket) {
  InterfaceDescriptors d{};
  d.interface = {.bLength = USB_DT_INTERFACE_SIZE,
                 .bDescriptorType = USB_DT_INTERFACE,
                 .bInterfaceNumber = 0,
                 .bAlternateSetting = 0,
                 .bNumEndpoints = 2,
                 .bInterfaceClass = USB_CLASS_MASS_STORAGE,
                 .bInterfaceSubClass = subclassScsi,
                 .bInterfaceProtocol = protocolBulkOnly,
                 .iInterface = 1};
  d.in = {.bLength = USB_DT_ENDPOINT_SIZE,
          .bDescriptorType = USB_DT_ENDPOINT,
          .bEndpointAddress = 1 | USB_DIR_IN,
          .bmAttributes = USB_ENDPOINT_XFER_BULK,
          .wMaxPacketSize = htole16(maxPacket),
          .bInterval = 0};
  d.out = d.in;
  d.out.bEndpointAddress = 2 | USB_DIR_OUT;
  return d;
}

Descriptors descriptors() {
  Descriptors d{};
  d.header = {.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2),
              .length = htole32(sizeof d),
              .flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC)};
  d.fullSpeedCount = d.highSpeedCount = htole32(3);
  d.fullSpeed = interfaceDescriptors(64);
  d.highSpeed = interfaceDescriptors(512);
  return d;
}

Strings strings() {
  Strings s{};
  s.header = {.magic = htole32(FUNCTIONFS_STRINGS_MAGIC),
              .length = htole32(sizeof s),
              .str_count = htole32(1),
              .lang_count = htole32(1)};
  s.language = htole16(0x0409);
  std::memcpy(s.name, functionName, sizeof s.name);
  return s;
}

template <typename Block>
bool writeBlock(int fd, const Block& block) {
  return write(fd, &block, sizeof block) == static_cast<ssize_t>(sizeof block);
}

// Root's folder of the mounts, made when missing; refused when someone else
// could have put anything in it.
bool makeMountRoot(std::string& problem) {
  mkdir("/run", 0755);  // a bare root file system (an initramfs) may have none
  if (mkdir(mountRoot, 0700) != 0 && errno != EEXIST) {
    problem = std::string("usbdrive: cannot create ") + mountRoot + ": " + errnoText();
    return false;
  }
  struct stat st;
  if (lstat(mountRoot, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022)) {
    problem = std::string("usbdrive: ") + mountRoot + " is not a folder of root's alone";
    return false;
  }
  return true;
}

// Empty on purpose: the signal only has to interrupt a system call, but without a handler SIGUSR1
// would end the process.
void onKick(int) {}

std::string directionText(Direction d) {
  switch (d) {
    case Direction::in:
      return "in";
    case Direction::out:
      return "out";
    default:
      return "none";
  }
}

}  // namespace

// ---- Log ----------------------------------------------------------------------

bool CommandLog::open(const std::string& path, std::string& problem) {
  // An empty path leaves file_ unset and counts as success; line then drops its text.
  if (path.empty()) return true;
  file_ = std::fopen(path.c_str(), "a");
  if (!file_) problem = "usbdrive: cannot open the log " + path + ": " + errnoText();
  return file_ != nullptr;
}

void CommandLog::line(const std::string& text) {
  if (!file_) return;
  // The threads of all drives write to this one log, so the lock keeps lines and their flushes
  // from mixing.
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(file_, "%s\n", text.c_str());
  std::fflush(file_);
}

CommandLog::~CommandLog() {
  if (file_) std::fclose(file_);
}

// ---- One FunctionFS instance ----------------------------------------------------

struct Gadget::Function : BulkPipes {
  ServedDrive drive;
  std::string instance;  // FunctionFS device name, also the mount source
  std::string mountDir;
  bool mounted = false;
  int ep0 = -1, epIn = -1, epOut = -1;
  const std::atomic<bool>* stopping = nullptr;
  std::atomic<uint32_t> generation{0};
  uint32_t commandGeneration = 0;
  std::atomic<size_t> packet{512};
  std::unique_ptr<BotSession> session;
  std::thread events, commands;
  std::atomic<bool> commandsDone{false};
  int stopEvent = -1;  // readable once the gadget stops

  // If a reset moves generation from 4 to 5 while commandGeneration is 4, this stays true, and
  // pipe calls fail, until the next beginCommand copies the 5.
  bool stale() const { return *stopping || generation != commandGeneration; }

  // A reset drops the command in flight; a kick ends a wait in the kernel.
  void hostReset() {
    // Raised before the kick, so that a thread woken from its wait already finds the command
    // stale.
    ++generation;
    if (commands.joinable() && !commandsDone) pthread_kill(commands.native_handle(), kickSignal);
  }

  void beginCommand() override { commandGeneration = generation; }

  bool receive(uint8_t* buffer, size_t capacity, size_t& received) override {
    if (stale()) return false;
    // A kick makes this read fail with EINTR, which ends the command like any other error.
    // Staleness is tested again afterwards because a reset may have come during the wait, and
    // bytes of a dropped command must not be used.
    ssize_t n = read(epOut, buffer, capacity);
    if (n < 0) return false;
    received = static_cast<size_t>(n);
    return !stale();
  }

  bool send(const uint8_t* data, size_t count) override {
    if (stale()) return false;
    // A partial write counts as a failure, as does a reset that arrived while the data was going
    // out.
    return write(epIn, data, count) == static_cast<ssize_t>(count) && !stale();
  }

  // FunctionFS halts an endpoint on I/O against its direction.
  bool haltIn() override {
    uint8_t none = 0;
    if (stale()) return false;
    // The failure is the success here: FunctionFS reports EBADMSG once it has halted the endpoint.
    // Any other result means that no halt took place.
    return read(epIn, &none, 0) < 0 && errno == EBADMSG;
  }

  bool haltOut() override {
    uint8_t none = 0;
    if (stale()) return false;
    return write(epOut, &none, 0) < 0 && errno == EBADMSG;
  }

  size_t maxPacket() const override { return packet; }

  void setup(const usb_ctrlrequest& request) {
    uint8_t none = 0;
    bool toHost = request.bRequestType & USB_DIR_IN;
    bool classToInterface =
        (request.bRequestType & (USB_TYPE_MASK | USB_RECIP_MASK)) == (USB_TYPE_CLASS | USB_RECIP_INTERFACE);
    if (classToInterface && toHost && request.bRequest == getMaxLun && request.wValue == 0 && request.wLength >= 1) {
      (void)!write(ep0, &none, 1);  // one LUN: the highest is 0
      return;
    }
    if (classToInterface && !toHost && request.bRequest == massStorageReset && request.wValue == 0 &&
        request.wLength == 0) {
      session->hostReset();
      hostReset();
      (void)!read(ep0, &none, 0);  // status stage
      return;
    }
    // Anything else is stalled: I/O against the request's direction.
    if (toHost) (void)!read(ep0, &none, 0);
    else (void)!write(ep0, &none, 0);
  }

  void eventLoop() {
    usb_functionfs_event list[4];
    while (!*stopping) {
      pollfd waits[2] = {{ep0, POLLIN, 0}, {stopEvent, POLLIN, 0}};
      if (poll(waits, 2, -1) < 0 || waits[1].revents || !(waits[0].revents & POLLIN)) continue;
      ssize_t n = read(ep0, list, sizeof list);
      if (n < 0) continue;
      for (size_t i = 0; i < static_cast<size_t>(n) / sizeof list[0]; ++i) {
        switch (list[i].type) {
          case FUNCTIONFS_ENABLE: {
            usb_endpoint_descriptor desc{};
            if (ioctl(epIn, FUNCTIONFS_ENDPOINT_DESC, &desc) == 0 && (desc.wMaxPacketSize & 0x7FF))
              packet = desc.wMaxPacketSize & 0x7FF;
            break;
          }
          case FUNCTIONFS_DISABLE:
          case FUNCTIONFS_UNBIND:
            hostReset();
            break;
          case FUNCTIONFS_SETUP:
            setup(list[i].u.setup);
            break;
          default:
            break;
        }
      }
    }
  }

  void commandLoop() {
    while (!*stopping)
      if (!session->serveOne() && !*stopping) usleep(10000);
    commandsDone = true;
  }
};

// ---- The gadget -------------------------------------------------------------------

bool gadgetConfigRoot(std::string& root, bool& mountedHere, std::string& problem) {
  mountedHere = false;
  if (geteuid() != 0) {
    problem = "usbdrive: must run as root (it builds a USB gadget through configfs)";
    return false;
  }
  root = "/sys/kernel/config";
  if (!exists(root + "/usb_gadget")) {
    if (!exists(root)) {
      problem = "usbdrive: the kernel has no configfs (" + root + " is missing)";
      return false;
    }
    if (mount("configfs", root.c_str(), "configfs", 0, nullptr) == 0) mountedHere = true;
    else if (errno != EBUSY) {
      problem = "usbdrive: cannot mount configfs on " + root + ": " + errnoText();
      return false;
    }
    if (!exists(root + "/usb_gadget")) {
      problem = "usbdrive: configfs has no usb_gadget folder: load the libcomposite module";
      releaseConfigRoot(root, mountedHere);
      return false;
    }
  }
  root += "/usb_gadget";
  return true;
}

void releaseConfigRoot(const std::string& root, bool& mountedHere) {
  if (!mountedHere) return;
  std::string top = root.substr(0, root.rfind("/usb_gadget"));
  if (umount(top.c_str()) != 0) umount2(top.c_str(), MNT_DETACH);
  mountedHere = false;
}

void removeStaleGadgets(const std::string& configRoot) {
  const std::string prefix = "usbdrive.";
  for (const std::string& name : entries(configRoot)) {
    if (name.rfind(prefix, 0) != 0) continue;
    std::string pid = name.substr(prefix.size());
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Still serving: a usbdrive of that number that is not a zombie.
    std::string stat = firstLine("/proc/" + pid + "/stat");
    size_t end = stat.rfind(')');
    if (firstLine("/proc/" + pid + "/comm") == "usbdrive" && end != std::string::npos && end + 2 < stat.size() &&
        stat[end + 2] != 'Z')
      continue;
    std::string mounts = std::string(mountRoot) + "/" + pid;
    for (const std::string& m : entries(mounts)) {
      umount2((mounts + "/" + m).c_str(), MNT_DETACH);
      rmdir((mounts + "/" + m).c_str());
    }
    rmdir(mounts.c_str());
    std::string dir = configRoot + "/" + name, ignored;
    if (!firstLine(dir + "/UDC").empty()) writeText(dir + "/UDC", "\n", ignored);
    for (const std::string& c : entries(dir + "/configs")) {
      std::string config = dir + "/configs/" + c;
      for (const std::string& e : entries(config)) {
        struct stat st;
        if (lstat((config + "/" + e).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink((config + "/" + e).c_str());
      }
      for (const std::string& l : entries(config + "/strings")) rmdir((config + "/strings/" + l).c_str());
      rmdir(config.c_str());
    }
    for (const std::string& f : entries(dir + "/functions")) rmdir((dir + "/functions/" + f).c_str());
    for (const std::string& l : entries(dir + "/strings")) rmdir((dir + "/strings/" + l).c_str());
    rmdir(dir.c_str());
  }
}

// With wanted empty, the first free controller in name order is taken. problem must arrive empty,
// since the closing message is set only if no more specific one is there.
bool chooseUdc(const std::string& configRoot, const std::string& wanted, std::string& udc, std::string& problem) {
  std::vector<std::string> controllers = entries("/sys/class/udc");
  std::vector<std::string> used;
  // An unbound gadget adds an empty string, which matches no controller name.
  for (const std::string& gadget : entries(configRoot)) used.push_back(firstLine(configRoot + "/" + gadget + "/UDC"));
  auto isUsed = [&](const std::string& name) { return std::find(used.begin(), used.end(), name) != used.end(); };
  if (controllers.empty()) {
    problem = "usbdrive: no USB device controller in /sys/class/udc (for a test: load dummy_hcd)";
    return false;
  }
  for (const std::string& name : controllers) {
    if (!wanted.empty() && name != wanted) continue;
    if (isUsed(name)) {
      if (!wanted.empty()) problem = "usbdrive: the USB device controller " + wanted + " is in use by another gadget";
      continue;
    }
    udc = name;
    return true;
  }
  if (problem.empty())
    problem = wanted.empty() ? "usbdrive: every USB device controller is in use by another gadget"
                             : "usbdrive: no USB device controller " + wanted + " in /sys/class/udc";
  return false;
}

Gadget::Gadget(std::string configRoot, std::vector<ServedDrive> drives, CommandLog& log)
    : configRoot_(std::move(configRoot)), log_(log) {
  for (ServedDrive& d : drives) {
    // Each Function lives on the heap, so the pointers held by its threads and callbacks stay
    // valid when functions_ grows.
    auto f = std::make_unique<Function>();
    f->drive = d;
    f->stopping = &stopping_;
    functions_.push_back(std::move(f));
  }
}

Gadget::~Gadget() { stop(); }

bool Gadget::build(std::string& problem) {
  std::string pid = std::to_string(getpid());
  auto makeDir = [&](const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) {
      problem = "usbdrive: cannot create " + path + ": " + errnoText();
      return false;
    }
    made_.push_back(path);
    return true;
  };
  auto set = [&](const std::string& path, const std::string& text) { return writeText(path, text + "\n", problem); };
  gadgetDir_ = configRoot_ + "/usbdrive." + pid;
  const std::string config = gadgetDir_ + "/configs/c.1";
  if (!makeDir(gadgetDir_) || !set(gadgetDir_ + "/idVendor", vendorId) || !set(gadgetDir_ + "/idProduct", productId) ||
      !set(gadgetDir_ + "/bcdDevice", "0x0100") || !set(gadgetDir_ + "/bcdUSB", "0x0200") ||
      // A SuperSpeed-capable controller would otherwise want SuperSpeed descriptors.
      !set(gadgetDir_ + "/max_speed", "high-speed") || !makeDir(gadgetDir_ + "/strings/0x409") ||
      !set(gadgetDir_ + "/strings/0x409/manufacturer", "MERIDOX") ||
      !set(gadgetDir_ + "/strings/0x409/product", "usbdrive test drives") ||
      !set(gadgetDir_ + "/strings/0x409/serialnumber", "usbdrive-" + pid) || !makeDir(config) ||
      !set(config + "/MaxPower", "100") || !makeDir(config + "/strings/0x409") ||
      !set(config + "/strings/0x409/configuration", "Bulk-Only drives"))
    return false;

  if (!makeMountRoot(problem)) return false;
  mountBase_ = std::string(mountRoot) + "/" + pid;
  if (mkdir(mountBase_.c_str(), 0700) != 0) {
    problem = "usbdrive: cannot create " + mountBase_ + ": " + errnoText();
    mountBase_.clear();
    return false;
  }
  for (size_t i = 0; i < functions_.size(); ++i) {
    Function& f = *functions_[i];
    f.instance = "usbdrive" + pid + "_" + std::to_string(i);
    std::string function = gadgetDir_ + "/functions/ffs." + f.instance;
    if (!makeDir(function)) return false;
    std::string link = config + "/ffs." + f.instance;
    if (symlink(function.c_str(), link.c_str()) != 0) {
      problem = "usbdrive: cannot link " + function + " into " + config + ": " + errnoText();
      return false;
    }
    made_.push_back(link);
    f.mountDir = mountBase_ + "/" + std::to_string(i);
    if (mkdir(f.mountDir.c_str(), 0700) != 0) {
      problem = "usbdrive: cannot create " + f.mountDir + ": " + errnoText();
      return false;
    }
    // Never no_disconnect: a drive that goes away must fail the host's command at once.
    if (mount(f.instance.c_str(), f.mountDir.c_str(), "functionfs", 0, nullptr) != 0) {
      problem = "usbdrive: cannot mount FunctionFS on " + f.mountDir + ": " + errnoText() + " (load usb_f_fs)";
      return false;
    }
    f.mounted = true;
    // The descriptors first: only then do the endpoint files appear.
    f.ep0 = open((f.mountDir + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (f.ep0 < 0 || !writeBlock(f.ep0, descriptors()) || !writeBlock(f.ep0, strings())) {
      problem = "usbdrive: cannot write the descriptors to " + f.mountDir + "/ep0: " + errnoText();
      return false;
    }
    // Non-blocking, an endpoint the host has not enabled (or no longer has:
    // unbound) fails at once; a transfer under way still waits for the host.
    f.epIn = open((f.mountDir + "/ep1").c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    f.epOut = open((f.mountDir + "/ep2").c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (f.epIn < 0 || f.epOut < 0) {
      problem = "usbdrive: cannot open the endpoints in " + f.mountDir + ": " + errnoText();
      return false;
    }
  }
  return true;
}

bool Gadget::start(const std::string& udc, std::string& problem) {
  // Interrupts a thread's wait in the kernel; never restarted.
  struct sigaction kick {};
  kick.sa_handler = onKick;
  sigemptyset(&kick.sa_mask);
  sigaction(kickSignal, &kick, nullptr);
  if (!build(problem)) return false;
  for (auto& fp : functions_) {
    Function* f = fp.get();
    f->stopEvent = eventfd(0, EFD_CLOEXEC);
    if (f->stopEvent < 0) {
      problem = "usbdrive: cannot make an event for stopping: " + errnoText();
      return false;
    }
    f->session = std::make_unique<BotSession>(*f, *f->drive.target);
    f->drive.target->cancelled = [f] { return f->stale(); };
    const std::string name = f->drive.name;
    f->session->onArrival = [this, name](const Cbw& cbw) {
      log_.line(name + " cdb=" + hexBytes(cbw.cdb, cbw.cdbLength) + " " + directionText(cbw.direction) + " " +
                std::to_string(cbw.length));
    };
    f->session->onOutcome = [this, name](const Cbw& cbw, const std::string& outcome) {
      log_.line(name + (cbw.cdbLength ? " " + hexBytes(cbw.cdb, 1) : std::string()) + " -> " + outcome);
    };
    f->events = std::thread([f] { f->eventLoop(); });
    f->commands = std::thread([f] { f->commandLoop(); });
  }
  if (!writeText(gadgetDir_ + "/UDC", udc + "\n", problem)) return false;
  bound_ = true;
  return true;
}

void Gadget::stop() {
  stopping_ = true;
  // Unbinding disables the endpoints: a transfer under way ends and every
  // later one fails at once, so the command loop sees stopping_ next.
  std::string ignored;
  if (bound_) writeText(gadgetDir_ + "/UDC", "\n", ignored);
  bound_ = false;
  for (auto& f : functions_) {
    const uint64_t one = 1;
    if (f->stopEvent >= 0) (void)!write(f->stopEvent, &one, sizeof one);
    for (std::thread* t : {&f->events, &f->commands})
      if (t->joinable()) t->join();
    for (int* fd : {&f->epIn, &f->epOut, &f->ep0, &f->stopEvent})
      if (*fd >= 0) close(*fd), *fd = -1;
    if (f->mounted && umount(f->mountDir.c_str()) != 0) umount2(f->mountDir.c_str(), MNT_DETACH);
    f->mounted = false;
    if (!f->mountDir.empty()) rmdir(f->mountDir.c_str());
  }
  if (!mountBase_.empty()) rmdir(mountBase_.c_str());
  mountBase_.clear();
  removeAll();
}

void Gadget::removeAll() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    struct stat st;
    if (lstat(it->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(it->c_str());
    else rmdir(it->c_str());
  }
  made_.clear();
}

}  // namespace usbdrive
