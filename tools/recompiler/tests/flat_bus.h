// A 16 MB flat 68000 memory behind every page-table slot, for running
// routines without the board's memory map.
#pragma once

#include <cstdint>

extern uint8_t flat_memory[0x1000000];
extern uint64_t flat_slow_path_calls;  // stays 0 while every page is mapped

// Points every read and write page at flat_memory.
void flat_bus_map();
