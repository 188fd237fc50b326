// I/O ports and system latches at $300000-$3FFFFF (outside the video window).
#pragma once

#include <cstdint>

#include "common/machine_types.h"

uint8_t io_read8(uint32_t address);
void io_write8(uint32_t address, uint8_t value);
