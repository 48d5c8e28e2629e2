#include "linux/terminal/command.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

int runShellCommand(int inFd, int outFd, const char* command) {
  struct sigaction ignore, oldInt, oldQuit;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  int status = -1;
  pid_t child = fork();
  if (child == 0) {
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
    int wstatus = 0;
    pid_t r;
    do r = waitpid(child, &wstatus, 0);
    while (r < 0 && errno == EINTR);
    if (r == child && WIFEXITED(wstatus)) status = WEXITSTATUS(wstatus);
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return status;
}
