#include "host/vgatext.h"

#include <string>

namespace {

// Bytes below 0x20 and 0x7F show their VGA glyphs, not control pictures.
const uint16_t glyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A,
    0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190,
    0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
    0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564,
    0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint8_t channel(uint8_t value, int strongBit, int weakBit) {
  return static_cast<uint8_t>(((value >> strongBit) & 1 ? 0xAA : 0) + ((value >> weakBit) & 1 ? 0x55 : 0));
}

// Nearest ASCII of bytes 0x00-0x1F (faces, suits, arrows, ...) and
// 0x7F-0xFF (accented letters, box drawing, shades and blocks, Greek, signs).
const char lowAscii[33] = " oo*****#o#oodd*><|!PS-|^v><L-^v";
const char highAscii[130] =
    "^"                  // 7F house
    "CueaaaaceeeiiiAA"   // 80 accented letters
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--//!<>"   // A0
    ".:#|++++++|+++++"   // B0 shades, box drawing
    "++++-++++++++=++"   // C0
    "+++++++++++#####"   // D0 blocks
    "aBGpSsutFTOd8fen"   // E0 Greek
    "=+><()/~o..vn2# ";  // F0 signs

// Box drawing by VT100 line-drawing name, 0xB3 to 0xDA.
const char lineDrawing[0xDB - 0xB3 + 1] =
    "xuuuk"   // B3 │ ┤ ╡ ╢ ╖
    "kuxkj"   // B8 ╕ ╣ ║ ╗ ╝
    "jjk"     // BD ╜ ╛ ┐
    "mvwtqn"  // C0 └ ┴ ┬ ├ ─ ┼
    "ttml"    // C6 ╞ ╟ ╚ ╔
    "vwtqn"   // CA ╩ ╦ ╠ ═ ╬
    "vvww"    // CF ╧ ╨ ╤ ╥
    "mmll"    // D3 ╙ ╘ ╒ ╓
    "nnjl";   // D7 ╫ ╪ ┘ ┌

bool namesUtf8(const char* name) {
  std::string upper;
  for (const char* c = name; *c; ++c)
    if (*c != '-') upper += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
  return upper.find("UTF8") != std::string::npos;
}

}  // namespace

Rgb egaToRgb(uint8_t value) { return Rgb{channel(value, 2, 5), channel(value, 1, 4), channel(value, 0, 3)}; }

char cp437ToAscii(uint8_t b) {
  if (b < 0x20) return lowAscii[b];
  if (b < 0x7F) return static_cast<char>(b);
  return highAscii[b - 0x7F];
}

char cp437ToLineDrawing(uint8_t b) { return b >= 0xB3 && b <= 0xDA ? lineDrawing[b - 0xB3] : 0; }

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* name : {lcAll, lcCtype, lang})
    if (name && *name) return namesUtf8(name);
  return false;
}

GlyphWriter::GlyphWriter(bool utf8, const std::string& acsc, const std::string& enter, const std::string& leave)
    : utf8_(utf8) {
  if (utf8 || enter.empty() || leave.empty()) return;
  enter_ = enter;
  leave_ = leave;
  // acsc pairs a VT100 name with the byte this terminal draws it with.
  for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
    auto name = static_cast<unsigned char>(acsc[i]);
    auto byte = static_cast<unsigned char>(acsc[i + 1]);
    if (name < 0x80 && byte >= 0x20 && byte < 0x7F) map_[name] = static_cast<char>(byte);
  }
}

void GlyphWriter::append(uint8_t b, std::string& out) {
  if (utf8_) {
    char buf[4];
    out.append(buf, static_cast<size_t>(cp437ToUtf8(b, buf)));
    return;
  }
  char name = cp437ToLineDrawing(b);
  char drawn = name ? map_[static_cast<unsigned char>(name)] : 0;
  if (drawn) {
    if (!inLineDrawing_) out += enter_;
    inLineDrawing_ = true;
    out += drawn;
    return;
  }
  finish(out);
  out += cp437ToAscii(b);
}

void GlyphWriter::finish(std::string& out) {
  if (inLineDrawing_) out += leave_;
  inLineDrawing_ = false;
}

uint32_t cp437ToUnicode(uint8_t b) { return glyphs[b]; }

int cp437ToUtf8(uint8_t b, char out[4]) {
  uint32_t cp = glyphs[b];
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

int unicodeToCp437(uint32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  for (int b = 1; b < 256; ++b)
    if (glyphs[b] == cp) return b;
  return -1;
}

namespace {

// The code point at text[at] and its length in bytes; 0 when not UTF-8.
size_t decodeUtf8(const std::string& text, size_t at, uint32_t& cp) {
  uint8_t lead = static_cast<uint8_t>(text[at]);
  size_t n = lead < 0x80                   ? 1
             : lead >= 0xC2 && lead < 0xE0 ? 2
             : lead >= 0xE0 && lead < 0xF0 ? 3
             : lead >= 0xF0 && lead < 0xF5 ? 4
                                           : 0;
  if (n == 0 || at + n > text.size()) return 0;
  cp = n == 1 ? lead : lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    uint8_t next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (next & 0x3F);
  }
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
  return n;
}

}  // namespace

bool isUtf8(const std::string& text) {
  uint32_t cp;
  for (size_t at = 0; at < text.size();) {
    size_t n = decodeUtf8(text, at, cp);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string cp437WhereItCan(const std::string& utf8) {
  std::string out;
  uint32_t cp;
  for (size_t at = 0; at < utf8.size();) {
    size_t n = decodeUtf8(utf8, at, cp);
    int b = n ? (cp < 0x80 ? static_cast<int>(cp) : unicodeToCp437(cp)) : -1;
    if (b < 0) return utf8;
    out += static_cast<char>(b);
    at += n;
  }
  return out;
}

std::string utf8OfProgramText(const std::string& text) {
  if (isUtf8(text)) return text;
  std::string out;
  char glyph[4];
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x80) out += c;
    else out.append(glyph, static_cast<size_t>(cp437ToUtf8(b, glyph)));
  }
  return out;
}
