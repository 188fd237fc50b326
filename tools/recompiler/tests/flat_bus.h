// A 16 MB flat 68000 memory behind every page-table slot, for running
// routines without the board's memory map.
#pragma once

#include <cstdint>
#include <vector>

extern uint8_t flat_memory[0x1000000];
extern uint64_t flat_slow_path_calls;  // stays 0 while every page is mapped

// The slow-path accesses in order, for tests that unmap pages.
struct slow_access {
    char kind;  // 'r' read, 'w' write
    unsigned bits;
    uint32_t address;
    uint32_t value;
    bool operator==(const slow_access&) const = default;
};
extern std::vector<slow_access> flat_slow_log;

// Points every read and write page at flat_memory.
void flat_bus_map();
