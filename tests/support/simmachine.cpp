/*
 * Runs the whole program inside the test process against a simulated IDE bus built from a machine
 * description, and turns the exceptions that end a run into return values.
 */
#include "support/simmachine.h"

#include <stdexcept>
#include <vector>

#include "app/startup.h"

SimTestMachine::SimTestMachine(const std::string& text, const std::string& dir) : folder(dir) {
  std::string error;
  if (!ide::parseMachineDescription(text, folder, "machine", description, error)) throw std::runtime_error(error);
  bus_ = ide::buildIdeBus(description, &pc.clock);
  install();
}

void SimTestMachine::install() {
  ide::applyMachineSettings(description, pc.machine);
  pc.machine.dosDirectory = folder;
  pc.withMouse = description.mouse;
  pc.install(bus_.get());
}

void SimTestMachine::powerCycle() {
  // The new bus replaces the one whose raw pointer pc holds, so install() must follow.
  bus_ = ide::buildIdeBus(description, &pc.clock);
  install();
}

int SimTestMachine::runProgram(std::initializer_list<std::string> args) {
  install();
  std::vector<std::string> words{"MERIDOX.EXE"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into words, which must not grow or change afterwards.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  try {
    resetProgramState();
    meridoxMain(static_cast<int>(words.size()), argv.data());
  } catch (const ProgramExit& e) {
    return e.status;
  } catch (const KeysExhausted&) {
    return keysExhausted;
  }
}
