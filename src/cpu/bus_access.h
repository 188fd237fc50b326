// 68000 memory access through the page tables, falling back to the bus slow
// paths. Shared by the CPU services, the interrupt entry and the
// interpreter's memory callbacks; every use is on a hot path, so inline.
#pragma once

#include <cstdint>

#include "bus/bus.h"

inline uint32_t cpu_bus_read8(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    if (const uint8_t* page = read_pages[a >> 16]) return page[a & 0xFFFF];
    return bus_read8_slow(a);
}

inline uint32_t cpu_bus_read16(uint32_t address) {
    const uint32_t a = address & 0xFFFFFE;
    if (const uint8_t* page = read_pages[a >> 16]) {
        const uint32_t o = a & 0xFFFF;
        return static_cast<uint32_t>(page[o] << 8 | page[o + 1]);
    }
    return bus_read16_slow(a);
}

inline void cpu_bus_write8(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFFFF;
    if (uint8_t* page = write_pages[a >> 16]) {
        page[a & 0xFFFF] = static_cast<uint8_t>(value);
        return;
    }
    bus_write8_slow(a, static_cast<uint8_t>(value));
}

inline void cpu_bus_write16(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFFFE;
    if (uint8_t* page = write_pages[a >> 16]) {
        const uint32_t o = a & 0xFFFF;
        page[o] = static_cast<uint8_t>(value >> 8);
        page[o + 1] = static_cast<uint8_t>(value);
        return;
    }
    bus_write16_slow(a, static_cast<uint16_t>(value));
}

// Longs are two word accesses, the high word at the lower address first.
inline uint32_t cpu_bus_read32(uint32_t address) {
    const uint32_t high = cpu_bus_read16(address);
    return high << 16 | cpu_bus_read16(address + 2);
}

inline void cpu_bus_write32(uint32_t address, uint32_t value) {
    cpu_bus_write16(address, value >> 16);
    cpu_bus_write16(address + 2, value & 0xFFFF);
}
