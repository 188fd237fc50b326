// A mapped address space over small synthetic ROM images, and the page-table
// accesses a CPU would make through it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bus/bus.h"
#include "bus/tests/fake_devices.h"
#include "common/cpu_state.h"

constexpr uint64_t FIVE_MB = 0x500000;
constexpr uint64_t ONE_MB = 0x100000;

// Every byte differs from its neighbours and from the same offset of other
// pages, so a wrongly chosen page or swapped byte shows up.
inline std::vector<uint8_t> patterned_image(uint64_t size, uint8_t seed) {
    std::vector<uint8_t> image(size);
    for (uint64_t i = 0; i < size; i++) image[i] = static_cast<uint8_t>(i * 7 + (i >> 16) * 13 + seed);
    return image;
}

class bus_fixture : public ::testing::Test {
protected:
    std::vector<uint8_t> program;
    std::vector<uint8_t> system = patterned_image(0x20000, 0x55);

    void SetUp() override { map_program(FIVE_MB); }

    void map_program(uint64_t size, uint32_t backup_ram_enabled = 1) {
        access_logging = 0;
        cycle_count = 0;
        std::memset(work_ram, 0, sizeof work_ram);
        std::memset(backup_ram, 0, sizeof backup_ram);
        reset_fake_devices();
        program = patterned_image(size, 0x21);
        memory_map_config config{program.data(), size, system.data(), backup_ram_enabled};
        bus_init_memory_map(&config);
    }

    const uint8_t* rom(uint64_t offset) const { return program.data() + offset; }
    const uint8_t* sys(uint64_t offset) const { return system.data() + offset; }
    static uint16_t word_at(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }
};

// Accesses as the CPU side makes them: page hit, else slow path.
inline uint8_t cpu_read8(uint32_t address) {
    address &= 0xFFFFFF;
    const uint8_t* page = read_pages[address >> 16];
    return page ? page[address & 0xFFFF] : bus_read8_slow(address);
}

inline uint16_t cpu_read16(uint32_t address) {
    address &= 0xFFFFFE;
    const uint8_t* page = read_pages[address >> 16];
    if (!page) return bus_read16_slow(address);
    return static_cast<uint16_t>(page[address & 0xFFFF] << 8 | page[(address & 0xFFFF) + 1]);
}

inline void cpu_write8(uint32_t address, uint8_t value) {
    address &= 0xFFFFFF;
    uint8_t* page = write_pages[address >> 16];
    if (page) {
        page[address & 0xFFFF] = value;
    } else {
        bus_write8_slow(address, value);
    }
}

inline void cpu_write16(uint32_t address, uint16_t value) {
    address &= 0xFFFFFE;
    uint8_t* page = write_pages[address >> 16];
    if (page) {
        page[address & 0xFFFF] = static_cast<uint8_t>(value >> 8);
        page[(address & 0xFFFF) + 1] = static_cast<uint8_t>(value);
    } else {
        bus_write16_slow(address, value);
    }
}
