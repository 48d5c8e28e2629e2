// A whole simulated PC for program tests: the stand-in PC of testplatform.h
// with the IDE channels of a machine description.
//
//   TempDir dir;
//   SimTestMachine m(R"(
//     primary-master cdrw flash=pm.flash
//     secondary-master cdrom vendor="OTHERCO "
//   )", dir.str());
//   m.pc.keys.press(keyEsc).press(keyEnter);
//   EXPECT_EQ(m.runProgram({"CRW4816A.BIN"}), 1);
//
// Relative paths of the description (flash files) resolve in the folder,
// and the folder is the DOS current directory.
#pragma once
#include <initializer_list>
#include <memory>
#include <string>

#include "host/ide/machinefile.h"
#include "support/testplatform.h"

class SimTestMachine {
 public:
  // What runProgram returns when the program waited for keys after the script ran out.
  static constexpr int keysExhausted = -1000;

  // Throws std::runtime_error with the parser's line when the description is bad.
  SimTestMachine(const std::string& description, const std::string& folder);

  // Power-on of the PC (platform state back to start values, same bus), then
  // resetProgramState() and meridoxMain with argv[0] "MERIDOX.EXE" and args.
  // Returns the exit status, or keysExhausted.
  int runProgram(std::initializer_list<std::string> args = {});

  // Builds the drives again from the description, as a later session on the
  // same machine: a cdrw reads its flash file back.
  void powerCycle();

  ide::IdeBus& bus() { return *bus_; }
  template <class T>
  T* device(ide::Position position) {
    return bus_->deviceAs<T>(position);
  }
  ide::CdrwDevice* cdrw(ide::Position position) { return device<ide::CdrwDevice>(position); }

  TestPlatform pc;
  ide::MachineDescription description;
  std::string folder;

 private:
  void install();
  std::unique_ptr<ide::IdeBus> bus_;
};
