// The host build's main screen in the situation of the DOS tests' "IDE off"
// case (every IDE register reads FF, an XMS driver, no mouse driver): runs
// the program on the test platform until it waits in the menu loop and
// writes the 4,000 bytes of screen memory to the file named by argv[1].
#include <cstdio>

#include "app/startup.h"
#include "support/testplatform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dos_reference_screen OUTPUT-FILE\n");
    return 2;
  }
  TestPlatform pc;
  pc.withMouse = false;
  pc.install(nullptr);
  resetProgramState();
  char name[] = "MERIDOX.EXE";
  char* args[] = {name, nullptr};
  try {
    meridoxMain(1, args);
  } catch (const KeysExhausted&) {
    // Waiting for a key in the menu loop: the main screen is complete.
  } catch (const ProgramExit& e) {
    std::fprintf(stderr, "the program ended with status %d before its main screen\n", e.status);
    return 1;
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out ||
      std::fwrite(hostVideoMemory(), 1, screenWidth * screenHeight * 2, out) != screenWidth * screenHeight * 2 ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
