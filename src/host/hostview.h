// Host pointers into the emulated first megabyte of the host build, for its
// back ends, tests and tools. Program code uses the far-memory functions of
// pc.h instead, which the DOS build provides too.
#pragma once
#include <cstdint>

#include "platform/pc.h"

// Host address of a far address; nullptr past the first megabyte.
void* farToHost(FarPtr address);
// Far address of a host pointer into the emulated megabyte (0 when outside).
FarPtr hostToFar(const void* host);
// Screen memory (videoMemory) as host memory: screenWidth * screenHeight cells.
uint8_t* hostVideoMemory();
// The same as bytes, for buffers the program holds as far addresses.
inline uint8_t* farBytes(FarPtr address) { return static_cast<uint8_t*>(farToHost(address)); }
