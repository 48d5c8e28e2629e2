// Entry point: chooses the machine from the environment, never from the
// arguments (their forms are fixed). MERIDOX_MACHINE=FILE runs the program on
// the simulated PC that FILE describes; without it, on the real machine.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/startup.h"
#include "platform/host.h"
#include "platform/ioports/ioperm.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/terminal/terminal.h"
#include "sim/machinefile.h"

int main(int argc, char** argv) {
  // Raw mode from the first moment, so Tab can end a drive wait at start-up.
  TerminalBackEnd* terminal = createTerminalBackEnd();
  static RealClock clock;
  static Machine machine;
  machine.clock = &clock;
  machine.display = terminal->display();
  machine.keyboard = terminal->keyboard();

  static std::unique_ptr<PortIo> ports;
  std::string startupLines;
  const char* description = std::getenv("MERIDOX_MACHINE");
  if (description && *description) {
    sim::MachineDescription simulated;
    std::string error;
    if (!sim::loadMachineDescription(description, simulated, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      terminal->display()->shutdown();
      return 1;
    }
    ports = sim::buildSimBus(simulated, &clock);
    sim::applyMachineSettings(simulated, machine);
    machine.mouse = simulated.mouse ? terminal->mouse() : nullptr;
  } else {
    auto real = std::make_unique<IopermPorts>();
    for (const std::string& line : real->startupLines()) startupLines += line + "\n";
    ports = std::move(real);
    machine.mouse = terminal->mouse();
  }
  machine.ports = ports.get();
  installMachine(&machine);
  // Why a channel is left alone comes before the banner.
  if (!startupLines.empty()) dosWriteStdout(startupLines.c_str());
  meridoxMain(argc, argv);
}
