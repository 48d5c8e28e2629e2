// Our formatted output (platform/format.cpp: conPrintf in both builds, and
// snprintf in the DOS build) against the C library, for the conversions the
// program's format strings use and the corners around them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/format.h"
#include "platform/pc.h"

namespace {

// Runs formatText through a 256-byte buffer and also checks that its return value equals the
// length of the text written. That holds only for results under 256 characters with no NUL inside,
// so longer cases go through into() instead.
std::string ours(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[256];
  int n = formatText(buffer, sizeof buffer, format, args);
  va_end(args);
  EXPECT_EQ(n, static_cast<int>(std::string(buffer).size())) << format;
  return buffer;
}

std::string theirs(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[256];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Expands the arguments twice, once for each formatter, so they must have no side effects. At
// least one argument has to follow the format.
#define SAME(format, ...) EXPECT_EQ(ours(format, __VA_ARGS__), theirs(format, __VA_ARGS__)) << format

TEST(DosFormat, ConversionsOfTheProgramMatchTheCLibrary) {
  SAME("Found %d Drive(s)", 2);
  SAME("[%02X][%02X][%02X] ", 0x50, 0xEB, 0x14);
  SAME("Total %3d File(s)", 256);
  SAME("Current Address : %5u(%04Xh)", 65535u, 65535u);
  SAME("Current Address : %6lu(%05lXh)", 524287ul, 524287ul);
  SAME("Total Bytes : %5ld(%05lXh) Bytes", 61440l, 61440ul);
  SAME("(%05lX)", 0x7FFF0ul);
  SAME("%-11s ", "Primary");
  SAME("%-61s\xB3 ESC=Exit   ", "File Menu of MERIDOX");
  SAME("%20s|%21s|%32s", "", "", "x");
  SAME("Up/Down/PgUp/PgDn=Scroll%35s%c ESC=Main Menu", "", 0xB3);
  SAME("%1d. %s%s", 3, "a", "b");
  SAME("FAIL or FLASH-ROM Not Support [%02X][%02X]\a", 0x51, 0x03);
}

TEST(DosFormat, FlagsWidthsPrecisionsAndLimits) {
  SAME("%d|%i|%d|%d", 0, -1, INT_MAX, INT_MIN);
  SAME("%u|%x|%X|%lu", 0u, 0xABCDEFu, 0xFFFFFFFFu, 4294967295ul);
  SAME("%+d|% d|%+d|%05d|%-5d|%05d", 7, 7, -7, -42, -42, 0);
  // A precision sets the minimum number of digits, so -7 under %8.3d becomes "-007" padded to
  // eight columns. Zero with precision 0 has no digits at all, which leaves %5.0d as five spaces.
  SAME("%.3d|%8.3d|%-8.3d|%.0d|%5.0d", 7, -7, 7, 0, 0);
  // A negative width taken from an argument means left-justify, so -6 with 12 gives "12" and four
  // spaces.
  SAME("%*d|%-*d|%*d", 6, 12, 6, 12, -6, 12);
  SAME("%.2s|%-6.3s|%*.*s", "abcdef", "abcdef", 5, 1, "xyz");
  // The length modifiers narrow the value first: 70000 prints as 4464 (70000 - 65536), 0x1FF as ff
  // and 200 as -56.
  SAME("%hd|%hu|%hhx|%hhd", 70000, 70000u, 0x1FF, 200);
  SAME("%c%c|%3c|%-3c|", 'a', 'b', 'c', 'd');
  SAME("100%%|%5%|%s", "x");
}

// Unlike ours(), leaves the returned count unchecked, because a cut text is shorter than its
// count.
int into(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = formatText(buffer, capacity, format, args);
  va_end(args);
  return n;
}

TEST(DosFormat, CutsToTheBufferAndCountsEverything) {
  // Six bytes hold five characters and the NUL, so "abcdefgh" is cut to "abcde" while the count
  // stays 8.
  char small[6] = "XXXXX";
  EXPECT_EQ(into(small, sizeof small, "%s", "abcdefgh"), 8);
  EXPECT_STREQ(small, "abcde");
  EXPECT_EQ(into(small, sizeof small, "%d", 12), 2);
  EXPECT_STREQ(small, "12");
  char one[1] = {'Z'};
  EXPECT_EQ(into(one, sizeof one, "%s", "abc"), 3);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(into(nullptr, 0, "%d", 123), 3);
}

}  // namespace

// JSON strings: UTF-8 kept, everything JSON forbids raw escaped, any byte
// that is not UTF-8 as its Latin-1 reading; a small buffer cuts at a whole
// piece and still closes the string.
TEST(JsonString, EscapesWhatJsonForbidsAndKeepsUtf8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"CRW-4816A", "\"CRW-4816A\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t\x01\x1b\x7f", "\"\\n\\r\\t\\u0001\\u001b\\u007f\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"Gr\xc3\xb6\xc3\x9f"
       "e \xe7\x8e\x8b \xf0\x9f\x92\xbe",
       "\"Gr\xc3\xb6\xc3\x9f"
       "e \xe7\x8e\x8b \xf0\x9f\x92\xbe\""},
      {"\xe9t\xe9", "\"\\u00e9t\\u00e9\""},                                 // Latin-1
      {"\xc3", "\"\\u00c3\""},                                              // cut sequence
      {"\xc0\xaf\xed\xa0\x80", "\"\\u00c0\\u00af\\u00ed\\u00a0\\u0080\""},  // overlong, surrogate
  };
  for (const Case& c : cases) {
    char out[128];
    int n = jsonString(out, sizeof out, c.in.data(), static_cast<int>(c.in.size()));
    EXPECT_EQ(std::string(out), c.out) << c.in;
    EXPECT_EQ(n, static_cast<int>(c.out.size()));
  }
  char small[10];
  int n = jsonString(small, sizeof small,
                     "ab\x01"
                     "cd",
                     5);
  EXPECT_STREQ(small, "\"ab\"");  // \u0001 does not fit whole
  EXPECT_EQ(n, 4);
}
