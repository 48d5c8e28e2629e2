#include "linux/terminal/signals.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

TerminalRestore terminalRestore;

namespace {

const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int fatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

int installCount = 0;
struct sigaction replaced[NSIG];
bool ours[NSIG];

volatile sig_atomic_t holding = 0;
volatile sig_atomic_t pendingStop = 0;
volatile sig_atomic_t resized = 0;

// Back to the handler this one replaced, and the signal once more: raised or
// sent, it is pending until this handler returns; a fault recurs by itself
// when the faulting instruction runs again.
void handOn(int sig, const siginfo_t* info) {
  sigaction(sig, &replaced[sig], nullptr);
  ours[sig] = false;
  if (!info || info->si_code <= 0) raise(sig);
}

void onStopSignal(int sig, siginfo_t* info, void*) {
  if (holding) {
    pendingStop = 1;
    return;
  }
  int saved = errno;
  restoreTerminalNow();
  handOn(sig, info);
  errno = saved;
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  int saved = errno;
  restoreTerminalNow();
  handOn(sig, info);
  errno = saved;
}

void onResize(int) { resized = 1; }
void onBrokenPipe(int) {}

void replace(int sig, void (*action)(int, siginfo_t*, void*), void (*plain)(int)) {
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  if (action) {
    act.sa_sigaction = action;
    act.sa_flags |= SA_SIGINFO;
  } else {
    act.sa_handler = plain;
  }
  if (sigaction(sig, &act, &replaced[sig]) == 0) ours[sig] = true;
}

}  // namespace

void writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

void restoreTerminalNow() {
  TerminalRestore& r = terminalRestore;
  if (r.fullScreen) writeAll(r.outFd, r.leaveFull, r.leaveFullLength);
  else if (r.coloured) writeAll(r.outFd, r.leaveConsole, r.leaveConsoleLength);
  r.fullScreen = 0;
  r.coloured = 0;
  if (r.rawActive && r.haveOriginal) tcsetattr(r.inFd, TCSANOW, &r.original);
  r.rawActive = 0;
}

void installSignalHandlers() {
  static bool restoreAtExit = false;
  if (!restoreAtExit) {
    restoreAtExit = true;
    std::atexit(restoreTerminalNow);
  }
  if (installCount++ > 0) return;
  for (int sig : stopSignals) {
    struct sigaction now;
    // An ignored stop signal (nohup) stays ignored.
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    replace(sig, onStopSignal, nullptr);
  }
  for (int sig : fatalSignals) replace(sig, onFatalSignal, nullptr);
  replace(SIGWINCH, nullptr, onResize);
  replace(SIGPIPE, nullptr, onBrokenPipe);
}

void removeSignalHandlers() {
  if (installCount == 0 || --installCount > 0) return;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (ours[sig]) sigaction(sig, &replaced[sig], nullptr);
    ours[sig] = false;
  }
  holding = 0;
  pendingStop = 0;
}

void holdStopSignals(bool held) { holding = held ? 1 : 0; }

bool stopSignalPending() { return pendingStop != 0; }

bool takeResize() {
  if (!resized) return false;
  resized = 0;
  return true;
}
