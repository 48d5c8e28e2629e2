// Peak resident size of an unattended run (FILE /RUN on a simulated PC of its
// own) by the size of its flash history: none, an empty file, a 2 GB sparse
// file (a hole, then a line), and the same under a 3 GB address-space limit.
// Measured on the meridox program built beside this benchmark, or the path
// given. Prints figures and the run's status and last line; checks nothing.
//   bench_history [PATH-TO-MERIDOX]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "beside.h"
#include "host/ide/romimage.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  int status = -1;
  long peakKB = 0;
  double seconds = 0;
  std::string lastLine;
};

Run unattended(const std::string& program, const std::string& folder, const std::string& history, rlim_t limitKB) {
  int out[2];
  Run run;
  if (pipe(out) != 0) return run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    if (limitKB) {
      struct rlimit limit = {limitKB * 1024, limitKB * 1024};
      setrlimit(RLIMIT_AS, &limit);
    }
    setenv("MERIDOX_MACHINE", (fs::path(folder) / "machine.txt").c_str(), 1);
    setenv("MERIDOX_HISTORY", history.c_str(), 1);
    execl(program.c_str(), program.c_str(), "R.BIN", "/RUN", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char piece[4096];
  for (ssize_t n; (n = read(out[0], piece, sizeof piece)) > 0;) text.append(piece, static_cast<size_t>(n));
  close(out[0]);
  struct rusage usage {};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKB = usage.ru_maxrss;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t cut = text.find_last_of("\r\n");
  run.lastLine = cut == std::string::npos ? text : text.substr(cut + 1);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : besideThisProgram("meridox");
  if (access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_history: no program at %s (give its path)\n", program.c_str());
    return 1;
  }
  char pattern[] = "/tmp/meridox-bench-history-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string folder = pattern;
  std::ofstream(fs::path(folder) / "machine.txt") << "primary-master cdrw busy=0\n";
  ide::DeviceIdentity id{"TALVERO ", "CRW-4816A       ", "1.10"};
  ide::writeBytes((fs::path(folder) / "R.BIN").string(), ide::makeBinaryRom(id, 1));
  std::string empty = (fs::path(folder) / "empty").string();
  std::string sparse = (fs::path(folder) / "sparse").string();
  std::ofstream(empty).close();
  std::ofstream(sparse).close();
  fs::resize_file(sparse, uint64_t(2) << 30);
  std::ofstream(sparse, std::ios::app) << "\n2027-01-01T00:00:00Z | attempt x-1 | a line past the hole\n";

  struct Case {
    const char* name;
    std::string history;
    rlim_t limitKB;
  } cases[] = {
      {"no history file", (fs::path(folder) / "missing").string(), 0},
      {"empty history", empty, 0},
      {"2 GB sparse history", sparse, 0},
      {"2 GB sparse history, ulimit -v 3000000", sparse, 3000000},
  };
  std::printf("program: %s\n", program.c_str());
  for (const Case& c : cases) {
    Run run = unattended(program, folder, c.history, c.limitKB);
    std::printf("%-40s peak resident %6.1f MB  %5.1f s  status %d  last line: %s\n", c.name, run.peakKB / 1024.0,
                run.seconds, run.status, run.lastLine.c_str());
  }
  fs::remove_all(folder);
  return 0;
}
