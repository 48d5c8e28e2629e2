// The program's buffers: the image store's extended-memory block and the
// conventional-memory buffers, taken once at start-up and handed to the
// levels that use them (the store, the loader, the file dialog).
#pragma once
#include <cstdint>
#include "platform/pc.h"

// Far-heap block of the whole screen while a DOS command runs.
extern FarPtr screenSaveBuffer;
constexpr uint32_t screenSaveBufferBytes = 8000;

// Takes the 512 KB store block, then the conventional buffers; says so and
// ends the program when either is refused.
void allocateBuffers();
void resetBufferState();
