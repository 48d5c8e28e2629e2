#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/token.h"
#include "support/testplatform.h"

namespace {
class Dos : public ::testing::Test {
 protected:
  void SetUp() override {
    pc.machine.dosDirectory = dir.str();
    pc.install();
    buffer = farAlloc(64);
    ASSERT_NE(buffer, 0u);
  }
  std::string readAll(int16_t h) {
    std::string out;
    int32_t n;
    while ((n = dosRead(h, buffer, 7)) > 0) out.append(bytes(), size_t(n));
    return out;
  }
  // dosRead's destination (far memory) as host characters.
  const char* bytes() const { return reinterpret_cast<const char*>(farBytes(buffer)); }
  FarPtr buffer = 0;
  TempDir dir;
  TestPlatform pc;
};

std::vector<std::string> find(const char* pattern) {
  std::vector<std::string> names;
  dosFindFiles(
      pattern,
      [](const char* name, void* ctx) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(name);
        return 1;
      },
      &names);
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

TEST_F(Dos, OpenMatchesCaseOnlyWhenNoExactName) {
  dir.write("Fw.Bin", "mixed");
  dir.write("a.obj", "lower");
  dir.write("A.OBJ", "upper");
  dir.write("sub/Deep.bin", "deep");

  int16_t h = dosOpen("FW.BIN");
  ASSERT_GE(h, 0);
  EXPECT_EQ(readAll(h), "mixed");
  dosClose(h);
  h = dosOpen("A.OBJ");
  EXPECT_EQ(readAll(h), "upper");
  dosClose(h);
  h = dosOpen("a.obj");
  EXPECT_EQ(readAll(h), "lower");
  dosClose(h);
  h = dosOpen("sub\\DEEP.BIN");
  EXPECT_EQ(readAll(h), "deep");
  dosClose(h);
  h = dosOpen((dir.str() + "/fw.bin").c_str());  // absolute names too
  EXPECT_EQ(readAll(h), "mixed");
  dosClose(h);
}

// Every part of a DOS path, folders included, is found without regard to
// case; '\' and '/' both separate parts; an exact name comes first.
TEST_F(Dos, PathPartsIgnoreCaseAndEitherSeparator) {
  dir.write("SUB/IN.BIN", "SUB/IN");
  dir.write("lowdir/y.bin", "lowdir/y");
  dir.write("Mix/x.bin", "Mix/x");
  dir.write("MIX/x.bin", "MIX/x");
  dir.write("a.obj", "a.obj");
  dir.write("A.OBJ", "A.OBJ");
  dir.write("DATA", "DATA is a file");  // a middle part must be a folder: data/ is taken
  dir.write("data/F.BIN", "data/F");
  dir.mkdir("ROMS.BIN");  // the last part must be a file: roms.bin is taken
  dir.write("roms.bin", "roms.bin");
  std::string abs = dir.str();
  std::string absBackslashed = abs;
  std::replace(absBackslashed.begin(), absBackslashed.end(), '/', '\\');

  struct Case {
    std::string name;
    const char* content;  // nullptr: cannot be opened
  } cases[] = {
      {"sub\\in.bin", "SUB/IN"},
      {"SUB/in.Bin", "SUB/IN"},
      {"LOWDIR\\Y.BIN", "lowdir/y"},
      {"lowdir/y.bin", "lowdir/y"},
      {".\\LowDir\\.\\Y.bin", "lowdir/y"},
      {"sub//IN.BIN", "SUB/IN"},
      {"LOWDIR\\..\\SUB\\IN.BIN", "SUB/IN"},
      {"lowdir/../sub/../A.OBJ", "A.OBJ"},
      {"Mix\\X.BIN", "Mix/x"},  // exact folder name
      {"MIX\\X.BIN", "MIX/x"},
      {"mix\\x.bin", "MIX/x"},  // no exact name: the first in byte order
      {"a.obj", "a.obj"},       // exact file name
      {"A.OBJ", "A.OBJ"},
      {"a.OBJ", "A.OBJ"},
      {"DATA\\F.BIN", "data/F"},
      {"DATA", "DATA is a file"},
      {"ROMS.BIN", "roms.bin"},
      {abs + "/LOWDIR/Y.BIN", "lowdir/y"},
      {absBackslashed + "\\sub\\IN.BIN", "SUB/IN"},
      {"NOPE\\IN.BIN", nullptr},  // a missing middle part
      {"SUB\\NOPE\\IN.BIN", nullptr},
      {"A.OBJ\\IN.BIN", nullptr},  // a file is no folder
      {"SUB\\", nullptr},
      {"SUB", nullptr},
      {"\\", nullptr},
      {"lowdir\\..\\y.bin", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t h = dosOpen(c.name.c_str());
    if (!c.content) {
      EXPECT_EQ(h, -1);
      continue;
    }
    ASSERT_GE(h, 0);
    EXPECT_EQ(readAll(h), c.content);
    dosClose(h);
  }
}

TEST_F(Dos, OpenRefusesWhatIsNotAReadableFile) {
  dir.mkdir("ROMS.BIN");
  EXPECT_EQ(dosOpen("ROMS.BIN"), -1);
  EXPECT_EQ(dosOpen("roms.bin"), -1);
  EXPECT_EQ(dosOpen("MISSING.BIN"), -1);
  EXPECT_EQ(dosOpen(""), -1);
  EXPECT_EQ(dosRead(99, buffer, 0), -1);
  EXPECT_EQ(dosReadToken(99, nullptr, 0), -1);
  dosClose(99);  // harmless
}

TEST_F(Dos, ReadAndSeek) {
  dir.write("F.BIN", "0123456789");
  int16_t h = dosOpen("F.BIN");
  ASSERT_GE(h, 0);
  EXPECT_EQ(dosSeek(h, 0, dosSeekEnd), 10);
  EXPECT_EQ(dosRead(h, buffer, 4), 0);
  EXPECT_EQ(dosSeek(h, 3, dosSeekSet), 3);
  EXPECT_EQ(dosRead(h, buffer, 4), 4);
  EXPECT_EQ(std::string(bytes(), 4), "3456");
  EXPECT_EQ(dosSeek(h, -2, dosSeekCur), 5);
  EXPECT_EQ(dosRead(h, buffer, 16), 5);
  EXPECT_EQ(std::string(bytes(), 5), "56789");
  // A destination that runs past the first megabyte is refused.
  EXPECT_EQ(dosSeek(h, 0, dosSeekSet), 0);
  EXPECT_EQ(dosRead(h, 0xFFFF0000, 32), -1);
  dosClose(h);
  EXPECT_EQ(dosRead(h, buffer, 1), -1);
}

TEST_F(Dos, Tokens) {
  dir.write("T.OBJ", "  :10000000\r\n:1234567890ABCDEF\r\n\t:00000001FF \r\n\n");
  int16_t h = dosOpen("T.OBJ");
  char tok[10];
  EXPECT_EQ(dosReadToken(h, tok, sizeof tok), 9);
  EXPECT_STREQ(tok, ":10000000");
  EXPECT_EQ(dosReadToken(h, tok, sizeof tok), 17);  // too long: full length, truncated copy
  EXPECT_STREQ(tok, ":12345678");
  EXPECT_EQ(dosReadToken(h, tok, sizeof tok), 11);
  EXPECT_STREQ(tok, ":00000001");
  EXPECT_EQ(dosReadToken(h, tok, sizeof tok), -1);
  EXPECT_EQ(dosReadToken(h, tok, sizeof tok), -1);
  dosClose(h);

  // A token at the very end without a separator, and one straddling the read-ahead.
  dir.write("E.OBJ", std::string(16380, ' ') + "ABCDEFGHIJ K");
  h = dosOpen("E.OBJ");
  char big[32];
  EXPECT_EQ(dosReadToken(h, big, sizeof big), 10);
  EXPECT_STREQ(big, "ABCDEFGHIJ");
  // Reads and seeks continue right after the token.
  EXPECT_EQ(dosSeek(h, 0, dosSeekCur), 16390);
  EXPECT_EQ(dosRead(h, buffer, 4), 2);
  EXPECT_EQ(std::string(bytes(), 2), " K");
  EXPECT_EQ(dosSeek(h, 16380, dosSeekSet), 16380);
  EXPECT_EQ(dosReadToken(h, big, 1), 10);  // capacity 1: only the NUL
  EXPECT_STREQ(big, "");
  EXPECT_EQ(dosReadToken(h, big, sizeof big), 1);
  EXPECT_STREQ(big, "K");
  EXPECT_EQ(dosReadToken(h, big, sizeof big), -1);
  dosClose(h);
}

TEST_F(Dos, FindFiles) {
  dir.write("A.BIN", "");
  dir.write("b.bin", "");
  dir.write("C.TXT", "");
  dir.write("NOEXT", "");
  dir.mkdir("D.BIN");
  dir.write("roms/X.BIN", "");
  dir.write("roms/Y.OBJ", "");

  EXPECT_EQ(find("*.BIN"), (std::vector<std::string>{"A.BIN", "b.bin"}));
  EXPECT_EQ(find("?.bin"), (std::vector<std::string>{"A.BIN", "b.bin"}));
  EXPECT_EQ(find("*.*"), (std::vector<std::string>{"A.BIN", "C.TXT", "NOEXT", "b.bin"}));
  EXPECT_EQ(find("roms\\*.BIN"), (std::vector<std::string>{"X.BIN"}));
  EXPECT_EQ(find("roms/*"), (std::vector<std::string>{"X.BIN", "Y.OBJ"}));
  EXPECT_EQ(find((dir.str() + "/roms/*.obj").c_str()), (std::vector<std::string>{"Y.OBJ"}));
  EXPECT_TRUE(find("nothere/*.*").empty());
  // The folder part: each of its parts without regard to case.
  dir.write("lowdir/deep/z.bin", "");
  EXPECT_EQ(find("ROMS\\*.BIN"), (std::vector<std::string>{"X.BIN"}));
  EXPECT_EQ(find("LOWDIR\\DEEP\\*.BIN"), (std::vector<std::string>{"z.bin"}));
  EXPECT_EQ(find("lowdir/../Roms/*.OBJ"), (std::vector<std::string>{"Y.OBJ"}));
  std::string upper = dir.str() + "/LOWDIR\\Deep\\*.*";
  EXPECT_EQ(find(upper.c_str()), (std::vector<std::string>{"z.bin"}));
  EXPECT_TRUE(find("LOWDIR\\NOPE\\*.*").empty());
  EXPECT_TRUE(find("A.BIN\\*.*").empty());

  int calls = 0;
  dosFindFiles(
      "*.*",
      [](const char*, void* ctx) {
        ++*static_cast<int*>(ctx);
        return 0;
      },
      &calls);
  EXPECT_EQ(calls, 1);
}

TEST_F(Dos, ExitShutsTheDisplayDownFirst) {
  dosWriteStdout("There seems to be no XMS driver installed!\n");
  EXPECT_EQ(pc.display.stdoutText, "There seems to be no XMS driver installed!\n");
  pc.display.onCommand = [](const std::string& c) { return c == "dir" ? 0 : 1; };
  EXPECT_EQ(dosRunCommand("dir"), 0);
  EXPECT_EQ(dosRunCommand("bad"), 1);
  EXPECT_EQ(pc.display.commands, (std::vector<std::string>{"dir", "bad"}));
  try {
    dosExit(1);
    FAIL() << "dosExit returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(pc.display.shutdownCount, 1);
}

// The token rule both builds share, over a bare byte source: each build's
// put-back (a read-ahead step, or on DOS without a free slot a seek back)
// happens once, for the separator that ends a token, and never at the end.
TEST(TokenReader, PutsBackOnlyTheSeparatorThatEndsAToken) {
  struct Source {
    std::string bytes;
    size_t at = 0;
    int putBacks = 0;
  };
  struct Case {
    const char* bytes;
    int32_t length;
    const char* token;
    size_t after;  // where the next read starts
    int putBacks;
  } cases[] = {{" \t:AB\r\n", 3, ":AB", 5, 1}, {":AB", 3, ":AB", 3, 0}, {" \r\n ", -1, "", 4, 0}, {"", -1, "", 0, 0}};
  for (const Case& c : cases) {
    Source s{c.bytes};
    ByteSource source = {[](void* p) {
                           Source* s = static_cast<Source*>(p);
                           return s->at < s->bytes.size() ? int(uint8_t(s->bytes[s->at++])) : -1;
                         },
                         [](void* p) {
                           Source* s = static_cast<Source*>(p);
                           --s->at;
                           ++s->putBacks;
                         },
                         &s};
    char token[8] = "junk";
    EXPECT_EQ(readToken(&source, token, sizeof token), c.length) << c.bytes;
    EXPECT_STREQ(token, c.token) << c.bytes;
    EXPECT_EQ(s.at, c.after) << c.bytes;
    EXPECT_EQ(s.putBacks, c.putBacks) << c.bytes;
  }
  char token[8] = "junk";
  EXPECT_EQ(readToken(nullptr, token, sizeof token), -1);
  EXPECT_STREQ(token, "") << "no file: an empty token too";
}
