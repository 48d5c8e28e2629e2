// PID 1 of the boot stick: loads the drivers, mounts the stick's FAT
// partition labelled MERIDOX, runs MERIDOX on the chosen console and, when it
// ends, offers it again, a restart or power-off. It writes nowhere but that
// partition. With --modules it prints the modules it may load (for the build).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/stdoutcheck.h"
#include "stick/rules.h"

namespace {

const char stickMount[] = "/stick";
std::string meridoxConsole;  // once the settings are read

// At most limit bytes, and some more when the file is longer.
std::string readFile(const std::string& path, size_t limit = 1 << 20) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char chunk[4096];
  while (text.size() <= limit && in.read(chunk, sizeof chunk).gcount() > 0)
    text.append(chunk, static_cast<size_t>(in.gcount()));
  return text;
}

// The kernel's active consoles: its console= list, tty0 without one.
std::vector<std::string> activeConsoles() {
  std::vector<std::string> names;
  std::istringstream active(readFile("/sys/class/tty/console/active"));
  for (std::string n; active >> n;) names.push_back(n);
  if (names.empty()) names.push_back("tty0");
  return names;
}

bool kernelWritesTo(const std::string& name) {
  for (const auto& n : activeConsoles())
    if (n == name || (n == "tty0" && name == "tty1")) return true;
  return false;
}

// The active consoles and MERIDOX's own. A PC without a serial port must not
// hang us: every open is non-blocking.
std::vector<std::string> consoles() {
  std::vector<std::string> names = activeConsoles();
  if (!meridoxConsole.empty() && !kernelWritesTo(meridoxConsole)) names.push_back(meridoxConsole);
  return names;
}

std::vector<std::string> earlyLines;  // said before MERIDOX's console was known

void sayOn(const std::vector<std::string>& names, const std::string& line) {
  std::string text;
  for (char c : line + "\n") {
    if (c == '\n') text += '\r';
    text += c;
  }
  for (const auto& name : names) {
    int fd = open(("/dev/" + name).c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    (void)!write(fd, text.data(), text.size());
    close(fd);
  }
}

// Never throws: a line that cannot be built or kept is lost, PID 1 is not.
void say(const std::string& line) noexcept {
  try {
    if (meridoxConsole.empty()) earlyLines.push_back(line);
    sayOn(consoles(), line);
  } catch (...) {
  }
}

// Runs one step of the boot; whatever it throws becomes one line, so that
// PID 1 goes on to the end menu instead of ending (a kernel panic).
template <typename Step>
void guarded(const char* what, Step step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    char line[160];
    std::snprintf(line, sizeof line, "MERIDOX stick: %s failed: %.80s", what, e.what());
    say(line);
  } catch (...) {
    char line[160];
    std::snprintf(line, sizeof line, "MERIDOX stick: %s failed", what);
    say(line);
  }
}

bool portsRefused() {
  if (ioperm(0x1F0, 8, 1) == 0) {
    ioperm(0x1F0, 8, 0);
    return false;
  }
  return errno == EPERM;
}

// /lib/modules/modules.list, written by the build: a module's name, then the
// files to load for it, its dependencies first.
void loadModules(const std::vector<std::string>& names, const std::string& cmdline) {
  std::map<std::string, std::vector<std::string>> files;
  std::istringstream list(readFile("/lib/modules/modules.list"));
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::string name, file;
    if (!(words >> name)) continue;
    auto& list = files[name];  // no files: built into the kernel
    while (words >> file) list.push_back(file);
  }
  std::set<std::string> loaded;
  for (const auto& name : names) {
    auto it = files.find(name);
    if (it == files.end()) {
      say("MERIDOX stick: the driver " + name + " is not on the stick");
      continue;
    }
    for (const auto& file : it->second) {
      if (!loaded.insert(file).second) continue;
      int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      std::string parameters = moduleParameters(cmdline, moduleName(file));
      // EEXIST: loaded before; ENODEV: made for a processor feature this PC lacks.
      if (fd < 0 || (syscall(SYS_finit_module, fd, parameters.c_str(), 0) != 0 && errno != EEXIST && errno != ENODEV))
        say("MERIDOX stick: cannot load " + file + ": " + std::strerror(errno));
      if (fd >= 0) close(fd);
    }
  }
}

// A FAT boot sector whose volume label is MERIDOX (FAT32 or FAT12/16).
bool labelledMeridox(const std::string& device) {
  int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  unsigned char sector[512];
  bool ok = pread(fd, sector, sizeof sector, 0) == static_cast<ssize_t>(sizeof sector);
  close(fd);
  if (!ok || sector[510] != 0x55 || sector[511] != 0xAA) return false;
  const char label[] = "MERIDOX    ";
  if (std::memcmp(sector + 0x52, "FAT32   ", 8) == 0) return std::memcmp(sector + 0x47, label, 11) == 0;
  return std::memcmp(sector + 0x36, "FAT", 3) == 0 && std::memcmp(sector + 0x2B, label, 11) == 0;
}

// USB sticks appear a few seconds after their driver loads.
std::string findStick() {
  for (int tenths = 0; tenths < 200; ++tenths) {
    if (DIR* dir = opendir("/sys/class/block")) {
      std::vector<std::string> found;
      while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.' && labelledMeridox(std::string("/dev/") + e->d_name))
          found.push_back(std::string("/dev/") + e->d_name);
      closedir(dir);
      if (!found.empty()) return found.front();
    }
    usleep(100000);
  }
  return "";
}

// MERIDOX looks for drives once, at its start: every USB storage device
// there is by now (the stick's own was found) gets the time to show its
// drives, within a bound.
void waitForUsbDrives() {
  constexpr int boundSeconds = 5;
  std::vector<std::string> pending = usbStorageWithoutDrives("/sys");
  if (pending.empty()) return;
  say(usbWaitLine(pending));
  for (int tenths = 0; tenths < boundSeconds * 10 && !pending.empty(); ++tenths) {
    usleep(100000);
    pending = usbStorageWithoutDrives("/sys");
  }
  if (!pending.empty()) say(usbGiveUpLine(pending, boundSeconds));
}

int openConsole(const std::string& name, int flags) {
  int fd = open(("/dev/" + name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | flags);
  if (fd < 0) return -1;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (name.compare(0, 4, "ttyS") == 0) {
    // Whatever the firmware left: 115200 8N1, no modem lines to wait for.
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
      cfsetspeed(&t, B115200);
      t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CLOCAL | CREAD;
      tcsetattr(fd, TCSANOW, &t);
    }
  }
  return fd;
}

// Beside the ROM files, where a user reads it on any system.
constexpr char stickHistory[] = "/stick/HISTORY.TXT";

// What the history holds from byte from on (a run appends a few lines; at
// most 1 MB of them is read).
std::string historyFrom(std::uintmax_t from) {
  std::ifstream in(stickHistory, std::ios::binary);
  if (!in || !in.seekg(static_cast<std::streamoff>(from))) return "";
  std::string text(1 << 20, '\0');
  text.resize(static_cast<size_t>(in.read(&text[0], static_cast<std::streamsize>(text.size())).gcount()));
  return text;
}

std::uintmax_t historyBytes() {
  std::error_code error;
  std::uintmax_t bytes = std::filesystem::file_size(stickHistory, error);
  return error ? 0 : bytes;
}

// In the forked child: MERIDOX on its console; returns only when that fails.
void startMeridox(const std::string& console, std::vector<char*>& argv) {
  setsid();
  int fd = openConsole(console, 0);
  if (fd < 0) return;
  ioctl(fd, TIOCSCTTY, 0);
  dup2(fd, 0);
  dup2(fd, 1);
  dup2(fd, 2);
  // The Linux console is in UTF-8 mode; a serial terminal may not be.
  bool screen = console == "tty1";
  std::string historyVariable = std::string("MERIDOX_HISTORY=") + stickHistory;
  char* envp[] = {const_cast<char*>(screen ? "TERM=linux" : "TERM=vt220"),
                  const_cast<char*>(screen ? "LANG=C.UTF-8" : "LANG=C"), const_cast<char*>("PATH=/bin"),
                  const_cast<char*>("SHELL=/bin/sh"), const_cast<char*>("HOME=/stick"), historyVariable.data(),
                  // A stick left in the PC, or booted again, flashes each drive once.
                  const_cast<char*>("MERIDOX_FLASH_ONCE=1"), nullptr};
  execve("/bin/meridox", argv.data(), envp);
}

int runMeridox(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("meridox")};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // The child never returns into this init's steps, whatever it meets.
    try {
      startMeridox(meridoxConsole, argv);
    } catch (...) {
    }
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A console for the menu's keys: one at a time, no echo, and nothing typed
// before (those keys were meant for MERIDOX).
int openKeys(const std::string& name, termios& saved) {
  int fd = openConsole(name, O_NOCTTY);
  if (fd < 0) return -1;
  tcgetattr(fd, &saved);
  termios t = saved;
  t.c_lflag &= ~(ICANON | ECHO);
  t.c_iflag &= ~(ICRNL | INLCR | IGNCR);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIFLUSH);
  return fd;
}

// Shows the menu and waits for one of its keys, from the keyboard or the
// serial line. Opened afresh: meridox's exit hung up the line it led, and a
// line hung up while we wait is opened again.
MenuChoice endMenu(bool clear, bool flashed) {
  std::vector<std::string> names{meridoxConsole};
  if (meridoxConsole != "tty1") names.push_back("tty1");
  std::vector<pollfd> fds(names.size());
  std::vector<termios> saved(names.size());
  for (size_t i = 0; i < names.size(); ++i) fds[i] = {openKeys(names[i], saved[i]), POLLIN, 0};
  say(std::string(clear ? "\x1b[0m\x1b[H\x1b[J" : "") + menuText(flashed));
  MenuChoice choice = MenuChoice::None;
  int reopens = 0;
  auto anyOpen = [&] {
    for (const auto& p : fds)
      if (p.fd >= 0) return true;
    return false;
  };
  while (choice == MenuChoice::None && anyOpen()) {
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      pollfd& p = fds[i];
      char key;
      if ((p.revents & POLLIN) && read(p.fd, &key, 1) == 1) {
        if (choice == MenuChoice::None) choice = menuChoice(key);
      } else if (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        close(p.fd);
        p.fd = -1;
        if (reopens++ < 50) {
          usleep(100000);
          p.fd = openKeys(names[i], saved[i]);
        }
      }
    }
  }
  for (size_t i = 0; i < fds.size(); ++i)
    if (fds[i].fd >= 0) {
      tcsetattr(fds[i].fd, TCSANOW, &saved[i]);
      close(fds[i].fd);
    }
  return choice == MenuChoice::None ? MenuChoice::Again : choice;
}

[[noreturn]] void leave(MenuChoice choice, bool mounted) {
  // Out of the stick, or it stays busy and cannot be unmounted.
  if (chdir("/") != 0) say(std::string("MERIDOX stick: cannot leave the stick: ") + std::strerror(errno));
  sync();
  if (mounted && umount2(stickMount, 0) != 0)
    say(std::string("MERIDOX stick: cannot unmount the stick: ") + std::strerror(errno));
  sync();
  say(choice == MenuChoice::Restart ? "Restarting." : "Powering off.");
  reboot(choice == MenuChoice::Restart ? RB_AUTOBOOT : RB_POWER_OFF);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--modules") == 0) {
    for (const auto& m : allModules()) std::printf("%s\n", m.c_str());
    return closeStandardOutput("meridox-init") ? 0 : 3;
  }
  // What follows mounts over /dev and /tmp and may reboot: the stick's PC only.
  if (getpid() != 1) {
    std::fprintf(stderr,
                 "meridox-init: the boot stick's process 1; it runs nothing elsewhere (--modules lists its drivers)\n");
    return 2;
  }
  std::string cmdline;
  bool refused = false;
  guarded("mounting proc, sys, dev and tmp", [&] {
    mkdir("/proc", 0555);
    mkdir("/sys", 0555);
    mkdir("/dev", 0755);
    mkdir("/tmp", 01777);
    mkdir(stickMount, 0755);
    mount("proc", "/proc", "proc", 0, nullptr);
    mount("sysfs", "/sys", "sysfs", 0, nullptr);
    mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
    mount("tmpfs", "/tmp", "tmpfs", 0, nullptr);
    cmdline = readFile("/proc/cmdline");
  });
  guarded("loading the drivers", [&] {
    refused = portsRefused();
    if (refused)
      say("MERIDOX stick: the kernel refuses programs the IDE ports (Secure Boot); "
          "legacy IDE channels are reached through the kernel's drivers.");
    loadModules(modulesToLoad(refused), cmdline);
  });

  StickSettings settings;
  bool mounted = false;
  guarded("reading the stick's settings", [&] {
    std::string device = findStick();
    if (device.empty()) {
      say("MERIDOX stick: no FAT partition labelled MERIDOX was found; MERIDOX starts without the stick's files.");
    } else if (mount(device.c_str(), stickMount, "vfat", MS_NOATIME, "flush,shortname=mixed,utf8") != 0) {
      say("MERIDOX stick: cannot mount " + device + ": " + std::strerror(errno));
    } else {
      mounted = true;
      if (chdir(stickMount) != 0) say("MERIDOX stick: cannot change to the stick");
      applySettingsFile(settings, readFile("MERIDOX.CFG", settingsFileLimit));
    }
  });
  guarded("reading the kernel line's settings", [&] { applyKernelParameters(settings, cmdline); });
  guarded("choosing MERIDOX's console", [&] {
    meridoxConsole = settings.console;
    if (meridoxConsole != "tty1") {
      int fd = openConsole(meridoxConsole, O_NOCTTY);
      if (fd < 0) {
        say("MERIDOX stick: " + meridoxConsole + " cannot be opened; MERIDOX runs on tty1.");
        meridoxConsole = "tty1";
      } else {
        close(fd);
      }
    }
    // A serial line the kernel does not write to hears now what the screen heard.
    if (!kernelWritesTo(meridoxConsole))
      for (const auto& line : earlyLines) sayOn({meridoxConsole}, line);
    for (const auto& note : settings.notes) say(note);
  });
  if (meridoxConsole.empty()) meridoxConsole = "tty1";
  // On MERIDOX's console too, while it lasts.
  guarded("waiting for the USB drives", waitForUsbDrives);

  std::vector<std::string> args;
  guarded("taking the run setting", [&] { args = settings.run; });
  for (;;) {
    bool flashed = false;
    guarded("running MERIDOX", [&] {
      std::uintmax_t before = historyBytes();
      if (runMeridox(args) < 0) say("MERIDOX stick: MERIDOX could not be started");
      // The run's own lines say whether a drive now waits for the restart.
      std::uintmax_t after = historyBytes();
      flashed = flashedOk(historyFrom(after >= before ? before : 0));
    });
    bool clear = args.empty();
    args.clear();
    MenuChoice choice = MenuChoice::None;
    // A menu that failed is offered again, not in a tight loop.
    for (; choice == MenuChoice::None; sleep(1)) guarded("the end menu", [&] { choice = endMenu(clear, flashed); });
    if (choice != MenuChoice::Again) guarded("leaving", [&] { leave(choice, mounted); });
  }
}
