// Palette RAM (two banks) with colour conversion at write time.
#pragma once

#include <cstdint>

constexpr int PALETTE_BANKS = 2;
constexpr int PALETTE_ENTRIES = 4096;  // palette number * 16 + colour number
constexpr int BACKDROP_ENTRY = 4095;

// The words as the 68000 wrote them, and each one converted to the pixel form
// of the framebuffer, so that drawing never converts anything.
extern uint16_t palette_ram[PALETTE_BANKS][PALETTE_ENTRIES];
extern uint32_t palette_argb[PALETTE_BANKS][PALETTE_ENTRIES];
extern uint32_t palette_bank;  // 0 or 1: the bank the 68000 and the renderer use

// 0xFF000000 | R << 16 | G << 8 | B of a colour word.
uint32_t palette_convert(uint16_t value);

uint16_t palette_read(uint32_t address);
void palette_write(uint32_t address, uint16_t value);
void palette_set_bank(int value);
