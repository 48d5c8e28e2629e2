// PID 1 of the test guests. Mounts /proc (the port back end reads
// /proc/ioports), /sys and /dev (the passthrough back end finds the kernel's
// drives there), then follows /init.conf line by line:
//   module FILE [PARAMETERS]   load a kernel module with finit_module
//   drives N                   wait (up to 20 s) until N optical drives have
//                              their sg and sr devices
//   run ARGS...                run MERIDOX with ARGS, its output on a pipe
//                              (no terminal, so plain lines) copied to the
//                              console between "=== MERIDOX ARGS" and
//                              "MERIDOX-EXIT-STATUS N"
// Only then does it write the pass value to the isa-debug-exit port: a guest
// that dies on the way makes QEMU exit with another status.
#include <dirent.h>
#include <fcntl.h>
#include <sys/io.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr unsigned short debugExitPort = 0xF4;
constexpr unsigned char passValue = 0x21;  // QEMU exits with (0x21 << 1) | 1 = 67

void say(const std::string& text) { (void)!write(1, text.data(), text.size()); }

void loadModule(const std::string& file, const std::string& parameters) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || syscall(SYS_finit_module, fd, parameters.c_str(), 0) != 0)
    say("init: cannot load " + file + ": " + std::strerror(errno) + "\n");
  if (fd >= 0) close(fd);
}

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool hasEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') any = true;
  closedir(dir);
  return any;
}

// Optical drives with both their sg node and their sr block device.
int readyDrives() {
  int count = 0;
  DIR* dir = opendir("/sys/class/scsi_generic");
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string entry = std::string("/sys/class/scsi_generic/") + e->d_name;
    struct stat st;
    if (firstLine(entry + "/device/type") == "5" && hasEntries(entry + "/device/block") &&
        stat((std::string("/dev/") + e->d_name).c_str(), &st) == 0)
      ++count;
  }
  closedir(dir);
  return count;
}

void waitForDrives(int wanted) {
  for (int tenths = 0; tenths < 200; ++tenths) {
    if (readyDrives() >= wanted) return;
    usleep(100000);
  }
  say("init: only " + std::to_string(readyDrives()) + " of " + std::to_string(wanted) + " drives appeared\n");
}

void runMeridox(const std::vector<std::string>& args) {
  std::string title = "=== MERIDOX";
  for (const auto& a : args) title += " " + a;
  say(title + "\n");
  int out[2];
  if (pipe(out) != 0) return;
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (chdir("/") != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>("meridox")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/meridox", argv.data());
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) (void)!write(1, buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  say("\nMERIDOX-EXIT-STATUS " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n");
}
}  // namespace

int main() {
  mkdir("/proc", 0555);
  mkdir("/sys", 0555);
  mkdir("/dev", 0755);
  if (mount("proc", "/proc", "proc", 0, nullptr) != 0) say("init: cannot mount /proc\n");
  if (mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) say("init: cannot mount /sys\n");
  if (mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr) != 0) say("init: cannot mount /dev\n");

  std::ifstream conf("/init.conf");
  std::string line;
  while (std::getline(conf, line)) {
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "module") {
      std::string file, parameters, word;
      words >> file;
      while (words >> word) parameters += (parameters.empty() ? "" : " ") + word;
      loadModule(file, parameters);
    } else if (keyword == "drives") {
      int wanted = 0;
      words >> wanted;
      waitForDrives(wanted);
    } else if (keyword == "run") {
      std::vector<std::string> args;
      std::string word;
      while (words >> word) args.push_back(word);
      runMeridox(args);
    }
  }
  sync();
  if (ioperm(debugExitPort, 1, 1) == 0) outb(passValue, debugExitPort);
  reboot(RB_POWER_OFF);
  return 0;
}
