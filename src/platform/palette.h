// The sixteen attribute palette registers of a VGA text mode at power-on
// (int 10h fn 10h/00h values): what the screen shows before the program
// loads its own palette and after it puts this one back.
#pragma once
#include <cstdint>

constexpr uint8_t powerOnPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                        0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
