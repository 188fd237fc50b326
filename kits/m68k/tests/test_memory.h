// A flat 16 MB address space for the kit's tests, with an optional log of
// every callback the kit makes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

enum access_kind : uint8_t { ACCESS_READ, ACCESS_WRITE, ACCESS_FETCH, ACCESS_PCREL, ACCESS_DISASM };

struct test_access {
    access_kind kind;
    uint8_t bits;  // 8, 16 or 32: the callback's size
    uint32_t address;
    uint32_t value;
    bool operator==(const test_access&) const = default;
};

extern uint8_t test_ram[1 << 24];
extern bool test_logging;
extern std::vector<test_access> test_log;
// Called after every logged access (for callbacks that reach back into the kit).
extern std::function<void(const test_access&)> test_on_access;
// Set when a callback receives an address above 24 bits, or an odd word address.
extern bool test_bad_address;

void test_poke16(uint32_t address, uint16_t value);
uint16_t test_peek16(uint32_t address);
