// CPU the program uses while it waits, measured on the meridox program itself
// (the one built beside this benchmark, or the path given) on a simulated PC
// of its own:
//  1. an unattended run against a drive that stays busy 5 s after the last
//     data block, with standard output a pipe and on a pseudo-terminal: CPU
//     time over wall time for the whole run, and for 3 s in the middle of
//     the busy period;
//  2. the menu waiting for a key on a pseudo-terminal, for 10 s.
// Prints figures; checks nothing.
//   bench_waits [PATH-TO-MERIDOX]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "beside.h"
#include "host/ide/romimage.h"

namespace {

using Clk = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr uint32_t busyMs = 5000;

double secondsSince(Clk::time_point t) { return std::chrono::duration<double>(Clk::now() - t).count(); }

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// CPU time of a running process so far, from the scheduler's own count.
double processCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(in >> ns)) return -1;
  return double(ns) / 1e9;
}

double rusageSeconds(const struct rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string lastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  size_t cut = t.find_last_of("\r\n");
  return cut == std::string::npos ? t : t.substr(cut + 1);
}

// Collects what a child writes to fd until it closes (EOF, or EIO on a pty).
class Drain {
 public:
  explicit Drain(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Drain() {
    if (thread_.joinable()) thread_.join();
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  // After the child has ended: everything it wrote.
  std::string finish() {
    thread_.join();
    return text_;
  }

 private:
  void run() {
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(buf, size_t(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  int fd_;
  std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

struct Child {
  pid_t pid = -1;
  int fd = -1;  // its output (pipe read end, or the pty master)
};

[[noreturn]] void execProgram(const std::string& program, const std::string& folder,
                              const std::vector<std::string>& args) {
  if (chdir(folder.c_str()) != 0) _exit(127);
  setenv("MERIDOX_MACHINE", (fs::path(folder) / "machine.txt").c_str(), 1);
  setenv("MERIDOX_HISTORY", (fs::path(folder) / "history").c_str(), 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

Child startOnPipe(const std::string& program, const std::string& folder, const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    execProgram(program, folder, args);
  }
  close(out[1]);
  return {pid, out[0]};
}

Child startOnTerminal(const std::string& program, const std::string& folder, const std::vector<std::string>& args) {
  struct winsize size = {25, 80, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    execProgram(program, folder, args);
  }
  return {pid, pid < 0 ? -1 : master};
}

void unattendedRun(const std::string& program, const std::string& folder, bool onTerminal) {
  auto t0 = Clk::now();
  Child child = onTerminal ? startOnTerminal(program, folder, {"R.BIN", "/RUN"})
                           : startOnPipe(program, folder, {"R.BIN", "/RUN"});
  if (child.pid < 0) {
    std::printf("  cannot start %s\n", program.c_str());
    return;
  }
  int status = 0;
  struct rusage usage = {};
  double waitCpu = -1;
  Drain drain(child.fd);
  // Start-up takes about a second and the 512 KB data-out well under one:
  // from 2 s to 5 s the drive is busy programming.
  sleepSeconds(2.0 - secondsSince(t0));
  double c0 = processCpuSeconds(child.pid);
  auto w0 = Clk::now();
  sleepSeconds(3.0);
  double c1 = processCpuSeconds(child.pid);
  if (c0 >= 0 && c1 >= 0) waitCpu = (c1 - c0) / secondsSince(w0);
  while (wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  double wall = secondsSince(t0);
  double cpu = rusageSeconds(usage);
  std::string out = drain.finish();
  close(child.fd);
  std::printf("unattended run against a drive busy %u ms, standard output %s:\n", busyMs,
              onTerminal ? "a terminal" : "a pipe");
  std::printf("  whole run     : %6.3f s CPU over %5.2f s (%5.2f%% of a core; target <= 5%%)\n", cpu, wall,
              100.0 * cpu / wall);
  if (waitCpu >= 0) std::printf("  2 s to 5 s in : %5.2f%% of a core (the drive is busy)\n", 100.0 * waitCpu);
  std::printf("  exit status %d, last line: %s\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, lastLine(out).c_str());
}

void idleAtMenu(const std::string& program, const std::string& folder) {
  Child child = startOnTerminal(program, folder, {});
  if (child.pid < 0) {
    std::printf("  cannot start %s\n", program.c_str());
    return;
  }
  Drain drain(child.fd);
  auto t0 = Clk::now();
  // The main screen's title says the menus are up.
  while (drain.text().find("FLASH DOWNLOAD") == std::string::npos && secondsSince(t0) < 15) sleepSeconds(0.05);
  sleepSeconds(1.0);
  double c0 = processCpuSeconds(child.pid);
  auto w0 = Clk::now();
  sleepSeconds(10.0);
  double c1 = processCpuSeconds(child.pid);
  double wall = secondsSince(w0);
  if (c0 >= 0 && c1 >= 0)
    std::printf("idle at the menu on a terminal: %.4f s CPU over %.1f s (%.3f%% of a core; target <= 0.5%%)\n", c1 - c0,
                wall, 100.0 * (c1 - c0) / wall);
  else std::printf("idle at the menu: no /proc/PID/schedstat to read\n");
  // Esc on the menu bar asks whether to leave; Enter says yes.
  if (write(child.fd, "\x1b", 1) < 0) {
  }
  sleepSeconds(0.3);
  if (write(child.fd, "\r", 1) < 0) {
  }
  int status = 0;
  for (int i = 0; i < 50 && waitpid(child.pid, &status, WNOHANG) == 0; ++i) sleepSeconds(0.1);
  if (waitpid(child.pid, &status, WNOHANG) == 0) {
    std::printf("  the program did not leave through the exit box; stopping it\n");
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
  }
  drain.finish();
  close(child.fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : besideThisProgram("meridox");
  if (access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_waits: no program at %s (give its path)\n", program.c_str());
    return 1;
  }
  char pattern[] = "/tmp/meridox-bench-waits-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string folder = pattern;
  {
    std::ofstream machine(fs::path(folder) / "machine.txt");
    machine << "primary-master cdrw busy=" << busyMs << "\n";
  }
  ide::DeviceIdentity id{"TALVERO ", "CRW-4816A       ", "1.10"};
  ide::writeBytes((fs::path(folder) / "R.BIN").string(), ide::makeBinaryRom(id, 1));

  std::printf("program: %s\n", program.c_str());
  unattendedRun(program, folder, false);
  unattendedRun(program, folder, true);
  idleAtMenu(program, folder);
  fs::remove_all(folder);
  return 0;
}
