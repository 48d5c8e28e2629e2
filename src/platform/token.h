// The token rule of dosReadToken, for both builds: each reads its files its
// own way and hands the bytes over through a ByteSource.
#pragma once
#include <cstdint>

struct ByteSource {
  int (*next)(void* context);      // next byte, -1 at end of file or on error
  void (*putBack)(void* context);  // the byte next gave last is read again
  void* context;
};

// dosReadToken over source; a null source (no such file) reads as -1 with an
// empty buffer.
int32_t readToken(const ByteSource* source, char* buffer, int32_t capacity, bool* afterLineEnd = nullptr);
