// Palette RAM (two banks) with colour conversion at write time.
#pragma once

#include <cstdint>

uint16_t palette_read(uint32_t address);
void palette_write(uint32_t address, uint16_t value);
void palette_set_bank(int value);
