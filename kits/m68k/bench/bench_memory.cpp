/*
 * Backs the interpreter's memory callbacks with one flat 16 MB array, stored big-endian as the
 * 68000 sees it. Fetches, PC-relative reads, the disassembler and data accesses share the same
 * bytes, so a program written into bench_ram runs as it stands. No callback checks its address:
 * each relies on the kit's masking to 24 bits.
 */
#include "bench_memory.h"

#include "m68k.h"

uint8_t bench_ram[1 << 24];

namespace {

inline uint32_t get16(uint32_t a) { return static_cast<uint32_t>(bench_ram[a]) << 8 | bench_ram[a + 1]; }
inline void put16(uint32_t a, uint32_t v) {
    bench_ram[a] = static_cast<uint8_t>(v >> 8);
    bench_ram[a + 1] = static_cast<uint8_t>(v);
}

}  // namespace

uint32_t interp_read8(uint32_t a) { return bench_ram[a]; }
uint32_t interp_read16(uint32_t a) { return get16(a); }
// The second half wraps: a long at 0xFFFFFE ends with the word at 0.
uint32_t interp_read32(uint32_t a) { return get16(a) << 16 | get16((a + 2) & 0xFFFFFE); }
void interp_write8(uint32_t a, uint32_t v) { bench_ram[a] = static_cast<uint8_t>(v); }
void interp_write16(uint32_t a, uint32_t v) { put16(a, v); }
void interp_write32(uint32_t a, uint32_t v) {
    put16(a, v >> 16);
    put16((a + 2) & 0xFFFFFE, v);
}
uint32_t interp_fetch16(uint32_t a) { return get16(a); }
uint32_t interp_fetch32(uint32_t a) { return get16(a) << 16 | get16((a + 2) & 0xFFFFFE); }
uint32_t interp_read_pcrel8(uint32_t a) { return bench_ram[a]; }
uint32_t interp_read_pcrel16(uint32_t a) { return get16(a); }
uint32_t interp_read_pcrel32(uint32_t a) { return interp_read32(a); }
uint32_t interp_disasm_read16(uint32_t a) { return get16(a); }
uint32_t interp_disasm_read32(uint32_t a) { return interp_read32(a); }
