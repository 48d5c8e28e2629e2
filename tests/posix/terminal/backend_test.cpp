// The back end on a pseudo-terminal (and on pipes): raw mode, keys, mouse,
// phases, the command runner and the way the terminal is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "host/hostview.h"
#include "host/machine.h"
#include "platform/pc.h"
#include "posix/terminal/terminal.h"

namespace {

class PtyBackEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    struct winsize size = {25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
  }
  void TearDown() override {
    delete term;
    close(slave);
    close(master);
  }
  void create() { term = createTerminalBackEnd(slave, slave); }
  void type(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Everything the back end has written so far.
  std::string output() {
    std::string out;
    char buf[4096];
    struct pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    return out;
  }
  // Polls as the program does until a key arrives or a second has passed.
  uint16_t nextKey() {
    for (int i = 0; i < 100; ++i)
      if (term->keyboard()->keyWaiting()) return term->keyboard()->takeKeystroke();
    return 0;
  }

  int master = -1, slave = -1;
  struct termios before;
  TerminalBackEnd* term = nullptr;
};

TEST_F(PtyBackEnd, RawModeFromCreationUntilShutdown) {
  create();
  struct termios now;
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_FALSE(now.c_lflag & ICANON);
  EXPECT_FALSE(now.c_lflag & ECHO);
  EXPECT_FALSE(now.c_iflag & ICRNL) << "Enter must arrive as CR";
  EXPECT_FALSE(now.c_lflag & ISIG) << "Ctrl+C must arrive as a key";
  EXPECT_TRUE(term->tty()->interactive());
  term->exitHook()->shutdown();
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
}

TEST_F(PtyBackEnd, KeysInTypingOrderAndLoneEscAfterADelay) {
  create();
  type("a\x1b[A\r");
  EXPECT_EQ(nextKey(), 0x1E61);
  EXPECT_EQ(nextKey(), 72 << 8);
  EXPECT_EQ(nextKey(), 0x1C0D);
  EXPECT_FALSE(term->keyboard()->keyWaiting());

  type("\x1b");
  EXPECT_EQ(nextKey(), 0x011B);
}

// As on the PC: Ctrl+C is the character 3 (0x0300 to the program), and the
// process goes on.
TEST_F(PtyBackEnd, CtrlCIsAKeystroke) {
  create();
  type("\x03");
  EXPECT_EQ(nextKey(), 0x2E03);
}

TEST_F(PtyBackEnd, QuickClickIsSeenOnceThenButtonsAreUp) {
  create();
  MouseDriver* mouse = term->mouse();
  ASSERT_NE(mouse, nullptr);
  EXPECT_TRUE(mouse->installed());
  type("\x1b[<0;11;6M\x1b[<0;11;6m");
  uint16_t x = 0, y = 0;
  for (int i = 0; i < 100 && x == 0; ++i) {
    term->keyboard()->keyWaiting();
    mouse->position(x, y);
  }
  EXPECT_EQ(x, 80);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(mouse->buttons(), 1) << "a press released before the poll still counts once";
  EXPECT_EQ(mouse->buttons(), 0);
  type("\x1b[<2;1;1M");
  for (int i = 0; i < 100 && !(mouse->buttons() & 2); ++i) term->keyboard()->keyWaiting();
  EXPECT_EQ(mouse->buttons(), 2) << "a held button stays down";
}

TEST_F(PtyBackEnd, FullScreenPhaseSwitchesScreensAndMouseReporting) {
  create();
  output();
  term->screen()->enterFullScreen();
  std::string enter = output();
  EXPECT_NE(enter.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(enter.find("\x1b[?1000h\x1b[?1006h"), std::string::npos);
  term->screen()->leaveFullScreen();
  std::string leave = output();
  EXPECT_NE(leave.find("\x1b[?1006l\x1b[?1000l"), std::string::npos);
  EXPECT_NE(leave.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(leave.find("\x1b[?25h"), std::string::npos) << "cursor shown again";

  // Leaving again writes nothing; shutdown after leaving only restores modes.
  term->screen()->leaveFullScreen();
  term->exitHook()->shutdown();
  EXPECT_EQ(output(), "");
}

TEST_F(PtyBackEnd, ShutdownInFullScreenLeavesIt) {
  create();
  term->screen()->enterFullScreen();
  output();
  term->exitHook()->shutdown();
  std::string out = output();
  EXPECT_NE(out.find("\x1b[?1006l\x1b[?1000l"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
}

TEST_F(PtyBackEnd, ConsoleLinesAreColouredAndResetBeforeLineFeeds) {
  create();
  output();
  Screen* d = term->screen();
  for (char c : std::string("OK")) d->teletype(uint8_t(c), 0x1F);
  d->teletype('\n', 0x1F);
  d->teletype('\r', 0x1F);
  d->teletype(0xC9, 0x07);
  std::string out = output();
  // Output processing stays on, so the pty turns "\n" into "\r\n".
  EXPECT_EQ(out,
            "\x1b[0;97;44mO"
            "K"
            "\x1b[0m\r\n\r"
            "\xe2\x95\x94");
}

// Without a UTF-8 locale (a VT220 on a serial line): the frame through the
// line-drawing set, other glyphs in ASCII, and never a byte above 0x7F.
TEST_F(PtyBackEnd, WithoutUtf8FramesUseTheLineDrawingSet) {
  setenv("TERM", "vt220", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "C", 1);
  create();
  output();
  Screen* d = term->screen();
  for (uint8_t c : {uint8_t(0xC9), uint8_t(0x82), uint8_t(0xB1), uint8_t('\n')}) d->teletype(c, 0x07);
  std::string console = output();
  // A box: ╔═╗ over ║ ║ with a shade and an arrow inside.
  const uint8_t row0[] = {0xC9, 0xCD, 0xBB}, row1[] = {0xBA, 0x1A, 0xBA};
  for (int x = 0; x < 3; ++x) {
    hostVideoMemory()[x * 2] = row0[x];
    hostVideoMemory()[(80 + x) * 2] = row1[x];
  }
  d->enterFullScreen();
  d->flush();
  std::string screen = output();
  setenv("LC_ALL", "C.UTF-8", 1);
  for (char c : console + screen) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "byte above 0x7F";
  EXPECT_EQ(console, "\x1b(0l\x1b(Be:\r\n") << "console text: a frame corner, then ASCII";
  // vt220's smacs and rmacs without their padding.
  EXPECT_NE(screen.find("\x1b(0lqk\x1b(B"), std::string::npos) << "the top of the box in the line-drawing set";
  EXPECT_NE(screen.find("\x1b(0x\x1b(B>\x1b(0x\x1b(B"), std::string::npos) << "sides in it, the arrow in ASCII";
  EXPECT_EQ(screen.rfind("\x1b(0"), screen.rfind("\x1b(0x")) << "every frame ends in the normal set";
  EXPECT_GT(screen.rfind("\x1b(B"), screen.rfind("\x1b(0x"));
}

// What the terminal can do decides: no cursor addressing (TERM unset or
// dumb) is no terminal for the menus (plain lines, no raw mode); no colours
// in terminfo (vt100) or NO_COLOR set give bold and reverse, never a colour.
TEST_F(PtyBackEnd, TerminalCapabilitiesDecideMenusAndColours) {
  const struct {
    const char* term;
    const char* noColor;
    bool interactive;
    bool colours;
  } cases[] = {
      {nullptr, nullptr, false, false},     {"dumb", nullptr, false, false},    {"vt100", nullptr, true, false},
      {"xterm-256color", "1", true, false}, {"xterm-256color", "", true, true}, {"xterm", nullptr, true, true},
  };
  for (const auto& c : cases) {
    std::string name =
        std::string(c.term ? c.term : "(unset)") + (c.noColor ? " NO_COLOR=" + std::string(c.noColor) : "");
    if (c.term) setenv("TERM", c.term, 1);
    else unsetenv("TERM");
    if (c.noColor) setenv("NO_COLOR", c.noColor, 1);
    else unsetenv("NO_COLOR");
    create();
    struct termios now;
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(term->tty()->interactive(), c.interactive) << name;
    EXPECT_EQ(!(now.c_lflag & ICANON), c.interactive) << name << ": raw mode only for the menus";
    output();
    Screen* d = term->screen();
    d->teletype('A', 0x1F);
    d->teletype('B', 0x70);
    d->teletype('\n', 0x07);
    std::string console = output();
    hostVideoMemory()[1] = 0x70;
    videoSetPaletteRegister(7, 0x07);  // light grey, as at power-on
    d->enterFullScreen();
    d->flush();
    std::string screen = output();
    delete term;
    term = nullptr;
    if (!c.interactive) {
      EXPECT_EQ(console + screen, "AB\r\n") << name << ": plain text, nothing drawn";
      continue;
    }
    // SGR parameters 30-49 and 90-107 are colours.
    std::regex colour("\x1b\\[[0-9;]*(;|\\[)(3[0-9]|4[0-9]|9[0-7]|10[0-7])(;|m)");
    EXPECT_EQ(std::regex_search(console + screen, colour), c.colours) << name;
    if (!c.colours) {
      EXPECT_NE(console.find("\x1b[0;1mA"), std::string::npos) << name << ": bright is bold";
      EXPECT_NE(console.find("\x1b[0;7mB"), std::string::npos) << name << ": light background is reversed";
      EXPECT_NE(screen.find(";7m"), std::string::npos) << name << ": a light background on screen is reversed";
      EXPECT_EQ(screen.find("$<"), std::string::npos) << name << ": terminfo's padding is not text";
    }
  }
  setenv("TERM", "xterm", 1);
  unsetenv("NO_COLOR");
}

TEST_F(PtyBackEnd, CommandRunsInCookedModeAndRawModeComesBack) {
  create();
  char dir[] = "/tmp/meridox-term-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/modes";
  setenv("COMSPEC", "/nonexistent/command.com", 1);  // not startable: the next interpreter runs it
  unsetenv("SHELL");
  int status = term->commandRunner()->run(("stty -a > " + file + "; exit 3").c_str());
  unsetenv("COMSPEC");
  EXPECT_EQ(status, 3);
  std::ifstream in(file);
  std::string modes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo"), std::string::npos);
  struct termios now;
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_FALSE(now.c_lflag & ICANON) << "raw mode is back after the command";
  std::remove(file.c_str());
  rmdir(dir);
}

// A signal that ends the program leaves the terminal as it found it.
TEST_F(PtyBackEnd, FatalSignalsRestoreTheTerminal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGPWR, SIGRTMIN, SIGSEGV, SIGABRT}) {
    output();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The handler found before (a sanitizer's, say) gets the signal next.
      signal(sig, SIG_DFL);
      TerminalBackEnd* t = createTerminalBackEnd(slave, slave);
      t->screen()->enterFullScreen();
      raise(sig);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << " ends the program";
    std::string out = output();
    EXPECT_NE(out.find("\x1b[?1006l\x1b[?1000l"), std::string::npos) << "signal " << sig;
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos) << "signal " << sig;
    struct termios now;
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag, before.c_lflag) << "signal " << sig;
    EXPECT_EQ(now.c_iflag, before.c_iflag) << "signal " << sig;
  }
}

// A terminal that goes away without a SIGHUP: the process has a session of
// its own and the pty is not its controlling terminal, so closing the master
// sends no signal. The dead terminal is a stop request: outside a hold the
// next key poll runs the program's stop handler; inside one it waits for the
// release, and the polls meanwhile sleep instead of spinning (the child's
// CPU time shows it).
constexpr int leftThroughHandler = 7;
void leaveThroughHandler() { _exit(leftThroughHandler); }

TEST_F(PtyBackEnd, ATerminalThatGoesAwayEndsTheProgramWithoutSpinning) {
  const struct {
    const char* name;
    bool heldDuringHangUp;
  } cases[] = {{"at the menus", false}, {"during a drive command", true}};
  for (const auto& c : cases) {
    if (master < 0) {
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(master);
      close(ready[0]);
      if (setsid() < 0) _exit(2);
      static Machine machine;
      TerminalBackEnd* t = createTerminalBackEnd(slave, slave);
      if (!t->tty()->interactive()) _exit(3);
      t->attach(machine);
      installMachine(&machine);
      setStopHandler(leaveThroughHandler);
      if (c.heldDuringHangUp) holdStops();
      if (write(ready[1], "r", 1) != 1) _exit(4);
      if (!c.heldDuringHangUp)
        for (;;) biosKeyWaiting();
      // Two seconds of key polls (Tab ends a drive wait) on the dead terminal.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (std::chrono::steady_clock::now() < until) biosKeyWaiting();
      if (!stopRequested()) _exit(5);
      releaseStops();
      _exit(6);
    }
    close(ready[1]);
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1) << c.name;
    close(ready[0]);
    // The child's back end is on the slave; the last master goes now.
    close(master);
    master = -1;
    int status = 0;
    struct rusage usage;
    pid_t ended = 0;
    // A safety net only: a program that never ends fails here, not by a timeout.
    for (int i = 0; i < 300 && ended == 0; ++i) {
      ended = wait4(child, &status, WNOHANG, &usage);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << c.name << ": the program did not end within 30 s of the hang-up";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == leftThroughHandler)
        << c.name << ": status " << status << " (the stop handler is the way out)";
    double cpu =
        usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("[ figures  ] %s: %.3f s of CPU\n", c.name, cpu);
    EXPECT_LT(cpu, 1.0) << c.name << ": a dead terminal was polled in a busy loop";
    close(slave);
    slave = -1;
  }
}

// While held, a stop signal only waits; afterwards one ends the process with
// the terminal restored.
TEST_F(PtyBackEnd, StopSignalsWaitWhileHeld) {
  output();
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TerminalBackEnd* t = createTerminalBackEnd(slave, slave);
    t->screen()->enterFullScreen();
    t->stopRequests()->hold(true);
    for (int sig :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGPWR, SIGRTMIN, SIGRTMAX})
      raise(sig);
    const char* held = t->stopRequests()->pending() ? "held" : "none";
    if (write(report[1], held, 4) != 4) _exit(2);
    t->stopRequests()->hold(false);
    raise(SIGTERM);
    _exit(0);
  }
  close(report[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  char held[5] = {0};
  EXPECT_EQ(read(report[0], held, 4), 4);
  close(report[0]);
  EXPECT_STREQ(held, "held") << "every signal that ends a process waited and was seen";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "not held, SIGTERM ends the process";
  std::string out = output();
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
  struct termios now;
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
}

// SIGTSTP (kill -TSTP, a shell's Ctrl+Z when ISIG is on elsewhere) stops the
// program with the terminal as it was found; SIGCONT (fg) takes it again and
// the next frame is drawn whole. A SIGSTOP, which nothing can catch, is put
// right on SIGCONT too. During a hold SIGTSTP waits for the hold's end.
TEST_F(PtyBackEnd, StopAndContinuePutTheTerminalBackAndTakeItAgain) {
  // Within 10 s: a stop that never comes fails the test, not hangs it.
  auto stopped = [](pid_t child) {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      pid_t got = waitpid(child, &status, WUNTRACED | WNOHANG);
      if (got == child) return WIFSTOPPED(status);
      if (got < 0) return false;
      usleep(10000);
    }
    kill(child, SIGKILL);
    return false;
  };
  auto modes = [this] {
    struct termios now;
    EXPECT_EQ(tcgetattr(slave, &now), 0);
    return now;
  };
  output();
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process group of its own beside the test's, in the same session: a
    // group whose parents are all inside it (an orphaned one, as a test
    // runner may leave it) is never stopped by SIGTSTP.
    setpgid(0, 0);
    TerminalBackEnd* t = createTerminalBackEnd(slave, slave);
    t->screen()->enterFullScreen();
    t->stopRequests()->hold(true);
    raise(SIGTSTP);  // waits for the hold's end
    char c;
    if (read(go[0], &c, 1) != 1) _exit(2);
    t->stopRequests()->hold(false);  // stops here
    if (read(go[0], &c, 1) != 1) _exit(2);
    raise(SIGSTOP);
    if (read(go[0], &c, 1) != 1) _exit(2);
    t->screen()->flush();
    _exit(0);
  }
  close(go[0]);
  usleep(200000);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG | WUNTRACED), 0) << "SIGTSTP stopped the program during a hold";
  EXPECT_FALSE(modes().c_lflag & ICANON);
  ASSERT_EQ(write(go[1], "1", 1), 1);
  ASSERT_TRUE(stopped(child));
  std::string out = output();
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos) << "stopped on the alternate screen";
  EXPECT_NE(out.find("\x1b[?1000l"), std::string::npos) << "stopped with mouse reporting on";
  EXPECT_EQ(modes().c_lflag, before.c_lflag) << "stopped in raw mode";

  kill(child, SIGCONT);
  ASSERT_EQ(write(go[1], "2", 1), 1);
  ASSERT_TRUE(stopped(child));  // the SIGSTOP
  out = output();
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos) << "SIGCONT did not take the screen again";
  EXPECT_NE(out.find("\x1b[?1000h"), std::string::npos) << "SIGCONT did not turn mouse reporting on again";
  // As a shell does for its stopped job: its own modes meanwhile.
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  kill(child, SIGCONT);
  ASSERT_EQ(write(go[1], "3", 1), 1);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(modes().c_lflag & ICANON) << "after SIGSTOP and SIGCONT the program is not in raw mode";
  EXPECT_NE(output().find("\x1b[?1049h"), std::string::npos) << "after SIGSTOP the screen is not taken again";
  close(go[1]);
}

// Runs body in a child process (signals and handlers are process-wide);
// body returns the child's exit status, 0 for success.
int inChild(int (*body)()) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

volatile sig_atomic_t ownTermHandlerRuns = 0;
void ownTermHandler(int) { ownTermHandlerRuns = ownTermHandlerRuns + 1; }

bool handlerIs(int sig, void (*handler)(int)) {
  struct sigaction now;
  return sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == handler;
}

// Without a terminal (a script's pipe): the same holding, the handlers that
// were there before come back and an ignored SIGHUP (nohup) stays ignored.
TEST(PipeBackEnd, SignalHandlersAreHeldAndPutBack) {
  EXPECT_EQ(inChild([]() -> int {
              signal(SIGTERM, ownTermHandler);
              signal(SIGHUP, SIG_IGN);
              // As found: SIGINT and SIGPIPE by default, SIGSEGV maybe a sanitizer's.
              const int others[] = {SIGINT, SIGPIPE, SIGSEGV, SIGABRT};
              struct sigaction found[4];
              for (int i = 0; i < 4; ++i) sigaction(others[i], nullptr, &found[i]);
              int in[2], out[2];
              if (pipe(in) || pipe(out)) return 1;
              TerminalBackEnd* t = createTerminalBackEnd(in[0], out[1]);
              if (handlerIs(SIGTERM, ownTermHandler)) return 2;
              if (!handlerIs(SIGHUP, SIG_IGN)) return 3;
              t->stopRequests()->hold(true);
              raise(SIGINT);
              raise(SIGTERM);
              if (!t->stopRequests()->pending() || ownTermHandlerRuns != 0) return 4;
              t->stopRequests()->hold(false);
              // Not held: SIGTERM goes on to the handler it replaced.
              raise(SIGTERM);
              if (ownTermHandlerRuns != 1 || !handlerIs(SIGTERM, ownTermHandler)) return 5;
              delete t;
              for (int i = 0; i < 4; ++i) {
                struct sigaction now;
                sigaction(others[i], nullptr, &now);
                // (the C library may add flags of its own, such as SA_RESTORER)
                if (now.sa_handler != found[i].sa_handler || (now.sa_flags ^ found[i].sa_flags) & SA_SIGINFO) return 6;
              }
              return 0;
            }),
            0);
}

// A reader that goes away during a hold (a download) only waits, as the
// other stop signals do; outside one it ends the process silently by SIGPIPE.
TEST(PipeBackEnd, AReaderGoneWaitsDuringAHoldAndEndsTheProcessOutsideOne) {
  EXPECT_EQ(inChild([]() -> int {
              int in[2], out[2];
              if (pipe(in) || pipe(out)) return 1;
              TerminalBackEnd* t = createTerminalBackEnd(in[0], out[1]);
              close(out[0]);
              t->stopRequests()->hold(true);
              t->standardOutput()->write("nobody reads this\n");
              if (!t->stopRequests()->pending()) return 2;
              t->stopRequests()->hold(false);
              t->standardOutput()->write("nor this\n");
              return 0;
            }),
            128 + SIGPIPE);
}

TEST(PipeBackEnd, WithoutATerminalNothingWaitsAndTextIsPlain) {
  setenv("LC_ALL", "C.UTF-8", 1);
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  TerminalBackEnd* term = createTerminalBackEnd(in[0], out[1]);
  EXPECT_FALSE(term->tty()->interactive());
  EXPECT_EQ(term->mouse(), nullptr);
  ASSERT_EQ(write(in[1], "abc", 3), 3);
  EXPECT_FALSE(term->keyboard()->keyWaiting()) << "typed bytes on a pipe are not keys";

  Screen* d = term->screen();
  d->enterFullScreen();
  d->flush();
  d->leaveFullScreen();
  // "\n\r" (the console's) and "\r\n" (the closing lines') both end a line
  // with LF alone; a lone CR before text on the same line stays.
  for (uint8_t c : {uint8_t('H'), uint8_t('i'), uint8_t('\n'), uint8_t('\r'), uint8_t(0xC4), uint8_t(7), uint8_t('\r'),
                    uint8_t('\n'), uint8_t('a'), uint8_t('\r'), uint8_t('b'), uint8_t('\r'), uint8_t('\n')})
    d->teletype(c, 0x1F);
  term->standardOutput()->write("end\n");
  term->exitHook()->shutdown();
  delete term;
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  EXPECT_EQ(text, "Hi\n\xe2\x94\x80\na\rb\nend\n");
  close(out[0]);
  close(in[0]);
  close(in[1]);
}

}  // namespace
