// Sleep held off while a real drive is flashed: the logind back end against
// a private D-Bus (dbus-daemon) with a stand-in login1 service of ours,
// which records each Inhibit call and when the lock's descriptor is closed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/apptest.h"
#include "linux/sleep/logind.h"

extern char** environ;

namespace onlinux {

namespace {

// Starts a program found through PATH or by its path, with standard output discarded, and returns
// its pid or -1. The arguments come by value because argv needs writable pointers.
pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends the child and reaps it, then sets the pid to -1 so that a second call does nothing. The
// guard matters: kill with -1 would signal every process this user may signal, and with 0 the
// test's own group.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Polls for about 5 seconds (500 rounds of 10 ms), with one last look after the final sleep.
template <class Check>
bool waitUntil(Check check) {
  for (int i = 0; i < 500; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return check();
}

int count(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

class SleepHold : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    address = "unix:path=" + dir.str() + "/bus";
    logPath = dir.str() + "/login1.log";
    // With --nofork the daemon stays the process whose pid is kept here, so TearDown can stop it.
    daemon = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
    ASSERT_GT(daemon, 0) << "dbus-daemon does not start (package dbus-daemon)";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.str() + "/bus"); })) << "no bus socket";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    pc.machine.sleepInhibitor = &inhibitor;
    pc.machine.positions[0].real = true;
    pc.machine.positions[2].real = true;
    pc.display.isInteractive = false;
  }
  void TearDown() override {
    stop(standIn);
    stop(daemon);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

  void startLogin1() {
    standIn = spawn({MERIDOX_BINARY_DIR "/login1_standin", logPath});
    ASSERT_GT(standIn, 0);
    ASSERT_TRUE(waitUntil([&] { return log().find("ready\n") != std::string::npos; })) << "stand-in not ready";
  }
  std::string log() {
    std::ifstream in(logPath);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string address, logPath;
  pid_t daemon = -1, standIn = -1;
  std::vector<std::string> notices;
  // Built before SetUp sets the bus address, so these tests depend on the bus being opened no
  // earlier than the run.
  LogindInhibitor inhibitor{[this](const std::string& line) { notices.push_back(line); }};
};

TEST_F(SleepHold, HeldFromBeforeTheDownloadUntilAfterItHoweverItEnds) {
  startLogin1();
  struct Case {
    const char* what;
    ide::CdrwFault fault;
    bool signal;
    int status;
  } cases[] = {
      {"flashed", ide::CdrwFault::none, false, 1},
      {"refused", ide::CdrwFault::refuse, false, 2},
      {"stopped by a signal", ide::CdrwFault::none, true, 2},
  };
  int calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    addCdrw(ide::primaryMaster, mainProduct, c.fault);
    // A second drive, so that a stop during the first download ends the run.
    if (c.signal) addCdrw(ide::secondaryMaster, mainProduct);
    writeImage("IMG.BIN", mainProduct);
    bool heldDuring = false, checked = false;
    // Checked at the first word that goes to the drive under the hold: the
    // download packet, before any data.
    PortTrigger trigger(*bus, 0x1F0, 16, [&](int n) {
      if (inhibitor.held() && !checked) {
        checked = true;
        std::string now = log();
        heldDuring = count(now, "inhibit ") == calls + 1 && count(now, "released") == calls;
      }
      if (c.signal && n == 1000) pc.stops.request();  // well inside the image's data
    });
    ports = &trigger;
    EXPECT_EQ(run({"IMG.BIN", "/RUN"}), c.status) << pc.display.stdoutText;
    ++calls;
    EXPECT_TRUE(heldDuring) << log();
    EXPECT_TRUE(waitUntil([&] { return count(log(), "released") == calls; })) << log();
    EXPECT_FALSE(inhibitor.held());
    ports = nullptr;
  }
  EXPECT_NE(log().find("inhibit sleep:shutdown:handle-power-key:handle-suspend-key:handle-hibernate-key:"
                       "handle-lid-switch|MERIDOX|Flashing drive firmware|block\n"),
            std::string::npos)
      << log();
  EXPECT_TRUE(notices.empty());
}

TEST_F(SleepHold, AnInteractiveDownloadGivesItBackWhenItEnds) {
  startLogin1();
  addCdrw(ide::primaryMaster, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  pc.display.isInteractive = true;
  bool releasedBeforeExit = false;
  afterStartup().type("LF");       // FLASH, FLASH DOWNLOAD
  pc.keys.pause(60000).call([&] {  // the result box is up
    // Evaluated while the program still runs, so a lock let go only at exit would fail here.
    releasedBeforeExit =
        count(log(), "inhibit ") == 1 && waitUntil([&] { return count(log(), "released") == 1; }) && !inhibitor.held();
  });
  pc.keys.press(0x1B00);
  scriptExit();
  EXPECT_EQ(run({"IMG.BIN"}), 1);
  EXPECT_TRUE(releasedBeforeExit) << log();
}

TEST_F(SleepHold, NotForASimulatedDrive) {
  startLogin1();
  pc.machine.positions[0].real = false;
  pc.machine.positions[2].real = false;
  addCdrw(ide::primaryMaster, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 1);
  EXPECT_EQ(log(), "ready\n");
}

TEST_F(SleepHold, WithoutLogindOrWithoutABusOneLineAndTheFlashGoesOn) {
  struct Case {
    const char* busAddress;  // nullptr: the private bus, nobody owning login1
    const char* says;
  } cases[] = {
      {nullptr, "Sleep and shutdown are not held off during the flash (logind: "},
      {"unix:path=/nonexistent/bus", "Sleep and shutdown are not held off during the flash (no system bus: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    if (c.busAddress) setenv("DBUS_SYSTEM_BUS_ADDRESS", c.busAddress, 1);
    notices.clear();
    // A new inhibitor for each case, so that no state of the one before carries over.
    LogindInhibitor fresh([this](const std::string& line) { notices.push_back(line); });
    pc.machine.sleepInhibitor = &fresh;
    ide::CdrwDevice* drive = addCdrw(ide::primaryMaster, mainProduct);
    addCdrw(ide::secondaryMaster, mainProduct);
    writeImage("IMG.BIN", mainProduct);
    EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 1);
    EXPECT_EQ(readFile(drive->config().flashPath), image);
    ASSERT_EQ(notices.size(), 1u);  // two drives, one line
    EXPECT_EQ(notices[0].rfind(c.says, 0), 0u) << notices[0];
  }
}

}  // namespace

}  // namespace onlinux
