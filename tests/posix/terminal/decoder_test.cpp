// Terminal input bytes to BIOS keystrokes and mouse events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/terminal/decoder.h"

namespace {

// Feeds terminal bytes to an InputDecoder and checks the BIOS keystrokes and mouse events that
// come out. The helper here feeds a string and then drains the decoder until it has no further
// event, while timedOut tells it whether to stop waiting for the rest of a sequence. Unfinished
// bytes stay in the decoder between calls, so tests of split input reuse one decoder and table
// tests take a fresh one for each case.
std::vector<InputEvent> decode(InputDecoder& decoder, const std::string& bytes, bool timedOut) {
  decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<InputEvent> events;
  InputEvent e;
  while (decoder.next(e, timedOut)) events.push_back(e);
  return events;
}

// Times out by default, so that a lone Esc in the table resolves to a key instead of staying
// pending.
std::vector<uint16_t> keys(const std::string& bytes, bool timedOut = true) {
  InputDecoder decoder;
  std::vector<uint16_t> out;
  for (const InputEvent& e : decode(decoder, bytes, timedOut)) {
    EXPECT_EQ(e.kind, InputEvent::Keystroke);
    out.push_back(e.keystroke);
  }
  return out;
}

struct KeyCase {
  const char* name;
  // A std::string rather than a char pointer, because the Ctrl+Space case contains a NUL and needs
  // an explicit length.
  std::string bytes;
  // The high byte is the scan code and the low byte the character: 0x1E61 is scan code 0x1E with
  // 'a'. Keys without a character have a zero low byte, such as 72 << 8 for Up.
  std::vector<uint16_t> expected;
};

TEST(KeyDecoder, DecodesKeysToBiosKeystrokes) {
  // The Alt+F strings are split after the escape because f and F are hex digits, and "\x1bf" would
  // be read as one longer escape. Cases for dropped input end in an ordinary key, which shows that
  // decoding resumes at the right byte.
  const KeyCase cases[] = {
      {"small a", "a", {0x1E61}},
      {"capital A", "A", {0x1E41}},
      {"space", " ", {0x3920}},
      {"digit", "7", {0x0837}},
      {"two keys in order", "ab", {0x1E61, 0x3062}},
      {"Enter", "\r", {0x1C0D}},
      {"line feed as Enter", "\n", {0x1C0D}},
      {"Tab", "\t", {0x0F09}},
      {"Backspace as DEL", "\x7f", {0x0E08}},
      {"Backspace as BS", "\x08", {0x0E08}},
      {"lone Esc after the delay", "\x1b", {0x011B}},
      {"two Escs", "\x1b\x1b", {0x011B, 0x011B}},
      {"Up CSI", "\x1b[A", {72 << 8}},
      {"Down CSI", "\x1b[B", {80 << 8}},
      {"Right CSI", "\x1b[C", {77 << 8}},
      {"Left CSI", "\x1b[D", {75 << 8}},
      {"Up SS3", "\x1bOA", {72 << 8}},
      {"Ctrl+Right drops the modifier", "\x1b[1;5C", {77 << 8}},
      {"Home CSI H", "\x1b[H", {71 << 8}},
      {"End CSI F", "\x1b[F", {79 << 8}},
      {"Home SS3", "\x1bOH", {71 << 8}},
      {"Home vt220", "\x1b[1~", {71 << 8}},
      {"End vt220", "\x1b[4~", {79 << 8}},
      {"PgUp", "\x1b[5~", {73 << 8}},
      {"PgDn", "\x1b[6~", {81 << 8}},
      {"Delete", "\x1b[3~", {83 << 8}},
      {"Insert", "\x1b[2~", {82 << 8}},
      {"F1 SS3", "\x1bOP", {59 << 8}},
      {"F4 SS3", "\x1bOS", {62 << 8}},
      {"F5", "\x1b[15~", {63 << 8}},
      {"F6", "\x1b[17~", {64 << 8}},
      {"F10", "\x1b[21~", {68 << 8}},
      {"F1 Linux console", "\x1b[[A", {59 << 8}},
      {"Alt+F",
       "\x1b"
       "f",
       {33 << 8}},
      {"Alt+Shift+F",
       "\x1b"
       "F",
       {33 << 8}},
      {"Alt+X", "\x1bx", {45 << 8}},
      {"Alt+O after the delay", "\x1bO", {24 << 8}},
      {"unknown CSI is dropped", "\x1b[?1;2cx", {0x2D78}},
      {"focus report is dropped", "\x1b[Iy", {0x1579}},
      {"Esc then text", "\x1b-", {0x011B, 0x0C2D}},
      {"UTF-8 e acute is code page 437 0x82", "\xc3\xa9", {0x0082}},
      {"UTF-8 without a glyph is dropped", "\xe2\x82\xacz", {0x2C7A}},
      {"Ctrl+Space (NUL) is dropped", std::string("\0q", 2), {0x1071}},
      {"Ctrl+C", "\x03", {0x2E03}},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(keys(c.bytes), c.expected) << c.name;
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  InputDecoder decoder;
  // Without the timeout a single ESC could still begin a sequence, so it is held back.
  EXPECT_TRUE(decode(decoder, "\x1b", false).empty());
  EXPECT_TRUE(decoder.hasPending());
  EXPECT_TRUE(decode(decoder, "[", false).empty());
  EXPECT_TRUE(decode(decoder, "1;", false).empty());
  // Completes ESC [ 1 ; 2 D, which is Left with a modifier that is dropped.
  auto events = decode(decoder, "2D", false);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].keystroke, 75 << 8);
  EXPECT_FALSE(decoder.hasPending());

  // Half a UTF-8 character waits too.
  EXPECT_TRUE(decode(decoder, "\xc3", false).empty());
  events = decode(decoder, "\xbc", false);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].keystroke, 0x0081);  // u umlaut
}

TEST(KeyDecoder, UnfinishedSequenceAfterTheDelayIsDroppedNotTyped) {
  InputDecoder decoder;
  EXPECT_TRUE(decode(decoder, "\x1b[12", false).empty());
  // No new bytes, only the news that the delay has passed. Unlike a lone Esc, the partial sequence
  // produces no keystroke.
  EXPECT_TRUE(decode(decoder, "", true).empty());
  EXPECT_FALSE(decoder.hasPending());
  // If any of the old bytes were left, "1" or "2" would turn up before this key.
  auto events = decode(decoder, "k", true);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].keystroke, 0x256B);
}

TEST(KeyDecoder, TerminfoSequencesWinAndArePrefixAware) {
  InputDecoder decoder;
  // The second argument is a bare scan code; the keystroke carries it in the high byte.
  decoder.addKeySequence("\x1bOw", 79);  // a keypad End some terminals send
  decoder.addKeySequence("\x1b[11;3~", 59);
  auto events = decode(decoder, "\x1bOw", true);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].keystroke, 79 << 8);
  // A prefix of a longer terminfo string is not taken early.
  EXPECT_TRUE(decode(decoder, "\x1b[11;3", false).empty());
  events = decode(decoder, "~", false);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].keystroke, 59 << 8);
}

struct MouseCase {
  const char* name;
  std::string bytes;
  // Cells count from 0, while the reports count from 1.
  int column, row;
  // Bit masks: 1 is left, 2 right and 4 middle. SGR numbers the buttons 0 left, 1 middle, 2 right,
  // so its button 1 becomes mask 4.
  uint16_t pressed, released;
};

TEST(MouseDecoder, ReportsCellsAndButtons) {
  // X10 reports add 32 to each value: in "#+&" they are 3, 11 and 6, a release at column 10, row
  // 5. That form does not say which button was let go, so all three are reported (7). In SGR, 32
  // marks motion and 64 the wheel, and neither sets a button bit.
  const MouseCase cases[] = {
      {"SGR left press at the top-left cell", "\x1b[<0;1;1M", 0, 0, 1, 0},
      {"SGR left release", "\x1b[<0;11;6m", 10, 5, 0, 1},
      {"SGR right press", "\x1b[<2;80;25M", 79, 24, 2, 0},
      {"SGR middle press", "\x1b[<1;3;3M", 2, 2, 4, 0},
      {"SGR motion moves only", "\x1b[<32;5;4M", 4, 3, 0, 0},
      {"SGR wheel moves only", "\x1b[<64;5;4M", 4, 3, 0, 0},
      {"SGR beyond 80x25 as reported", "\x1b[<0;200;100M", 199, 99, 1, 0},
      {"X10 left press", "\x1b[M !!", 0, 0, 1, 0},
      {"X10 release", "\x1b[M#+&", 10, 5, 0, 7},
      {"X10 right press", "\x1b[M\"p9", 79, 24, 2, 0},
  };
  for (const MouseCase& c : cases) {
    InputDecoder decoder;
    // A complete report has to decode without the timeout.
    auto events = decode(decoder, c.bytes, false);
    ASSERT_EQ(events.size(), 1u) << c.name;
    const InputEvent& e = events[0];
    EXPECT_EQ(e.kind, InputEvent::Mouse) << c.name;
    EXPECT_EQ(e.column, c.column) << c.name;
    EXPECT_EQ(e.row, c.row) << c.name;
    EXPECT_EQ(e.pressed, c.pressed) << c.name;
    EXPECT_EQ(e.released, c.released) << c.name;
  }
}

TEST(MouseDecoder, MouseReportBetweenKeysKeepsTheKeys) {
  InputDecoder decoder;
  auto events = decode(decoder, "a\x1b[<0;2;3Mb", false);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].keystroke, 0x1E61);
  EXPECT_EQ(events[1].kind, InputEvent::Mouse);
  EXPECT_EQ(events[2].keystroke, 0x3062);
}

TEST(MouseDecoder, BrokenReportIsDropped) {
  InputDecoder decoder;
  // The x cannot belong to a report; it is swallowed with the broken one rather than typed.
  auto events = decode(decoder, "\x1b[<0;x", false);
  ASSERT_EQ(events.size(), 0u);
  EXPECT_FALSE(decoder.hasPending());
}

}  // namespace
