// A small machine for the CPU tests: the real memory map over ROM images
// that the test fills, with recording stand-ins for the devices behind the
// slow paths.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/machine_types.h"

struct device_access {
    char device;  // 'v' video, 'p' palette, 'i' I/O
    bool write;
    uint32_t address;
    uint32_t value;
    int64_t cycle;  // cycle_count when the access arrived
};

extern std::vector<device_access> device_log;
// Called for every video-register write after it is logged.
extern std::function<void(uint32_t address, uint16_t value)> on_video_write;

// A word write to this video register clears the pending levels whose bits
// it sets and re-asserts what is left in the kit: the tests' stand-in for
// the interrupt acknowledge.
constexpr uint32_t TEST_ACK_REGISTER = 0x3C000C;

constexpr uint32_t TEST_STACK = 0x10F000;

// Program ROM and system ROM images, in 68000 byte order, zero-filled by
// test_machine_reset. Fill them before test_machine_start.
extern std::vector<uint8_t> program_rom;
extern std::vector<uint8_t> system_rom;

// Zeroes the ROM images (program ROM of `program_rom_size` bytes), work RAM,
// the register file, pending levels and the device log.
void test_machine_reset(uint64_t program_rom_size = 0x100000);
// Builds the memory map over the images, resets it, and maps the program
// ROM's own vectors into page 0.
void test_machine_start();

void rom_write16(std::vector<uint8_t>& rom, uint32_t offset, uint16_t value);
void rom_write32(std::vector<uint8_t>& rom, uint32_t offset, uint32_t value);
// Copies an assembled program (built into CPU_PROGRAM_DIR) into the program ROM at offset 0.
void load_program(const std::string& name);
std::vector<uint8_t> read_program(const std::string& name);

// Runs `body` over a copy of read page 0 and returns cycle_count at the first
// read of that page, or -1 when there is none. Page 0 never reaches a device,
// so this is the only view of when a vector is read. The copy starts without
// access and the first read's fault opens it.
int64_t cycle_count_at_first_page0_read(const std::function<void()>& body);

// Reads 68000 memory through the page tables, touching no device.
uint16_t peek16(uint32_t address);
uint32_t peek32(uint32_t address);
void poke16(uint32_t address, uint16_t value);  // work RAM only

inline bool operator==(const access_record& a, const access_record& b) {
    return a.kind == b.kind && a.address == b.address && a.value == b.value;
}

inline std::ostream& operator<<(std::ostream& out, const access_record& r) {
    return out << std::hex << "{" << r.kind << ", " << r.address << ", " << r.value << "}" << std::dec;
}
