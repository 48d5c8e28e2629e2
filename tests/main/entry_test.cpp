// What both hosted entry points share: the answers before any machine, the
// machine chosen by the environment, and the guard around the whole run.
// Answers close standard output and runs end through exit, so those run in
// a child of their own whose output goes to files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "drive/outcomes.h"
#include "main/entry.h"
#include "screens/exits.h"
#include "support/testplatform.h"

namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

// The status body returns (or ends with), and what it wrote, from a child in
// folder whose standard output is lost when outputLost (/dev/full).
Ran inChild(const TempDir& folder, const std::function<int()>& body, bool outputLost = false) {
  std::string outPath = folder.str() + "/.out", errPath = folder.str() + "/.err";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (!std::freopen(outputLost ? "/dev/full" : outPath.c_str(), "w", stdout) ||
        !std::freopen(errPath.c_str(), "w", stderr) || chdir(folder.str().c_str()) != 0)
      _exit(120);
    installMachine(nullptr);
    int status = body();
    std::fflush(nullptr);
    _exit(status == goOnToMachine ? 121 : status);
  }
  Ran ran;
  int wstatus = 0;
  if (child < 0 || waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus)) return ran;
  ran.status = WEXITSTATUS(wstatus);
  ran.out = outputLost ? "" : readText(outPath);
  ran.err = readText(errPath);
  return ran;
}
constexpr int wentOn = 121;  // goOnToMachine, as the child's status

// argv as main gets it, over args.
std::vector<char*> argvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

int answer(std::vector<std::string> args, const std::string& historyPath = "") {
  args.insert(args.begin(), "meridox");
  return answerWithoutMachine(static_cast<int>(args.size()), argvOf(args).data(), historyPath);
}

TEST(AnswerWithoutMachine, AnswersRefusalsAndWhatGoesOn) {
  TempDir dir;
  dir.write("-x", "a ROM file with an odd name");
  dir.mkdir("-y");
  std::string history = dir.write("history", "");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // contained in standard output ("" for none at all)
    const char* err;  // standard error, exactly
  } cases[] = {
      {{"--version"}, 0, "FLASH DOWNLOAD PROGRAM", ""},
      {{"--help"}, 0, "--version", ""},
      {{"--hlep"}, exitNothingFlashed, "", "meridox: unknown option '--hlep' (meridox --help lists them)\n"},
      {{"/run", "ROM.BIN"}, exitNothingFlashed, "", "meridox: /run comes after the file: meridox FILE /RUN\n"},
      // A file of an option's name is a ROM file to look for; a folder is not.
      {{"-x"}, wentOn, "", ""},
      {{"-y"}, exitNothingFlashed, "", "meridox: unknown option '-y' (meridox --help lists them)\n"},
      {{"CRW4816A.BIN", "/RUN"}, wentOn, "", ""},
      {{"--list"}, wentOn, "", ""},
      {{"--history"}, 0, "No flash recorded yet in ", ""},
  };
  for (const Case& c : cases) {
    Ran ran = inChild(dir, [&] { return answer(c.args, history); });
    EXPECT_EQ(ran.status, c.status) << c.args[0];
    EXPECT_EQ(ran.err, c.err) << c.args[0];
    if (*c.out) EXPECT_NE(ran.out.find(c.out), std::string::npos) << c.args[0] << ": " << ran.out;
    else EXPECT_EQ(ran.out, "") << c.args[0];
  }
  EXPECT_NE(inChild(dir, [&] { return answer({"--history"}, history); }).out.find(history), std::string::npos);
}

TEST(AnswerWithoutMachine, LostOutputIsAFailureOfEveryAnswerThatIsAllOutput) {
  TempDir dir;
  std::string history = dir.write("history", "");
  for (const char* request : {"--help", "--version", "--history"}) {
    Ran ran = inChild(
        dir, [&] { return answer({request}, history); }, true);
    EXPECT_EQ(ran.status, exitNothingFlashed) << request;
    EXPECT_NE(ran.err.find("meridox: write error"), std::string::npos) << request << ": " << ran.err;
  }
  // The drive list ends through dosExit, later, with the list's own status
  // unless its output was lost.
  auto listThenExit = [&] {
    if (answer({"--list"}) != goOnToMachine) return 100;
    dosWriteStdout("Primary Master: TALVERO CRW-4816A\n");
    dosExit(1);
    return 101;
  };
  EXPECT_EQ(inChild(dir, listThenExit).status, 1);
  Ran lost = inChild(dir, listThenExit, true);
  EXPECT_EQ(lost.status, exitNothingFlashed);
  EXPECT_NE(lost.err.find("meridox: write error"), std::string::npos) << lost.err;
}

// Sets or unsets the two variables for one case, and puts back what was there.
class Environment {
 public:
  Environment(const char* machine, const char* drives) {
    for (const char* name : names)
      saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    set(names[0], machine);
    set(names[1], drives);
  }
  ~Environment() {
    for (size_t i = 0; i < 2; ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
  }

 private:
  static void set(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  const char* names[2] = {"MERIDOX_MACHINE", "MERIDOX_DRIVES"};
  std::vector<std::optional<std::string>> saved;
};

TEST(ChooseMachine, TheEnvironmentChoosesTheRecipe) {
  TempDir dir;
  std::string description = dir.write("pc.txt", "primary-master cdrw flash=" + dir.str() + "/pm.flash\n");
  VirtualClock clock;
  MachineBase base;
  base.machine.clock = &clock;
  struct Case {
    const char* machine;  // nullptr: unset
    const char* drives;
    const char* choice;  // "this PC", "simulated", "listed" or "none"
    const char* line;    // among the lines before the banner, or the error
  } cases[] = {
      {nullptr, nullptr, "this PC", ""},
      {nullptr, "", "this PC", ""},
      {"", nullptr, "none", "MERIDOX_MACHINE is set but empty; unset it to use this PC's drives."},
      {"", "E:", "none", "MERIDOX_MACHINE is set but empty; unset it to use this PC's drives."},
      {"*", nullptr, "simulated", ""},
      {"*", "E:", "simulated",
       "MERIDOX_DRIVES is not used on the simulated PC; its passthrough lines place real drives."},
      {nullptr, "E:,-,D:", "listed", "E: is not here"},
  };
  for (const Case& c : cases) {
    std::string label = std::string(c.machine ? c.machine : "(unset)") + " / " + (c.drives ? c.drives : "(unset)");
    Environment environment(c.machine && *c.machine == '*' ? description.c_str() : c.machine, c.drives);
    int thisPcMade = 0;
    std::vector<std::string> described;
    auto describe = [&](const std::string& name, passthrough::NamedDrive&, std::string& problem) {
      described.push_back(name);
      problem = name + " is not here";
      return false;
    };
    auto thisPc = [&](const MachineBase& given) {
      EXPECT_EQ(&given, &base);
      ++thisPcMade;
      auto m = std::make_unique<AssembledMachine>();
      m->lines.push_back("this PC");
      return m;
    };
    std::unique_ptr<AssembledMachine> m = chooseMachine(base, describe, thisPc);
    ASSERT_TRUE(m) << label;
    std::string choice = thisPcMade                                     ? "this PC"
                         : m->machine.positions[0].route == "simulated" ? "simulated"
                         : !described.empty()                           ? "listed"
                                                                        : "none";
    EXPECT_EQ(choice, c.choice) << label;
    EXPECT_EQ(thisPcMade, choice == "this PC" ? 1 : 0) << label;
    // Every name is described, in the order given.
    if (choice == "listed") {
      EXPECT_EQ(described, (std::vector<std::string>{"E:", "D:"})) << label;
    } else {
      EXPECT_TRUE(described.empty()) << label;
    }
    std::string said = m->error;
    for (const std::string& line : m->lines) said += line + "\n";
    EXPECT_NE(said.find(c.line), std::string::npos) << label << ": " << said;
    if (choice == "simulated") {
      EXPECT_EQ(m->error, "") << label;
    }
  }
}

// The console's part of the exit: nothing to put back here.
struct NoConsole : ExitHook {
  void shutdown() override {}
};

HostedParts partsThat(const std::function<void()>& onConsole, const std::string& historyFile = "") {
  static NoConsole console;
  HostedParts parts;
  parts.historyPath = [historyFile] { return historyFile; };
  parts.historyPlace = [historyFile] { return HistoryPlace{historyFile, "MERIDOX_HISTORY", "\n"}; };
  parts.attachConsole = [onConsole](Machine& machine) {
    onConsole();
    machine.exitHook = &console;
  };
  parts.sleepInhibitor = [](const std::function<void(const std::string&)>&) { return nullptr; };
  parts.pcName = [] { return std::string(); };
  parts.describeDrive = [](const std::string&, passthrough::NamedDrive&, std::string&) { return false; };
  parts.thisPc = [](const MachineBase&) {
    auto m = std::make_unique<AssembledMachine>();
    m->error = "no drives in this test";
    return m;
  };
  return parts;
}

int runHosted(const HostedParts& parts, std::vector<std::string> args) {
  return hostedMain(static_cast<int>(args.size()), argvOf(args).data(), parts);
}

TEST(HostedMain, AnExceptionIsOneLineAndAStatusThatSaysWhatTheDrivesGot) {
  TempDir dir;
  HostedParts failing = partsThat([] { throw std::runtime_error("the console went away"); });
  HostedParts odd = partsThat([] { throw 42; });
  struct Case {
    const HostedParts* parts;
    int flashed, failed;
    int status;
    const char* err;
  } cases[] = {
      {&failing, 0, 0, exitNothingFlashed, "meridox: the console went away\n"},
      {&odd, 0, 0, exitNothingFlashed, "meridox: an unexpected error\n"},
      // A drive written already: never "nothing flashed".
      {&failing, 1, 0, exitFailed, "meridox: the console went away\n"},
      {&failing, 0, 1, exitFailed, "meridox: the console went away\n"},
  };
  for (const Case& c : cases) {
    Ran ran = inChild(dir, [&] {
      driveOutcomes.flashed = static_cast<uint16_t>(c.flashed);
      driveOutcomes.failed = static_cast<uint16_t>(c.failed);
      return runHosted(*c.parts, {"meridox", "CRW4816A.BIN", "/RUN"});
    });
    EXPECT_EQ(ran.status, c.status) << c.err;
    EXPECT_EQ(ran.err, c.err);
    EXPECT_EQ(ran.out, "");
  }
}

TEST(HostedMain, TheSystemsArgumentsAndHistoryComeFromItsParts) {
  TempDir dir;
  std::string history = dir.write("flashes", "");
  HostedParts parts = partsThat([] { throw std::runtime_error("a machine was made"); }, history);
  // Windows' arguments in place of argv: the answer is theirs, before any machine.
  parts.arguments = [] { return std::vector<std::string>{"meridox", "--history"}; };
  Ran ran = inChild(dir, [&] { return runHosted(parts, {"meridox", "CRW4816A.BIN"}); });
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "No flash recorded yet in " + history + ".\n");
  // A machine that cannot be made: its one line, and nothing flashed.
  HostedParts plain = partsThat([] {}, history);
  ran = inChild(dir, [&] { return runHosted(plain, {"meridox", "CRW4816A.BIN", "/RUN"}); });
  EXPECT_EQ(ran.status, exitNothingFlashed);
  EXPECT_EQ(ran.err, "no drives in this test\n");
}

}  // namespace
