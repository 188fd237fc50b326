/*
 * Serves the bus's slow path from one 16 MB array, the same bytes the page tables point at, so an
 * access gives the same result whether its page is mapped or not. Each slow access is also counted
 * and logged.
 */
#include "flat_bus.h"

#include "bus/bus.h"

uint8_t flat_memory[0x1000000];
uint64_t flat_slow_path_calls = 0;
std::vector<slow_access> flat_slow_log;

uint8_t* read_pages[256];
uint8_t* write_pages[256];

void flat_bus_map() {
    for (uint32_t page = 0; page < 256; ++page) read_pages[page] = write_pages[page] = flat_memory + page * BUS_PAGE_SIZE;
}

uint8_t bus_read8_slow(uint32_t address) {
    ++flat_slow_path_calls;
    flat_slow_log.push_back({'r', 8, address, flat_memory[address & 0xFFFFFF]});
    return flat_memory[address & 0xFFFFFF];
}

uint16_t bus_read16_slow(uint32_t address) {
    ++flat_slow_path_calls;
    const uint32_t a = address & 0xFFFFFE;
    const uint16_t value = static_cast<uint16_t>(flat_memory[a] << 8 | flat_memory[a + 1]);
    // The log keeps the address as the caller passed it, not the evened one, so tests can check
    // the caller's own masking.
    flat_slow_log.push_back({'r', 16, address, value});
    return value;
}

void bus_write8_slow(uint32_t address, uint8_t value) {
    ++flat_slow_path_calls;
    flat_slow_log.push_back({'w', 8, address, value});
    flat_memory[address & 0xFFFFFF] = value;
}

void bus_write16_slow(uint32_t address, uint16_t value) {
    ++flat_slow_path_calls;
    flat_slow_log.push_back({'w', 16, address, value});
    const uint32_t a = address & 0xFFFFFE;
    flat_memory[a] = static_cast<uint8_t>(value >> 8);
    flat_memory[a + 1] = static_cast<uint8_t>(value);
}
