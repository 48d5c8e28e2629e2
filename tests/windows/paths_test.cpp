// Where a DOS path starts on Windows: drive letters, both separators, UNC.
#include <gtest/gtest.h>

#include "windows/paths.h"

namespace onwindows {

namespace {

TEST(WindowsPaths, TheRootAPathNamesAndWhatItTook) {
  struct Case {
    const char* name;
    const char* current;
    const char* root;
    size_t used;
  } cases[] = {
      {"C:\\ROMS\\A.BIN", "D:\\work", "C:\\", 3},
      {"c:/roms/a.bin", "D:\\work", "C:\\", 3},
      {"E:A.BIN", "D:\\work", "E:\\", 2},
      {"\\ROMS\\A.BIN", "D:\\work", "D:\\", 1},
      {"/ROMS/A.BIN", "d:\\work", "D:\\", 1},
      {"\\ROMS", "\\\\srv\\share\\work", "\\\\srv\\share\\", 1},
      {"\\\\srv\\share\\ROMS\\A.BIN", "D:\\work", "\\\\srv\\share\\", 12},
      {"//srv/share/A.BIN", "D:\\work", "\\\\srv\\share\\", 12},
      {"\\\\srv\\share", "D:\\work", "\\\\srv\\share\\", 11},
      {"ROMS\\A.BIN", "D:\\work", "", 0},
      {"A.BIN", "D:\\work", "", 0},
      {"..\\A.BIN", "D:\\work", "", 0},
      {"", "D:\\work", "", 0},
      // Not a drive letter: a relative name with a colon in it.
      {"1:A.BIN", "D:\\work", "", 0},
  };
  for (const Case& c : cases) {
    size_t used = 99;
    EXPECT_EQ(pathRoot(c.name, c.current, used), c.root) << c.name;
    EXPECT_EQ(used, c.used) << c.name;
  }
}

}  // namespace

}  // namespace onwindows
