/*
 * Serves the interp_ callbacks from one big-endian byte array. Each callback passes its access
 * kind and size to read or write, which checks the address, touches the array and then logs the
 * access. The flag, log and hook are globals that nothing here resets, so their state carries over
 * until a caller clears it.
 */
#include "test_memory.h"

#include "m68k.h"

uint8_t test_ram[1 << 24];
bool test_logging = false;
std::vector<test_access> test_log;
std::function<void(const test_access&)> test_on_access;
bool test_bad_address = false;

namespace {

// Only raises the flag: the access still goes ahead, with the address wrapped to 24 bits. A 32-bit
// access needs just an even address, not a multiple of four.
void check(uint32_t address, unsigned bits) {
    if (address > 0xFFFFFF || (bits > 8 && (address & 1))) test_bad_address = true;
}

void note(access_kind kind, unsigned bits, uint32_t address, uint32_t value) {
    if (!test_logging) return;
    test_access a{kind, static_cast<uint8_t>(bits), address, value};
    // The entry goes in before the hook runs, so accesses made by the hook are logged after it.
    test_log.push_back(a);
    if (test_on_access) test_on_access(a);
}

uint32_t get8(uint32_t a) { return test_ram[a & 0xFFFFFF]; }
// Each byte wraps by itself: at 0xFFFFFF the low byte comes from address 0.
uint32_t get16(uint32_t a) { return get8(a) << 8 | get8(a + 1); }
uint32_t get32(uint32_t a) { return get16(a) << 16 | get16((a + 2) & 0xFFFFFF); }
void put8(uint32_t a, uint32_t v) { test_ram[a & 0xFFFFFF] = static_cast<uint8_t>(v); }
void put16(uint32_t a, uint32_t v) {
    put8(a, v >> 8);
    put8(a + 1, v);
}

uint32_t read(access_kind kind, unsigned bits, uint32_t a) {
    check(a, bits);
    uint32_t v = bits == 8 ? get8(a) : bits == 16 ? get16(a) : get32(a);
    note(kind, bits, a, v);
    return v;
}

void write(unsigned bits, uint32_t a, uint32_t v) {
    check(a, bits);
    if (bits == 8) put8(a, v);
    else if (bits == 16) put16(a, v);
    else {
        put16(a, v >> 16);
        put16((a + 2) & 0xFFFFFF, v);
    }
    // Drops unused high bits so the entry matches what was stored: an 8-bit write of 0x1234 logs
    // 0x34.
    note(ACCESS_WRITE, bits, a, bits == 8 ? v & 0xFF : bits == 16 ? v & 0xFFFF : v);
}

}  // namespace

// Bypasses check and note, so setup leaves no trace in the log.
void test_poke16(uint32_t address, uint16_t value) { put16(address, value); }
uint16_t test_peek16(uint32_t address) { return static_cast<uint16_t>(get16(address)); }

uint32_t interp_read8(uint32_t a) { return read(ACCESS_READ, 8, a); }
uint32_t interp_read16(uint32_t a) { return read(ACCESS_READ, 16, a); }
uint32_t interp_read32(uint32_t a) { return read(ACCESS_READ, 32, a); }
void interp_write8(uint32_t a, uint32_t v) { write(8, a, v); }
void interp_write16(uint32_t a, uint32_t v) { write(16, a, v); }
void interp_write32(uint32_t a, uint32_t v) { write(32, a, v); }
uint32_t interp_fetch16(uint32_t a) { return read(ACCESS_FETCH, 16, a); }
uint32_t interp_fetch32(uint32_t a) { return read(ACCESS_FETCH, 32, a); }
uint32_t interp_read_pcrel8(uint32_t a) { return read(ACCESS_PCREL, 8, a); }
uint32_t interp_read_pcrel16(uint32_t a) { return read(ACCESS_PCREL, 16, a); }
uint32_t interp_read_pcrel32(uint32_t a) { return read(ACCESS_PCREL, 32, a); }
uint32_t interp_disasm_read16(uint32_t a) { return read(ACCESS_DISASM, 16, a); }
uint32_t interp_disasm_read32(uint32_t a) { return read(ACCESS_DISASM, 32, a); }
