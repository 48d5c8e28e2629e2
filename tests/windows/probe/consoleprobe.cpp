// Prints what a program could leave changed in its console: the input and
// output modes, the text colours, the cursor's shape and visibility, the
// buffer and window sizes and the colour table. The Wine tests run it
// before and after meridox.exe in one console and compare the two.
#include <windows.h>

#include <cstdio>

int main() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // The active buffer, whichever the program left active.
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  DWORD inMode = 0, outMode = 0;
  if (!GetConsoleMode(in, &inMode) || !GetConsoleMode(out, &outMode)) {
    std::printf("no console\n");
    return 1;
  }
  CONSOLE_SCREEN_BUFFER_INFOEX info{};
  info.cbSize = sizeof info;
  GetConsoleScreenBufferInfoEx(out, &info);
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(out, &cursor);
  std::printf("input mode %lx, output mode %lx, attributes %x, cursor %lu %s, buffer %dx%d, window %dx%d\n", inMode,
              outMode, info.wAttributes, cursor.dwSize, cursor.bVisible ? "shown" : "hidden", info.dwSize.X,
              info.dwSize.Y, info.srWindow.Right - info.srWindow.Left + 1,
              info.srWindow.Bottom - info.srWindow.Top + 1);
  std::printf("colours");
  for (COLORREF c : info.ColorTable) std::printf(" %06lx", c);
  std::printf("\n");
  return 0;
}
