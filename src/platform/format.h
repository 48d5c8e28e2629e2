// Formatted output (the conversions of format.cpp).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Each character of the result goes to output; returns their number.
typedef void (*FormatOutput)(char c, void* context);
int formatTo(FormatOutput output, void* context, const char* format, va_list args);
// As vsnprintf: returns the length of the whole result and stores at most
// capacity - 1 characters and a NUL.
int formatText(char* to, size_t capacity, const char* format, va_list args);
