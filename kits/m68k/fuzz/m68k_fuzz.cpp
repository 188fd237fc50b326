// Random register states and instruction streams through the interpreter and
// the disassembler: nothing may crash or hit undefined behaviour, and every
// callback must get a 24-bit address (even for words and longs).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "m68k/m68k.h"

namespace {

// 64 KB seen through every address, so random pointers land in the program.
uint8_t ram[0x10000];

// Enforces the callback contract, then folds the address to 64 KB: 0x123456 becomes 0x3456. A word
// index is even, so at most 0xFFFE, and i + 1 in the callers stays inside ram.
uint32_t check(uint32_t a, bool word) {
    if (a > 0xFFFFFF || (word && (a & 1))) abort();
    return a & 0xFFFF;
}
uint32_t get8(uint32_t a) { return ram[check(a, false)]; }
uint32_t get16(uint32_t a) {
    uint32_t i = check(a, true);
    return static_cast<uint32_t>(ram[i]) << 8 | ram[i + 1];
}
// The mask only wraps the top of memory, so a long at 0xFFFFFE takes its second word from 0. An
// odd address stays odd and aborts in check.
uint32_t get32(uint32_t a) { return get16(a) << 16 | get16((a + 2) & 0xFFFFFF); }
void put8(uint32_t a, uint32_t v) { ram[check(a, false)] = static_cast<uint8_t>(v); }
void put16(uint32_t a, uint32_t v) {
    uint32_t i = check(a, true);
    ram[i] = static_cast<uint8_t>(v >> 8);
    ram[i + 1] = static_cast<uint8_t>(v);
}

uint32_t read_u32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

}  // namespace

uint32_t interp_read8(uint32_t a) { return get8(a); }
uint32_t interp_read16(uint32_t a) { return get16(a); }
uint32_t interp_read32(uint32_t a) { return get32(a); }
void interp_write8(uint32_t a, uint32_t v) { put8(a, v); }
void interp_write16(uint32_t a, uint32_t v) { put16(a, v); }
void interp_write32(uint32_t a, uint32_t v) {
    put16(a, v >> 16);
    put16((a + 2) & 0xFFFFFF, v);
}
uint32_t interp_fetch16(uint32_t a) { return get16(a); }
uint32_t interp_fetch32(uint32_t a) { return get32(a); }
uint32_t interp_read_pcrel8(uint32_t a) { return get8(a); }
uint32_t interp_read_pcrel16(uint32_t a) { return get16(a); }
uint32_t interp_read_pcrel32(uint32_t a) { return get32(a); }
uint32_t interp_disasm_read16(uint32_t a) { return get16(a); }
uint32_t interp_disasm_read32(uint32_t a) { return get32(a); }

// Splits the input into 72 bytes of big-endian register state and a program image. Inputs without
// room for one opcode word behind the state are ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t HEADER = 18 * 4;  // D0-D7, A0-A7, SR and interrupt level, PC
    if (size < HEADER + 2) return 0;
    static bool ready = false;
    if (!ready) {
        interp_init();
        interp_set_cpu_model(1);
        ready = true;
    }
    // Earlier runs write to ram, so without clearing it the result would depend on the inputs
    // before this one.
    memset(ram, 0, sizeof ram);
    memcpy(ram, data + HEADER, size - HEADER < sizeof ram ? size - HEADER : sizeof ram);

    const uint32_t control = read_u32(data + 64);
    interp_set_reg(INTERP_REG_SR, control & 0xFFFF);
    for (int r = 0; r < 16; ++r) interp_set_reg(r, read_u32(data + 4 * r));
    interp_set_reg(INTERP_REG_PC, read_u32(data + 68));
    // A STOP in an earlier input could otherwise leave the CPU waiting, and the slices would
    // execute nothing.
    interp_cpu.stop_state = 0;
    interp_set_irq_level((control >> 16) & 7);

    char text[INTERP_DISASM_SIZE];
    unsigned length = interp_disassemble(text, interp_get_reg(nullptr, INTERP_REG_PC), 1);
    // 68000 instructions have one to five words. A strnlen equal to the buffer size means no
    // terminator was written.
    if (length < 2 || length > 10 || strnlen(text, sizeof text) >= sizeof text) abort();
    for (int slice = 0; slice < 4; ++slice) {
        int used = interp_execute(100);
        if (used < 0) abort();
        // 0xA71F covers T, S, the three mask bits and XNZVC, the bits that have a cell in the CPU
        // record.
        if (interp_get_reg(nullptr, INTERP_REG_SR) & ~0xA71Fu) abort();
    }
    return 0;
}
