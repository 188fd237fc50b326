/*
 * Backs the core's memory callbacks with one shared array; ports keep no state.
 */
#include "bench_bus.h"

// Sized so every uint16_t address is in range.
uint8_t bench_memory[0x10000];

uint8_t bench_read(void*, uint16_t address) { return bench_memory[address]; }
void bench_write(void*, uint16_t address, uint8_t value) { bench_memory[address] = value; }
uint8_t bench_in(z80core_state*, uint8_t port) { return port; }
void bench_out(z80core_state*, uint8_t, uint8_t) {}
