// PID 1 of the test guest. Mounts /proc (the port back end reads /proc/ioports),
// runs MERIDOX unattended with its output on a pipe (no terminal, so plain
// lines), copies that output to the console, prints the exit status, and only
// then writes the pass value to the isa-debug-exit port: a guest that dies on
// the way makes QEMU exit with another status.
#include <sys/io.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {
constexpr unsigned short debugExitPort = 0xF4;
constexpr unsigned char passValue = 0x21;  // QEMU exits with (0x21 << 1) | 1 = 67

void say(const char* text) { (void)!write(1, text, strlen(text)); }
}  // namespace

int main() {
  mkdir("/proc", 0555);
  if (mount("proc", "/proc", "proc", 0, nullptr) != 0) say("init: cannot mount /proc\n");
  int out[2];
  if (pipe(out) != 0) return 1;
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (chdir("/") != 0) _exit(127);
    execl("/meridox", "meridox", "ROM.BIN", "/RUN", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) (void)!write(1, buffer, static_cast<size_t>(n));
  int status = 0;
  waitpid(child, &status, 0);
  char line[64];
  snprintf(line, sizeof line, "\nMERIDOX-EXIT-STATUS %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  say(line);
  sync();
  if (ioperm(debugExitPort, 1, 1) == 0) outb(passValue, debugExitPort);
  reboot(RB_POWER_OFF);
  return 0;
}
