/*
 * Drives bus accesses past the page tables and checks where each one ends up. A table pairs an
 * access with its value and the exact sequence of device calls it must cause; run_access performs
 * it, and the recorded device_calls are compared with that list. Writes go through both the slow
 * path and the device router. Further tests cover writes that must change nothing and bank
 * register writes, whose effect shows in the page tables.
 */
#include <string>

#include "bus/tests/bus_fixture.h"

namespace {

using SlowPaths = bus_fixture;
using ops = device_op;

enum class access { read8, read16, write8, write16 };

struct routing_case {
    const char* name;
    access kind;
    uint32_t address;
    uint32_t value;  // written, or expected to be read
    // Compared in full and in order; an empty list means that no device may be touched.
    std::vector<device_call> calls;
};

// Words the fake devices hold before each case.
void preset_devices() {
    // Must come first, since it also empties the two word maps set below.
    reset_fake_devices();
    fake_video_words = {{0x3C0006, 0xA1B2}, {0x3DFFFE, 0x5E5F}};
    fake_palette_words = {{0x400000, 0x1234}, {0x7FFFFE, 0xCAFE}};
}

// Byte accesses to video and palette work on the whole word at the even address: writing 0xAB to
// 0x400001 reads 0x1234, swaps the low byte and writes 0x12AB. A video byte write reads nothing
// and doubles the byte, 0x12 to 0x1212. Ports are bytes, so a word at 0x3E0000 is built from 0x00
// ^ 0xA5 = 0xA5 and 0x01 ^ 0xA5 = 0xA4.
const routing_case routing_cases[] = {
    // The video window is taken before the I/O window around it.
    {"byte read of $3C0006 is the high byte", access::read8, 0x3C0006, 0xA1, {{ops::video_read, 0x3C0006, 0xA1B2}}},
    {"byte read of $3C0007 is the low byte", access::read8, 0x3C0007, 0xB2, {{ops::video_read, 0x3C0006, 0xA1B2}}},
    {"word read in the video window", access::read16, 0x3C0006, 0xA1B2, {{ops::video_read, 0x3C0006, 0xA1B2}}},
    {"video window ends at $3DFFFF", access::read8, 0x3DFFFF, 0x5F, {{ops::video_read, 0x3DFFFE, 0x5E5F}}},
    {"word read of $3E0000 is two port reads, even first", access::read16, 0x3E0000, 0xA5A4,
     {{ops::io_read, 0x3E0000, 0xA5}, {ops::io_read, 0x3E0001, 0xA4}}},
    {"port read just below the video window", access::read8, 0x3BFFFF, 0x5A, {{ops::io_read, 0x3BFFFF, 0x5A}}},
    {"port byte read keeps bit 0", access::read8, 0x300001, 0xA4, {{ops::io_read, 0x300001, 0xA4}}},
    {"palette byte read, odd = low byte", access::read8, 0x400001, 0x34, {{ops::palette_read, 0x400000, 0x1234}}},
    {"palette word read at the window's end", access::read16, 0x7FFFFE, 0xCAFE, {{ops::palette_read, 0x7FFFFE, 0xCAFE}}},
    {"palette byte read of $7FFFFF, the window's last byte", access::read8, 0x7FFFFF, 0xFE,
     {{ops::palette_read, 0x7FFFFE, 0xCAFE}}},
    {"unmapped word read", access::read16, 0x800000, 0xFFFF, {}},
    {"unmapped byte read", access::read8, 0x800001, 0xFF, {}},
    {"unmapped top byte", access::read8, 0xFFFFFF, 0xFF, {}},
    {"the bank register cannot be read", access::read16, 0x2FFFF0, 0xFFFF, {}},
    {"bits above 24 are ignored", access::read8, 0xFF3C0007, 0xB2, {{ops::video_read, 0x3C0006, 0xA1B2}}},

    {"video byte write fills both halves", access::write8, 0x3C0003, 0x12, {{ops::video_write, 0x3C0002, 0x1212}}},
    {"video word write", access::write16, 0x3C0002, 0x1212, {{ops::video_write, 0x3C0002, 0x1212}}},
    {"palette byte write at odd address changes the low byte", access::write8, 0x400001, 0xAB,
     {{ops::palette_read, 0x400000, 0x1234}, {ops::palette_write, 0x400000, 0x12AB}}},
    {"palette byte write at even address changes the high byte", access::write8, 0x400000, 0xAB,
     {{ops::palette_read, 0x400000, 0x1234}, {ops::palette_write, 0x400000, 0xAB34}}},
    {"palette word write", access::write16, 0x7FFFFE, 0xBEEF, {{ops::palette_write, 0x7FFFFE, 0xBEEF}}},
    {"palette byte write of $7FFFFF changes the low byte of the last word", access::write8, 0x7FFFFF, 0x77,
     {{ops::palette_read, 0x7FFFFE, 0xCAFE}, {ops::palette_write, 0x7FFFFE, 0xCA77}}},
    {"port word write is two byte writes, high first", access::write16, 0x300000, 0x1234,
     {{ops::io_write, 0x300000, 0x12}, {ops::io_write, 0x300001, 0x34}}},
    {"port byte write keeps bit 0", access::write8, 0x3E0001, 0x77, {{ops::io_write, 0x3E0001, 0x77}}},
    {"unmapped write", access::write8, 0x800000, 0x55, {}},
    {"program ROM write", access::write16, 0x000100, 0x5555, {}},
    {"system ROM write", access::write8, 0xC00000, 0x55, {}},
    {"the bank register is no device", access::write8, 0x2FFFF0, 0x01, {}},
};

// The last argument matters for writes alone, where 0 picks the bus_device_write functions. Reads
// return what the bus gave; writes return 0.
uint32_t run_access(access kind, uint32_t address, uint32_t value, int through_slow_path) {
    switch (kind) {
    case access::read8: return bus_read8_slow(address);
    case access::read16: return bus_read16_slow(address);
    case access::write8:
        if (through_slow_path) {
            bus_write8_slow(address, static_cast<uint8_t>(value));
        } else {
            bus_device_write8(address, static_cast<uint8_t>(value));
        }
        return 0;
    case access::write16:
        if (through_slow_path) {
            bus_write16_slow(address, static_cast<uint16_t>(value));
        } else {
            bus_device_write16(address, static_cast<uint16_t>(value));
        }
        return 0;
    }
    return 0;
}

TEST_F(SlowPaths, RoutesEachWindowInOrder) {
    for (const routing_case& c : routing_cases) {
        bool is_read = c.kind == access::read8 || c.kind == access::read16;
        // Writes run twice, with 1 and then 0; reads stop after 1 because run_access has one way
        // to read.
        for (int through_slow_path = 1; through_slow_path >= (is_read ? 1 : 0); through_slow_path--) {
            SCOPED_TRACE(std::string(c.name) + (through_slow_path ? "" : " (device router)"));
            // Set up anew for each pass: the first leaves its calls in the log and its writes in
            // the word maps, so a repeated palette byte write would read 0x12AB in place of
            // 0x1234.
            preset_devices();
            uint32_t result = run_access(c.kind, c.address, c.value, through_slow_path);
            if (is_read) {
                EXPECT_EQ(result, c.value);
            }
            EXPECT_EQ(device_calls, c.calls);
        }
    }
}

TEST_F(SlowPaths, DroppedWritesLeaveMemoryAlone) {
    const std::vector<uint8_t> program_before = program;
    const std::vector<uint8_t> system_before = system;
    const uint8_t rom_byte = cpu_read8(0x000100);
    const uint8_t banked_byte = cpu_read8(0x2FFFF1);

    // Two addresses in program ROM, one each in the bank window, system ROM, locked backup RAM and
    // unmapped space; none is in a device window, so the log must stay empty.
    for (uint32_t address : {0x000100u, 0x0F0000u, 0x200000u, 0xC00000u, 0xD00000u, 0x800000u}) {
        bus_write8_slow(address, 0x5A);
        bus_write16_slow(address, 0xA5A5);
        cpu_write16(address + 2, 0xA5A5);
    }
    EXPECT_EQ(program, program_before);
    EXPECT_EQ(system, system_before);
    EXPECT_EQ(backup_ram[0], 0) << "locked backup RAM";
    EXPECT_EQ(cpu_read8(0x000100), rom_byte);
    EXPECT_EQ(cpu_read8(0x2FFFF1), banked_byte);
    EXPECT_TRUE(device_calls.empty());
}

TEST_F(SlowPaths, BankRegisterWritesTakeEffectThroughEitherPath) {
    bus_device_write8(0x2FFFF0, 0x02);
    EXPECT_EQ(bus_bank_offset(), 0x200000u);
    // A word write takes the bank from the low byte: 0x0401 gives bank 1, and page 0x20 then sits
    // at 0x100000 + 0x100000 = 0x200000.
    bus_device_write16(0x2FFFFE, 0x0401);
    EXPECT_EQ(bus_bank_offset(), 0x100000u);
    EXPECT_EQ(read_pages[0x20], rom(0x200000));
}

}  // namespace
