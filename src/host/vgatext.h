// The PC's text screen as another system shows it: code page 437 glyphs as
// Unicode (or, for a terminal without UTF-8, its nearest ASCII and the
// terminal's line-drawing set), and palette register values as colours. The
// terminal and the Windows console back ends both draw screen memory with
// these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Unicode code point of the glyph a VGA shows for byte b (0 shows as a blank).
uint32_t cp437ToUnicode(uint8_t b);
// UTF-8 bytes of that glyph, 1 to 3 of them, not NUL-terminated; returns the count.
int cp437ToUtf8(uint8_t b, char out[4]);
// The byte whose glyph is code point cp, or -1 when code page 437 has none.
int unicodeToCp437(uint32_t cp);

// Names and texts between the program, whose screen shows code page 437,
// and a system whose names are Unicode (Windows): the program sees a name in
// code page 437 when every character of it has a glyph there, else in UTF-8
// as the system gave it; any text it gives back is UTF-8 when it is valid
// UTF-8 and code page 437 otherwise (no file name mixes box drawing into
// one of those few byte pairs).
std::string cp437WhereItCan(const std::string& utf8);
bool isUtf8(const std::string& text);
std::string utf8OfProgramText(const std::string& text);

struct Rgb {
  uint8_t r, g, b;
};
// A palette register value (6-bit EGA/VGA): bits 0-2 blue, green, red at
// two-thirds; bits 3-5 at one-third.
Rgb egaToRgb(uint8_t value);

// The nearest ASCII character to byte b's glyph (b itself for printable ASCII).
char cp437ToAscii(uint8_t b);
// The VT100 line-drawing character of a box-drawing glyph ('q' for a
// horizontal line; double lines as single ones); 0 for any other byte.
char cp437ToLineDrawing(uint8_t b);
// True when the locale that sets the character set (LC_ALL, else LC_CTYPE,
// else LANG; null or empty ones skipped) names UTF-8.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// Writes glyphs as UTF-8; or, without UTF-8, box drawing through the
// terminal's line-drawing set (terminfo's acsc, smacs and rmacs) and every
// other glyph as its nearest ASCII character, so that no byte above 0x7F is
// sent. Without those strings, box drawing is ASCII too.
class GlyphWriter {
 public:
  GlyphWriter() = default;  // UTF-8
  GlyphWriter(bool utf8, const std::string& acsc, const std::string& enter, const std::string& leave);
  bool utf8() const { return utf8_; }
  // Appends b's glyph, switching the character set as it needs.
  void append(uint8_t b, std::string& out);
  // Back to the normal character set, if the last glyph left it.
  void finish(std::string& out);
  bool operator==(const GlyphWriter&) const = default;

 private:
  bool utf8_ = true;
  std::string enter_, leave_;
  std::string map_ = std::string(128, '\0');  // VT100 name to the terminal's byte
  bool inLineDrawing_ = false;
};
