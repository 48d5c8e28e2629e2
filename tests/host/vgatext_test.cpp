// Glyphs for a terminal without UTF-8, and the locale that decides.
#include <gtest/gtest.h>

#include <string>

#include "host/vgatext.h"

namespace {

TEST(Glyphs, LocaleNamesUtf8) {
  const struct {
    const char *all, *ctype, *lang;
    bool utf8;
    // clang-format off
  } cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},         {nullptr, nullptr, "en_GB.utf8", true},
      {nullptr, nullptr, "de_DE.UTF8@euro", true}, {nullptr, nullptr, "C", false},
      {nullptr, nullptr, nullptr, false},           {"", "", "", false},
      {"C", nullptr, "C.UTF-8", false},             {nullptr, "en_US.ISO-8859-1", "C.UTF-8", false},
      {"", "C.UTF-8", "C", true},                   {"POSIX", "C.UTF-8", "C.UTF-8", false},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(localeIsUtf8(c.all, c.ctype, c.lang), c.utf8)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(Glyphs, EveryByteHasAPrintableAsciiStandIn) {
  for (int b = 0; b < 256; ++b) {
    char c = cp437ToAscii(static_cast<uint8_t>(b));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(c, b);
    }
  }
  const struct {
    uint8_t b;
    char ascii;
  } nearest[] = {{0x82, 'e'}, {0x80, 'C'}, {0x9A, 'U'}, {0xA4, 'n'}, {0xB0, '.'}, {0xB1, ':'},
                 {0xB2, '#'}, {0xDB, '#'}, {0x18, '^'}, {0x19, 'v'}, {0x1A, '>'}, {0x1B, '<'},
                 {0xC4, '-'}, {0xBA, '|'}, {0xC9, '+'}, {0xCD, '='}, {0xF8, 'o'}, {0xFF, ' '}};
  for (const auto& n : nearest) EXPECT_EQ(cp437ToAscii(n.b), n.ascii) << int(n.b);
}

TEST(Glyphs, BoxDrawingByLineDrawingName) {
  // Single and double lines alike; other bytes have none.
  const char* rows[] = {"\xDA\xC4\xC2\xBF",
                        "\xC9\xCD\xCB\xBB",
                        "\xC3\xC5\xB4\xB3",
                        "\xCC\xCE\xB9\xBA",
                        "\xC0\xC1\xD9",
                        "\xC8\xCA\xBC",
                        "\xD5\xD1\xB8\xD4\xCF\xBE\xC6\xD8\xB5"};
  const char* names[] = {"lqwk", "lqwk", "tnux", "tnux", "mvj", "mvj", "lwkmvjtnu"};
  for (int r = 0; r < 7; ++r) {
    std::string got;
    for (const char* c = rows[r]; *c; ++c) got += cp437ToLineDrawing(static_cast<uint8_t>(*c));
    EXPECT_EQ(got, names[r]) << r;
  }
  for (uint8_t b : {uint8_t('q'), uint8_t(0xB1), uint8_t(0xDB), uint8_t(0x1A)})
    EXPECT_EQ(cp437ToLineDrawing(b), 0) << int(b);
}

TEST(Glyphs, WriterSwitchesSetsOnlyWhenNeeded) {
  const std::string acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  std::string out;
  GlyphWriter vt220(false, acsc, "\x1b(0", "\x1b(B");
  for (uint8_t b : {uint8_t(0xC9), uint8_t(0xCD), uint8_t(0xBB), uint8_t('A'), uint8_t(0x82), uint8_t(0xB3)})
    vt220.append(b, out);
  vt220.finish(out);
  vt220.finish(out);
  EXPECT_EQ(out, "\x1b(0lqk\x1b(BAe\x1b(0x\x1b(B");

  // A terminal whose acsc maps names to other bytes, and one with no set at all.
  out.clear();
  GlyphWriter remapped(false, "qQxX", "<", ">");
  for (uint8_t b : {uint8_t(0xC4), uint8_t(0xB3), uint8_t(0xDA)}) remapped.append(b, out);
  remapped.finish(out);
  EXPECT_EQ(out, "<QX>+");
  out.clear();
  GlyphWriter none(false, acsc, "", "");
  for (uint8_t b : {uint8_t(0xC9), uint8_t(0xCD), uint8_t(0xBA)}) none.append(b, out);
  none.finish(out);
  EXPECT_EQ(out, "+=|");

  out.clear();
  GlyphWriter utf8;
  utf8.append(0xC9, out);
  utf8.finish(out);
  EXPECT_EQ(out, "\xE2\x95\x94");
}

// Windows names: code page 437 for the program where every character has a
// glyph there, else UTF-8 as given; back to UTF-8 either way.
TEST(NameForms, TheProgramsFormAndBack) {
  struct Case {
    std::string utf8, program;
    // clang-format off
  } cases[] = {
      {"CRW4816A.BIN", "CRW4816A.BIN"},
      {"Gr\xC3\xB6\xC3\x9F" "e.BIN", "Gr\x94\xE1" "e.BIN"},                  // Größe
      {"caf\xC3\xA9 \xC3\x85.bin", "caf\x82 \x8F.bin"},                      // café Å
      {"\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.BIN", "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.BIN"},  // Файл: none in 437
      {"\xE7\x8E\x8B.BIN", "\xE7\x8E\x8B.BIN"},                              // 王
      {"\xC3\xB6\xD0\xA4.BIN", "\xC3\xB6\xD0\xA4.BIN"},                      // öФ: one without a glyph
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(cp437WhereItCan(c.utf8), c.program);
    EXPECT_EQ(utf8OfProgramText(c.program), c.utf8);
  }
  // Not UTF-8 at all: taken as code page 437 (a name typed on the screen).
  EXPECT_FALSE(isUtf8("\x94"));
  EXPECT_FALSE(isUtf8("\xC0\x80"));      // an overlong NUL
  EXPECT_FALSE(isUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_EQ(utf8OfProgramText("\xC4\xC4 \xB3"), "\xE2\x94\x80\xE2\x94\x80 \xE2\x94\x82");
}

}  // namespace
