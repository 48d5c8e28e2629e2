// Formatted output: conPrintf in both builds, snprintf and vsnprintf in the
// DOS build. The conversions d i u x X c s and %%, the flags - 0 + and blank,
// a width and a precision (digits or *), and the length modifiers h, hh and
// l. Plain C++, so that the host tests hold it against the C library.
#include "platform/format.h"

#include "platform/pc.h"

namespace {

// Hands each character on and counts them.
struct Sink {
  FormatOutput output;
  void* context;
  size_t length;

  void put(char c) {
    output(c, context);
    ++length;
  }
  void repeat(char c, int count) {
    for (int i = 0; i < count; ++i) put(c);
  }
};

struct Conversion {
  bool left = false, zero = false, plus = false, blank = false;
  int width = 0;
  int precision = -1;
};

// Digits of value in the base, least significant first; returns their count.
int digitsOf(uint32_t value, unsigned base, bool upper, char* out) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int n = 0;
  do {
    out[n++] = digits[value % base];
    value /= base;
  } while (value);
  return n;
}

void putNumber(Sink& sink, const Conversion& conv, uint32_t magnitude, bool negative, unsigned base, bool upper) {
  char digits[12];
  int count = digitsOf(magnitude, base, upper, digits);
  if (conv.precision == 0 && magnitude == 0) count = 0;
  int zeros = conv.precision > count ? conv.precision - count : 0;
  char sign = negative ? '-' : conv.plus ? '+' : conv.blank ? ' ' : 0;
  int body = count + zeros + (sign ? 1 : 0);
  int pad = conv.width > body ? conv.width - body : 0;
  // The 0 flag pads with zeros after the sign, unless a precision is given.
  bool zeroPad = conv.zero && !conv.left && conv.precision < 0;
  if (!conv.left && !zeroPad) sink.repeat(' ', pad);
  if (sign) sink.put(sign);
  if (zeroPad) sink.repeat('0', pad);
  sink.repeat('0', zeros);
  while (count) sink.put(digits[--count]);
  if (conv.left) sink.repeat(' ', pad);
}

void putText(Sink& sink, const Conversion& conv, const char* text) {
  if (!text) text = "(null)";
  int n = 0;
  while (text[n] && (conv.precision < 0 || n < conv.precision)) ++n;
  int pad = conv.width > n ? conv.width - n : 0;
  if (!conv.left) sink.repeat(' ', pad);
  for (int i = 0; i < n; ++i) sink.put(text[i]);
  if (conv.left) sink.repeat(' ', pad);
}

}  // namespace

int formatTo(FormatOutput output, void* context, const char* format, va_list args) {
  Sink sink{output, context, 0};
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      sink.put(*p);
      continue;
    }
    Conversion conv;
    for (;; ++p) {
      char f = p[1];
      if (f == '-') conv.left = true;
      else if (f == '0') conv.zero = true;
      else if (f == '+') conv.plus = true;
      else if (f == ' ') conv.blank = true;
      else break;
    }
    ++p;
    if (*p == '*') {
      conv.width = va_arg(args, int);
      if (conv.width < 0) {
        conv.left = true;
        conv.width = -conv.width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') conv.width = conv.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      conv.precision = 0;
      if (*p == '*') {
        conv.precision = va_arg(args, int);
        if (conv.precision < 0) conv.precision = -1;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') conv.precision = conv.precision * 10 + (*p++ - '0');
      }
    }
    int shortness = 0;  // 1 for h, 2 for hh
    bool isLong = false;
    while (*p == 'h' || *p == 'l') {
      if (*p == 'h') ++shortness;
      if (*p == 'l') isLong = true;
      ++p;
    }
    switch (*p) {
      case 'd':
      case 'i': {
        int32_t v = isLong ? static_cast<int32_t>(va_arg(args, long)) : va_arg(args, int);
        if (shortness == 1) v = static_cast<int16_t>(v);
        if (shortness >= 2) v = static_cast<int8_t>(v);
        uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        putNumber(sink, conv, magnitude, v < 0, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint32_t v = isLong ? static_cast<uint32_t>(va_arg(args, unsigned long)) : va_arg(args, unsigned);
        if (shortness == 1) v = static_cast<uint16_t>(v);
        if (shortness >= 2) v = static_cast<uint8_t>(v);
        conv.plus = conv.blank = false;
        putNumber(sink, conv, v, false, *p == 'u' ? 10 : 16, *p == 'X');
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        int pad = conv.width > 1 ? conv.width - 1 : 0;
        if (!conv.left) sink.repeat(' ', pad);
        sink.put(c);
        if (conv.left) sink.repeat(' ', pad);
        break;
      }
      case 's':
        putText(sink, conv, va_arg(args, const char*));
        break;
      case '%':
        sink.put('%');
        break;
      case 0:
        --p;  // a lone % at the end
        break;
      default:
        // An unknown conversion is written as it stands.
        sink.put('%');
        sink.put(*p);
        break;
    }
  }
  return static_cast<int>(sink.length);
}

namespace {
struct Buffer {
  char* to;
  size_t capacity;
  size_t length;
};

void intoBuffer(char c, void* context) {
  Buffer& b = *static_cast<Buffer*>(context);
  if (b.length + 1 < b.capacity) b.to[b.length] = c;
  ++b.length;
}
}  // namespace

int formatText(char* to, size_t capacity, const char* format, va_list args) {
  Buffer buffer{to, capacity, 0};
  int n = formatTo(intoBuffer, &buffer, format, args);
  if (capacity) to[buffer.length < capacity ? buffer.length : capacity - 1] = 0;
  return n;
}

namespace {

// The length of the UTF-8 sequence at text (at most left bytes), 0 when it is none.
int utf8Length(const uint8_t* text, int left) {
  uint8_t lead = text[0];
  int n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (n == 0 || n > left) return 0;
  for (int i = 1; i < n; ++i)
    if ((text[i] & 0xC0) != 0x80) return 0;
  // No overlong forms, no surrogates, nothing above U+10FFFF.
  if (lead == 0xE0 && text[1] < 0xA0) return 0;
  if (lead == 0xED && text[1] >= 0xA0) return 0;
  if (lead == 0xF0 && text[1] < 0x90) return 0;
  if (lead == 0xF4 && text[1] >= 0x90) return 0;
  return n;
}

}  // namespace

int jsonString(char* out, int size, const char* text, int length) {
  if (size <= 0) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  int used = 0;
  // Room for the closing quote and the NUL is kept back all along.
  auto fits = [&](int n) { return used + n + 2 <= size; };
  if (!fits(1)) {
    out[0] = '\0';
    return 0;
  }
  out[used++] = '"';
  for (int i = 0; i < length;) {
    uint8_t c = bytes[i];
    char piece[8];
    int n = 0;
    int taken = 1;
    if (c == '"' || c == '\\') {
      piece[n++] = '\\';
      piece[n++] = static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      piece[n++] = static_cast<char>(c);
    } else if (c >= 0x80 && (taken = utf8Length(bytes + i, length - i)) > 0) {
      for (int k = 0; k < taken; ++k) piece[n++] = static_cast<char>(bytes[i + k]);
    } else {
      taken = 1;
      const char* hex = "0123456789abcdef";
      const char* named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
      if (named) {
        piece[n++] = named[0];
        piece[n++] = named[1];
      } else {
        const char head[] = "\\u00";
        for (int k = 0; k < 4; ++k) piece[n++] = head[k];
        piece[n++] = hex[c >> 4];
        piece[n++] = hex[c & 15];
      }
    }
    if (!fits(n)) break;
    for (int k = 0; k < n; ++k) out[used++] = piece[k];
    i += taken;
  }
  out[used++] = '"';
  out[used] = '\0';
  return used;
}
