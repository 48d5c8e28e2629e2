#include "main/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/cmdline.h"
#include "app/startup.h"
#include "app/usage.h"
#include "drive/outcomes.h"
#include "host/clock.h"
#include "host/files.h"
#include "host/notices.h"
#include "host/stdoutcheck.h"
#include "host/vgatext.h"
#include "platform/pc.h"
#include "screens/exits.h"

namespace {

// A folder is no file.
bool refusedAsOption(int argc, char** argv) {
  if (argc < 2) return false;
  const char* first = argv[1];
  host::PathKind kind = host::pathKind(host::namesAreUnicode() ? utf8OfProgramText(first) : first);
  bool names = kind != host::PathKind::missing && kind != host::PathKind::folder;
  if (!unknownOption(first) || names) return false;
  if (equalsUpperCased(first, "/RUN"))
    std::fprintf(stderr, "meridox: %s comes after the file: meridox FILE /RUN\n", first);
  else std::fprintf(stderr, "meridox: unknown option '%s' (meridox --help lists them)\n", first);
  return true;
}

// The answers that are all output: lost output is their failure.
int outputWritten(int status) { return closeStandardOutput("meridox") ? status : exitNothingFlashed; }

}  // namespace

void writeJsonError(const std::string& message) {
  std::string quoted(message.size() * 6 + 3, '\0');
  quoted.resize(
      jsonString(&quoted[0], static_cast<int>(quoted.size()), message.data(), static_cast<int>(message.size())));
  std::string document = "{\"format\": 1, \"error\": " + quoted + "}\n";
  dosWriteStdout(document.c_str());
}

int answerWithoutMachine(int argc, char** argv, const std::string& historyPath) {
  if (answerInformationRequest(argc, argv)) return outputWritten(0);
  if (refusedAsOption(argc, argv)) return exitNothingFlashed;
  if (argc >= 2 && std::strcmp(argv[1], "--history") == 0)
    return outputWritten(printHistory(historyPath, asksJson(argc, argv)));
  // The drive list ends through dosExit.
  if (asksDriveList(argc, argv)) setExitHandler([](uint8_t status) { std::exit(outputWritten(status)); });
  return goOnToMachine;
}

// The host's lines, for startOn to send to standard error under --json.
host::HostNotices* hostNotices = nullptr;

void noticesAndDrives(MachineBase& base) {
  host::HostNotices* display = host::HostNotices::wrap(base.machine);
  hostNotices = display;
  base.deviceOptions.downloadLength = loadedImageLength;
  base.deviceOptions.notice = [display](const std::string& line) { display->notice(line); };
  base.machine.noticeAtEnd = [display](const std::string& line) { display->noticeAtEnd(line); };
  const char* once = std::getenv("MERIDOX_FLASH_ONCE");
  base.machine.flashOnce = once && *once;
}

std::unique_ptr<AssembledMachine> chooseMachine(const MachineBase& base, const passthrough::Describer& describe,
                                                const ThisPcRecipe& thisPc) {
  std::string description, listed;
  bool described = host::environmentValue("MERIDOX_MACHINE", description);
  host::environmentValue("MERIDOX_DRIVES", listed);
  bool drivesListed = !listed.empty();
  // Set but empty is a mistake, not a wish for the real drives.
  if (described && description.empty()) {
    auto none = std::make_unique<AssembledMachine>();
    none->error = "MERIDOX_MACHINE is set but empty; unset it to use this PC's drives.";
    return none;
  }
  if (described) return simulatedPc(base, description, describe, drivesListed);
  if (drivesListed) return listedDrives(base, listed, describe);
  return thisPc(base);
}

int startOn(AssembledMachine& assembled, FileHistory& history, ExitHook& console, int argc, char** argv) {
  bool json = asksJson(argc, argv);
  if (!assembled.error.empty()) {
    if (json) writeJsonError(assembled.error);
    else writeStandardText(stderr, assembled.error + "\n");
    console.shutdown();
    return exitNothingFlashed;
  }
  if (json && hostNotices) hostNotices->sendToStandardError();
  installMachine(&assembled.machine);
  for (const std::string& line : history.startupNotices(assembled.machine.pcName)) assembled.lines.push_back(line);
  std::string text;
  for (const std::string& line : assembled.lines) text += line + "\n";
  // A JSON document is all that standard output carries; the notes are for people.
  if (!text.empty() && json) std::fputs(text.c_str(), stderr);
  else if (!text.empty()) dosWriteStdout(text.c_str());
  meridoxMain(argc, argv);
}

namespace {

int runMeridox(int argc, char** argv, const HostedParts& parts) {
  // Before any machine exists: the console untouched, no port access lines.
  int answered = answerWithoutMachine(argc, argv, parts.historyPath());
  if (answered != goOnToMachine) return answered;
  // What this frame makes lasts until the program ends (meridoxMain does not return).
  RealClock clock;
  MachineBase base;
  base.machine.clock = &clock;
  parts.attachConsole(base.machine);
  noticesAndDrives(base);
  FileHistory history(parts.historyPlace(), base.deviceOptions.notice);
  base.machine.flashHistory = &history;
  base.machine.bootId = host::bootIdentity();
  base.machine.pcName = parts.pcName();
  std::unique_ptr<SleepInhibitor> inhibitor = parts.sleepInhibitor(base.deviceOptions.notice);
  base.machine.sleepInhibitor = inhibitor.get();
  std::unique_ptr<AssembledMachine> assembled = chooseMachine(base, parts.describeDrive, parts.thisPc);
  return startOn(*assembled, history, *base.machine.exitHook, argc, argv);
}

}  // namespace

int hostedMain(int argc, char** argv, const HostedParts& parts) {
  guardStandardDescriptors();
  try {
    if (!parts.arguments) return runMeridox(argc, argv, parts);
    // Kept for the whole run: the program holds on to argv's strings.
    static std::vector<std::string> arguments = parts.arguments();
    static std::vector<char*> given;
    for (std::string& argument : arguments) given.push_back(argument.data());
    given.push_back(nullptr);
    return runMeridox(static_cast<int>(arguments.size()), given.data(), parts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "meridox: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "meridox: an unexpected error\n");
  }
  return driveOutcomes.flashed + driveOutcomes.failed ? exitFailed : exitNothingFlashed;
}
