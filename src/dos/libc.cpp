// The C library functions of the DOS build. The compiler calls
// memcpy, memmove and memset on its own too (structure copies, zeroing).
// Built with -fno-tree-loop-distribute-patterns, so that no loop here turns
// into a call of itself.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/format.h"

extern "C" {

void* memcpy(void* to, const void* from, size_t bytes) {
  void* d = to;
  asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(bytes) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t bytes) {
  if (to <= from || static_cast<const char*>(from) + bytes <= to) return memcpy(to, from, bytes);
  // Overlap with the destination above: copy from the last byte down.
  char* d = static_cast<char*>(to) + bytes - 1;
  const char* s = static_cast<const char*>(from) + bytes - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(bytes) : : "memory");
  return to;
}

void* memset(void* to, int value, size_t bytes) {
  void* d = to;
  asm volatile("rep stosb" : "+D"(d), "+c"(bytes) : "a"(value) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t bytes) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < bytes; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

size_t strnlen(const char* text, size_t most) {
  size_t n = 0;
  while (n < most && text[n]) ++n;
  return n;
}

int strcmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

char* strcpy(char* to, const char* from) {
  char* d = to;
  while ((*d++ = *from++) != 0) {
  }
  return to;
}

char* strncpy(char* to, const char* from, size_t bytes) {
  size_t i = 0;
  for (; i < bytes && from[i]; ++i) to[i] = from[i];
  for (; i < bytes; ++i) to[i] = 0;
  return to;
}

char* strchr(const char* text, int c) {
  for (;; ++text) {
    if (*text == static_cast<char>(c)) return const_cast<char*>(text);
    if (!*text) return nullptr;
  }
}

int abs(int value) { return value < 0 ? -value : value; }

}  // extern "C"

extern "C" int vsnprintf(char* to, size_t capacity, const char* format, va_list args) {
  return formatText(to, capacity, format, args);
}

extern "C" int snprintf(char* to, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = formatText(to, capacity, format, args);
  va_end(args);
  return n;
}
