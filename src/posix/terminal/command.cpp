#include "posix/terminal/command.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int hangUpGraceMs = 1000;  // for the command to end after its SIGHUP

// The terminal's foreground process group to pgrp; SIGTTOU held, as a
// background process that takes the terminal back gets one.
void giveTerminalTo(int fd, pid_t pgrp) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(fd, pgrp);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

int runShellCommand(int inFd, int outFd, const char* command, bool (*stopAsked)(), bool* hungUp) {
  *hungUp = false;
  struct sigaction ignore, oldInt, oldQuit;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  // When this process owns the terminal, the command does while it runs, as
  // a shell's job does: the terminal's keys and its hang-up reach it.
  bool foreground = tcgetpgrp(inFd) == getpgrp();

  int status = -1;
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    if (foreground) giveTerminalTo(inFd, getpid());  // before it reads a key
    // Caught signals are reset by exec; ignored ones would be inherited.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    if (inFd != 0) dup2(inFd, 0);
    if (outFd != 1) dup2(outFd, 1);
    for (const char* name : {"COMSPEC", "SHELL"}) {
      const char* shell = std::getenv(name);
      if (shell && *shell) execl(shell, shell, "-c", command, static_cast<char*>(nullptr));
    }
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) {
    setpgid(child, child);  // also here: whichever of the two runs first
    if (foreground) giveTerminalTo(inFd, child);
    int graceLeft = hangUpGraceMs;
    for (;;) {
      int wstatus = 0;
      pid_t r = waitpid(child, &wstatus, WNOHANG | WUNTRACED);
      if (r == child && WIFSTOPPED(wstatus)) {
        // Ctrl+Z means nothing to a DOS program's command: it goes on.
        kill(-child, SIGCONT);
        continue;
      }
      if (r == child) {
        if (WIFEXITED(wstatus)) status = WEXITSTATUS(wstatus);
        break;
      }
      if (r < 0 && errno != EINTR) break;
      if (*hungUp) {
        // A command that ignores its SIGHUP is left to run on, without us.
        if ((graceLeft -= 50) <= 0) break;
        poll(nullptr, 0, 50);
        continue;
      }
      // A terminal that hangs up reports it whatever it was asked.
      struct pollfd p = {inFd, 0, 0};
      int ready = poll(&p, 1, 50);
      if ((ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) || stopAsked()) {
        *hungUp = true;
        kill(-child, SIGHUP);
        kill(-child, SIGCONT);
      }
    }
    if (foreground && !*hungUp) giveTerminalTo(inFd, getpgrp());
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return status;
}
