// PID 1 of the test guests. Mounts /proc (the port back end reads
// /proc/ioports), /sys and /dev (the passthrough back end finds the kernel's
// drives there), then follows /init.conf line by line:
//   module FILE [PARAMETERS]   load a kernel module with finit_module
//   drives N                   wait (up to 20 s) until N optical drives have
//                              their sg and sr devices, and no more
//   run ARGS...                run MERIDOX with ARGS, its output on a pipe
//                              (no terminal, so plain lines) copied to the
//                              console between "=== MERIDOX ARGS" and
//                              "MERIDOX-EXIT-STATUS N"
//   runpty ARGS...             start MERIDOX with ARGS on a pseudo-terminal of
//                              80x25 in the background (named "meridox")
//   finish                     wait (up to 120 s) for that MERIDOX and copy what
//                              it wrote to the terminal as run does
//   start OUT PROGRAM ARGS...  start PROGRAM in the background, its output to
//                              the file OUT, named by its file name
//   stop NAME                  SIGTERM, then wait up to 10 s: "=== STOPPED NAME
//                              status S after T ms"
//   signal NAME SIG            send SIG (WINCH, STOP, CONT, TERM, KILL, INT)
//   wait FILE N TEXT...        wait (up to 60 s) until FILE holds TEXT N times
//   sleep MS
//   write GLOB VALUE           write VALUE to every file GLOB matches
//   compare A B                "=== SAME A B" or "=== DIFFERENT A B"
//   exists GLOB                "=== EXISTS GLOB" or "=== ABSENT GLOB"
//   show GLOB                  each file GLOB matches between "=== FILE NAME" and
//                              "=== END" (a file that is not there: empty)
//   mount TYPE SOURCE DIR [OPTIONS]   mount a file system (DIR made if missing)
//   bind DIR TARGET            bind-mount DIR (not what is mounted below it) on TARGET
//   chmod GLOB MODE            set the octal MODE of every file GLOB matches
//   env NAME=VALUE             set a variable for the programs started later
//   runin ROOT DIR ARGS...     run the program ARGS with ROOT as its root and DIR as
//                              its folder, as the owner of $WINEPREFIX there when
//                              that is set; its output framed as run frames MERIDOX's
//   startin ROOT DIR OUT ARGS...   start so in the background, its output to OUT
// A step that cannot be done says so on a line starting "init: ".
// Only then does it write the pass value to the isa-debug-exit port: a guest
// that dies on the way makes QEMU exit with another status.
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <sys/io.h>
#include <sys/ioctl.h>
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
#include <iterator>
#include <map>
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

long nowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void waitForDrives(int wanted) {
  long start = nowMs();
  for (int tenths = 0; tenths < 200; ++tenths) {
    if (readyDrives() == wanted) {
      say("=== " + std::to_string(wanted) + " drives after " + std::to_string(nowMs() - start) + " ms\n");
      return;
    }
    usleep(100000);
  }
  say("init: " + std::to_string(readyDrives()) + " drives instead of " + std::to_string(wanted) + "\n");
}

std::string title(const std::vector<std::string>& args) {
  std::string text = "=== MERIDOX";
  for (const auto& a : args) text += " " + a;
  return text + "\n";
}

// The child of runin: the program sees only ROOT, and runs as the owner of
// the Wine prefix (Wine refuses a prefix that is not its user's).
[[noreturn]] void execInRoot(const std::string& root, const std::string& dir, const std::vector<std::string>& args) {
  if (chroot(root.c_str()) != 0 || chdir(dir.c_str()) != 0) _exit(126);
  struct stat st;
  const char* prefix = getenv("WINEPREFIX");
  if (prefix && stat(prefix, &st) == 0 && st.st_uid != 0 && (setgid(st.st_gid) != 0 || setuid(st.st_uid) != 0))
    _exit(126);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

[[noreturn]] void execMeridox(const std::vector<std::string>& args) {
  if (chdir("/") != 0) _exit(127);
  std::vector<char*> argv{const_cast<char*>("meridox")};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv("/meridox", argv.data());
  _exit(127);
}

std::string exitText(int status) { return std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1); }

void runMeridox(const std::vector<std::string>& args, const std::string& root = "", const std::string& dir = "") {
  say(title(args));
  long start = nowMs();
  int out[2];
  if (pipe(out) != 0) return;
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (root.empty()) execMeridox(args);
    execInRoot(root, dir, args);
  }
  close(out[1]);
  // Until the program has ended and its output is read. Programs it left
  // running (Wine's services) may hold the pipe open long after.
  char buffer[4096];
  int status = 0;
  bool ended = false;
  for (;;) {
    if (!ended) ended = waitpid(child, &status, WNOHANG) == child;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, ended ? 0 : 100) <= 0) {
      if (ended) break;
      continue;
    }
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    (void)!write(1, buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (!ended) waitpid(child, &status, 0);
  say("\nMERIDOX-EXIT-STATUS " + exitText(status) + "\n=== ran " + std::to_string(nowMs() - start) + " ms\n");
}

// ---- Background programs ------------------------------------------------------------

std::map<std::string, pid_t> programs;
std::vector<std::string> ptyArgs;
pid_t ptyCopier = -1;
const char* const ptyOutput = "/pty.out";

pid_t programPid(const std::string& name) {
  auto it = programs.find(name);
  if (it == programs.end()) say("init: no program " + name + " was started\n");
  return it == programs.end() ? -1 : it->second;
}

// Waits up to ms for a child; false when it is still running.
bool waitChild(pid_t pid, int ms, int& status) {
  for (int waited = 0;; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    if (waited >= ms) return false;
    usleep(10000);
  }
}

void startProgram(const std::string& out, const std::vector<std::string>& args, const std::string& root = "",
                  const std::string& dir = "") {
  pid_t child = fork();
  if (child == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    if (!root.empty()) execInRoot(root, dir, args);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  programs[args[0].substr(args[0].rfind('/') + 1)] = child;
}

void stopProgram(const std::string& name) {
  pid_t pid = programPid(name);
  if (pid < 0) return;
  long start = nowMs();
  kill(pid, SIGTERM);
  int status = 0;
  if (!waitChild(pid, 10000, status)) {
    say("init: " + name + " did not stop within 10 s of SIGTERM\n");
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  say("=== STOPPED " + name + " status " + exitText(status) + " after " + std::to_string(nowMs() - start) + " ms\n");
  programs.erase(name);
}

void runOnPty(const std::vector<std::string>& args) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    say(std::string("init: no pseudo-terminal: ") + std::strerror(errno) + "\n");
    return;
  }
  struct winsize size = {25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  std::string slave = ptsname(master);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    int fd = open(slave.c_str(), O_RDWR);  // the session's controlling terminal
    close(master);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    execMeridox(args);
  }
  ptyCopier = fork();
  if (ptyCopier == 0) {
    int out = open(ptyOutput, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buffer[4096];
    ssize_t n;
    // Ends with EIO once the program and every copy of the terminal are gone.
    while ((n = read(master, buffer, sizeof buffer)) > 0) (void)!write(out, buffer, static_cast<size_t>(n));
    _exit(0);
  }
  close(master);
  programs["meridox"] = child;
  ptyArgs = args;
}

void finishPty() {
  pid_t pid = programPid("meridox");
  if (pid < 0) return;
  int status = 0;
  if (!waitChild(pid, 120000, status)) {
    say("init: MERIDOX on the pseudo-terminal did not end within 120 s\n");
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  int ignored;
  waitpid(ptyCopier, &ignored, 0);
  programs.erase("meridox");
  std::ifstream in(ptyOutput, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  say(title(ptyArgs) + text + "\nMERIDOX-EXIT-STATUS " + exitText(status) + "\n");
}

int signalNumber(const std::string& name) {
  static const std::map<std::string, int> names = {{"WINCH", SIGWINCH}, {"STOP", SIGSTOP}, {"CONT", SIGCONT},
                                                   {"TERM", SIGTERM},   {"KILL", SIGKILL}, {"INT", SIGINT}};
  auto it = names.find(name);
  return it == names.end() ? 0 : it->second;
}

// ---- Files ---------------------------------------------------------------------------

bool readFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return true;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

void waitForText(const std::string& file, size_t wanted, const std::string& what) {
  std::string text;
  long start = nowMs();
  for (int steps = 0; steps < 6000; ++steps) {
    if (readFile(file, text) && occurrences(text, what) >= wanted) {
      say("=== " + file + " held \"" + what + "\" after " + std::to_string(nowMs() - start) + " ms\n");
      return;
    }
    usleep(10000);
  }
  say("init: " + file + " did not come to hold \"" + what + "\" " + std::to_string(wanted) + " times\n");
}

void writeMatches(const std::string& pattern, const std::string& value) {
  glob_t found{};
  if (glob(pattern.c_str(), 0, nullptr, &found) != 0) say("init: nothing matches " + pattern + "\n");
  for (size_t i = 0; i < found.gl_pathc; ++i) {
    std::ofstream out(found.gl_pathv[i]);
    out << value << "\n";
    out.close();
    if (!out) say(std::string("init: cannot write ") + value + " to " + found.gl_pathv[i] + "\n");
  }
  globfree(&found);
}
}  // namespace

int main() {
  mkdir("/proc", 0555);
  mkdir("/sys", 0555);
  mkdir("/dev", 0755);
  if (mount("proc", "/proc", "proc", 0, nullptr) != 0) say("init: cannot mount /proc\n");
  if (mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) say("init: cannot mount /sys\n");
  if (mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr) != 0) say("init: cannot mount /dev\n");
  mkdir("/dev/pts", 0755);
  mount("devpts", "/dev/pts", "devpts", 0, "ptmxmode=0666");
  signal(SIGPIPE, SIG_IGN);
  std::string uptime;
  std::getline(std::ifstream("/proc/uptime") >> std::ws, uptime, ' ');
  say("=== init at " + uptime + " s\n");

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
    } else {
      std::vector<std::string> args;
      std::string word;
      while (words >> word) args.push_back(word);
      auto rest = [&](size_t from) {
        std::string text;
        for (size_t i = from; i < args.size(); ++i) text += (i > from ? " " : "") + args[i];
        return text;
      };
      if (keyword == "run") {
        runMeridox(args);
      } else if (keyword == "runpty") {
        runOnPty(args);
      } else if (keyword == "finish") {
        finishPty();
      } else if (keyword == "start" && args.size() >= 2) {
        startProgram(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
      } else if (keyword == "stop" && args.size() == 1) {
        stopProgram(args[0]);
      } else if (keyword == "signal" && args.size() == 2 && signalNumber(args[1])) {
        pid_t pid = programPid(args[0]);
        if (pid > 0) kill(pid, signalNumber(args[1]));
      } else if (keyword == "wait" && args.size() >= 3) {
        waitForText(args[0], std::stoul(args[1]), rest(2));
      } else if (keyword == "sleep" && args.size() == 1) {
        usleep(static_cast<useconds_t>(std::stoul(args[0]) * 1000));
      } else if (keyword == "write" && args.size() == 2) {
        writeMatches(args[0], args[1]);
      } else if (keyword == "compare" && args.size() == 2) {
        std::string a, b;
        bool same = readFile(args[0], a) && readFile(args[1], b) && a == b;
        say(std::string(same ? "=== SAME " : "=== DIFFERENT ") + rest(0) + "\n");
      } else if (keyword == "exists" && args.size() == 1) {
        glob_t found{};
        bool any = glob(args[0].c_str(), 0, nullptr, &found) == 0;
        globfree(&found);
        say(std::string(any ? "=== EXISTS " : "=== ABSENT ") + args[0] + "\n");
      } else if (keyword == "mount" && (args.size() == 3 || args.size() == 4)) {
        // The mount point's folders, parents too: a work folder under /tmp
        // lies below the tmpfs that hides the host's.
        for (size_t slash = args[2].find('/', 1); slash != std::string::npos; slash = args[2].find('/', slash + 1))
          mkdir(args[2].substr(0, slash).c_str(), 0755);
        mkdir(args[2].c_str(), 0755);
        if (mount(args[1].c_str(), args[2].c_str(), args[0].c_str(), 0, args.size() == 4 ? args[3].c_str() : nullptr) !=
            0)
          say("init: cannot mount " + args[1] + " on " + args[2] + ": " + std::strerror(errno) + "\n");
      } else if (keyword == "bind" && args.size() == 2) {
        if (mount(args[0].c_str(), args[1].c_str(), nullptr, MS_BIND, nullptr) != 0)
          say("init: cannot bind " + args[0] + " on " + args[1] + ": " + std::strerror(errno) + "\n");
      } else if (keyword == "chmod" && args.size() == 2) {
        glob_t found{};
        if (glob(args[0].c_str(), 0, nullptr, &found) != 0) say("init: nothing matches " + args[0] + "\n");
        for (size_t i = 0; i < found.gl_pathc; ++i)
          if (chmod(found.gl_pathv[i], static_cast<mode_t>(std::stoul(args[1], nullptr, 8))) != 0)
            say(std::string("init: cannot chmod ") + found.gl_pathv[i] + "\n");
        globfree(&found);
      } else if (keyword == "env" && args.size() == 1 && args[0].find('=') != std::string::npos) {
        setenv(args[0].substr(0, args[0].find('=')).c_str(), args[0].substr(args[0].find('=') + 1).c_str(), 1);
      } else if (keyword == "startin" && args.size() >= 4) {
        startProgram(args[2], std::vector<std::string>(args.begin() + 3, args.end()), args[0], args[1]);
      } else if (keyword == "runin" && args.size() >= 3) {
        runMeridox(std::vector<std::string>(args.begin() + 2, args.end()), args[0], args[1]);
      } else if (keyword == "show" && args.size() == 1) {
        glob_t found{};
        std::vector<std::string> files;
        if (glob(args[0].c_str(), 0, nullptr, &found) == 0)
          for (size_t i = 0; i < found.gl_pathc; ++i) files.push_back(found.gl_pathv[i]);
        globfree(&found);
        if (files.empty()) files.push_back(args[0]);
        for (const std::string& file : files) {
          std::string text;
          readFile(file, text);
          say("=== FILE " + file + "\n" + text + "=== END\n");
        }
      } else if (!keyword.empty()) {
        say("init: cannot do \"" + line + "\"\n");
      }
    }
  }
  std::getline(std::ifstream("/proc/uptime") >> std::ws, uptime, ' ');
  say("=== done at " + uptime + " s\n");
  sync();
  if (ioperm(debugExitPort, 1, 1) == 0) outb(passValue, debugExitPort);
  reboot(RB_POWER_OFF);
  return 0;
}
