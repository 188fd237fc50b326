// I/O ports and system latches at $300000-$3FFFFF (outside the video window).
//
// Every byte access is decoded on address & 0xFE0000 (one of eight 128 KB
// windows) and on the low bit; only the few further bits a port needs are
// looked at, so each port repeats throughout its window. Addresses without a
// port read 0xFF and ignore writes.
#pragma once

#include <cstdint>

#include "common/machine_types.h"

// The controls latched for the current video frame; all zero after io_reset.
extern input_state io_inputs;

// Read as bit 7 of the start and select byte; the frame loop passes 1.
extern int32_t io_system_type;

// Once at start-up (not at machine resets): sets the system type, clears the
// inputs and resets the calendar chip.
void io_reset(int32_t system_type);

// Once per video frame, before its first line, so inputs hold for the frame.
void io_set_inputs(const input_state* inputs);

uint8_t io_read8(uint32_t address);
void io_write8(uint32_t address, uint8_t value);
