#include "posix/terminal/signals.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

TerminalRestore terminalRestore;

namespace {

// Every signal whose default action ends the process and that is sent
// from outside (faults are below), the real-time ones too.
// SIGPIPE among them: a reader that went away never cuts a download, and
// outside one it ends the program silently, as it ends the GNU tools.
const int stopSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGUSR1, SIGUSR2, SIGALRM,
                           SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR,  SIGIO};
const int fatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};

int installCount = 0;
struct sigaction replaced[NSIG];
bool ours[NSIG];

volatile sig_atomic_t holding = 0;
volatile sig_atomic_t pendingStop = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t suspendPending = 0;  // a SIGTSTP that came during a hold
volatile sig_atomic_t retaken = 0;         // the terminal was taken again after a stop
// What the terminal was in when a SIGTSTP put it back, to take it again on SIGCONT.
volatile sig_atomic_t suspended = 0, wasFullScreen = 0, wasRaw = 0;

// Back to the handler this one replaced, and the signal once more: raised
// here, it is pending until this handler returns. Only a fault the kernel
// raised recurs by itself when the faulting instruction runs again; a stop
// signal from the kernel (SIGXFSZ, SIGXCPU, SIGIO) does not.
void handOn(int sig, const siginfo_t* info, bool fault) {
  sigaction(sig, &replaced[sig], nullptr);
  ours[sig] = false;
  if (!fault || !info || info->si_code <= 0) raise(sig);
}

void onStopSignal(int sig, siginfo_t* info, void*) {
  if (holding) {
    pendingStop = 1;
    return;
  }
  int saved = errno;
  restoreTerminalNow();
  handOn(sig, info, false);
  errno = saved;
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  int saved = errno;
  restoreTerminalNow();
  handOn(sig, info, true);
  errno = saved;
}

// The modes of the terminal as the program had them, again: after our own
// SIGTSTP, or after a SIGSTOP that left them to the shell.
void takeTerminalAgain() {
  TerminalRestore& r = terminalRestore;
  bool raw = suspended ? wasRaw : r.changes.inputMode.load();
  bool full = suspended ? wasFullScreen : r.changes.fullScreen.load();
  if (raw && r.haveRaw && tcsetattr(r.inFd, TCSANOW, &r.raw) == 0) r.changes.inputMode = true;
  if (full) {
    writeAll(r.outFd, r.enterFull, r.enterFullLength);
    r.changes.fullScreen = true;
  }
  suspended = 0;
  retaken = 1;
}

// Ctrl+Z in a shell's job (kill -TSTP): the terminal as the user had it while
// stopped. During a hold the stop waits until the drive has answered.
void onTerminalStop(int sig) {
  if (holding) {
    suspendPending = 1;
    return;
  }
  int saved = errno;
  TerminalRestore& r = terminalRestore;
  wasFullScreen = r.changes.fullScreen;
  wasRaw = r.changes.inputMode;
  restoreTerminalNow();
  suspended = 1;
  struct sigaction ours, dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here; SIGCONT takes the terminal again
  sigaction(sig, &ours, nullptr);
  // An orphaned process group (no shell with job control) never stops: the
  // kernel drops the signal, and no SIGCONT comes.
  if (suspended) takeTerminalAgain();
  errno = saved;
}

void onContinue(int) {
  int saved = errno;
  takeTerminalAgain();
  errno = saved;
}

void onResize(int) { resized = 1; }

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

int writeAll(int fd, const char* data, size_t length) {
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
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

void restoreTerminalNow() {
  // The full screen's leave sequence takes the colours off too.
  static constexpr ConsoleUndo undo = {
      [] { writeAll(terminalRestore.outFd, terminalRestore.leaveFull, terminalRestore.leaveFullLength); },
      [] { writeAll(terminalRestore.outFd, terminalRestore.leaveConsole, terminalRestore.leaveConsoleLength); },
      [] {
        if (terminalRestore.haveOriginal) tcsetattr(terminalRestore.inFd, TCSANOW, &terminalRestore.original);
      },
  };
  putBack(terminalRestore.changes, undo);
}

void installSignalHandlers() {
  static bool restoreAtExit = false;
  if (!restoreAtExit) {
    restoreAtExit = true;
    std::atexit(restoreTerminalNow);
  }
  if (installCount++ > 0) return;
  std::vector<int> stops(std::begin(stopSignals), std::end(stopSignals));
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) stops.push_back(sig);
  for (int sig : stops) {
    struct sigaction now;
    // An ignored stop signal (nohup) stays ignored.
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    replace(sig, onStopSignal, nullptr);
  }
  for (int sig : fatalSignals) replace(sig, onFatalSignal, nullptr);
  struct sigaction now;
  if (sigaction(SIGTSTP, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) replace(SIGTSTP, nullptr, onTerminalStop);
  replace(SIGCONT, nullptr, onContinue);
  replace(SIGWINCH, nullptr, onResize);
}

void removeSignalHandlers() {
  if (installCount == 0 || --installCount > 0) return;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (ours[sig]) sigaction(sig, &replaced[sig], nullptr);
    ours[sig] = false;
  }
  holding = 0;
  pendingStop = 0;
  suspendPending = 0;
}

void holdStopSignals(bool held) {
  holding = held ? 1 : 0;
  if (!held && suspendPending) {
    suspendPending = 0;
    raise(SIGTSTP);
  }
}

bool stopSignalsHeld() { return holding != 0; }

bool stopSignalPending() { return pendingStop != 0; }

bool takeRetaken() {
  if (!retaken) return false;
  retaken = 0;
  return true;
}

bool takeResize() {
  if (!resized) return false;
  resized = 0;
  return true;
}
