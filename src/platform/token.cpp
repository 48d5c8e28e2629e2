// Whitespace-separated tokens (HEX images), for both builds.
#include "platform/token.h"

namespace {
bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

int32_t readToken(const ByteSource* source, char* buffer, int32_t capacity, bool* afterLineEnd) {
  if (buffer && capacity > 0) buffer[0] = 0;
  if (!source) return -1;
  int c;
  bool lineEnd = false;
  do {
    c = source->next(source->context);
    // CR alone ends a line too (old Macintosh text), as LF and CR LF do.
    if (c == '\n' || c == '\r') lineEnd = true;
  } while (c >= 0 && isSpace(c));
  if (afterLineEnd) *afterLineEnd = lineEnd;
  if (c < 0) return -1;
  int32_t length = 0;
  while (c >= 0 && !isSpace(c)) {
    if (buffer && length < capacity - 1) buffer[length] = static_cast<char>(c);
    if (length < INT32_MAX) ++length;
    c = source->next(source->context);
  }
  // The separator stays in the file.
  if (c >= 0) source->putBack(source->context);
  if (buffer && capacity > 0) buffer[length < capacity - 1 ? length : capacity - 1] = 0;
  return length;
}
