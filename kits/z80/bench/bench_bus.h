// A flat 64 KB machine for the benchmark, kept in its own translation unit
// so that the core pays for real, out-of-line callbacks as on the board.
#pragma once
#include <cstdint>

#include "z80/z80core.h"

extern uint8_t bench_memory[0x10000];

uint8_t bench_read(void* context, uint16_t address);
void bench_write(void* context, uint16_t address, uint8_t value);
uint8_t bench_in(z80core_state* state, uint8_t port);
void bench_out(z80core_state* state, uint8_t port, uint8_t value);
