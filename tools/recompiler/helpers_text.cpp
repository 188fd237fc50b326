#include "output.h"

// The helpers that open every generated source file, file-local so the
// compiler can inline them into that file's routines.
const char* const ROUTINE_HELPERS = R"(#include <cstdint>

#include "bus/bus.h"
#include "common/cpu_state.h"
#include "cpu/cpu.h"

namespace {

inline uint32_t alu_add8(uint32_t source, uint32_t destination) {
    const uint32_t s = source & 0xFFu, d = destination & 0xFFu, r = (d + s) & 0xFFu;
    flag_c = flag_x = d + s > 0xFFu;
    flag_v = ((s ^ r) & (d ^ r)) >> 7 & 1u;
    flag_n = r >> 7;
    flag_z = r == 0;
    return r;
}

inline uint32_t alu_add16(uint32_t source, uint32_t destination) {
    const uint32_t s = source & 0xFFFFu, d = destination & 0xFFFFu, r = (d + s) & 0xFFFFu;
    flag_c = flag_x = d + s > 0xFFFFu;
    flag_v = ((s ^ r) & (d ^ r)) >> 15 & 1u;
    flag_n = r >> 15;
    flag_z = r == 0;
    return r;
}

inline uint32_t alu_add32(uint32_t s, uint32_t d) {
    const uint32_t r = d + s;
    flag_c = flag_x = r < d;
    flag_v = ((s ^ r) & (d ^ r)) >> 31;
    flag_n = r >> 31;
    flag_z = r == 0;
    return r;
}

inline uint32_t alu_sub8(uint32_t source, uint32_t destination) {
    const uint32_t s = source & 0xFFu, d = destination & 0xFFu, r = (d - s) & 0xFFu;
    flag_c = flag_x = d < s;
    flag_v = ((s ^ d) & (d ^ r)) >> 7 & 1u;
    flag_n = r >> 7;
    flag_z = r == 0;
    return r;
}

inline uint32_t alu_sub16(uint32_t source, uint32_t destination) {
    const uint32_t s = source & 0xFFFFu, d = destination & 0xFFFFu, r = (d - s) & 0xFFFFu;
    flag_c = flag_x = d < s;
    flag_v = ((s ^ d) & (d ^ r)) >> 15 & 1u;
    flag_n = r >> 15;
    flag_z = r == 0;
    return r;
}

inline uint32_t alu_sub32(uint32_t s, uint32_t d) {
    const uint32_t r = d - s;
    flag_c = flag_x = d < s;
    flag_v = ((s ^ d) & (d ^ r)) >> 31;
    flag_n = r >> 31;
    flag_z = r == 0;
    return r;
}

inline void alu_cmp8(uint32_t source, uint32_t destination) {
    const uint32_t s = source & 0xFFu, d = destination & 0xFFu, r = (d - s) & 0xFFu;
    flag_c = d < s;
    flag_v = ((s ^ d) & (d ^ r)) >> 7 & 1u;
    flag_n = r >> 7;
    flag_z = r == 0;
}

inline void alu_cmp16(uint32_t source, uint32_t destination) {
    const uint32_t s = source & 0xFFFFu, d = destination & 0xFFFFu, r = (d - s) & 0xFFFFu;
    flag_c = d < s;
    flag_v = ((s ^ d) & (d ^ r)) >> 15 & 1u;
    flag_n = r >> 15;
    flag_z = r == 0;
}

inline void alu_cmp32(uint32_t s, uint32_t d) {
    const uint32_t r = d - s;
    flag_c = d < s;
    flag_v = ((s ^ d) & (d ^ r)) >> 31;
    flag_n = r >> 31;
    flag_z = r == 0;
}

// Arithmetic shift left of the low `width` bits by 0-63, X, N, Z, V, C as the 68000 sets them.
inline uint32_t alu_asl(uint32_t value, uint32_t n, unsigned width) {
    const uint64_t m = (uint64_t{1} << width) - 1;
    const uint64_t v = value & m;
    if (n == 0) {
        flag_c = flag_v = 0;
        flag_n = (v >> (width - 1)) & 1u;
        flag_z = v == 0;
        return static_cast<uint32_t>(v);
    }
    if (n >= width) {
        flag_c = flag_x = n == width ? v & 1u : 0u;
        flag_v = v != 0;
        flag_n = 0;
        flag_z = 1;
        return 0;
    }
    const uint64_t r = (v << n) & m;
    const uint64_t ones = (uint64_t{1} << (n + 1)) - 1;
    const uint64_t top = (v >> (width - 1 - n)) & ones;
    flag_c = flag_x = (v >> (width - n)) & 1u;
    flag_v = top != 0 && top != ones;
    flag_n = (r >> (width - 1)) & 1u;
    flag_z = r == 0;
    return static_cast<uint32_t>(r);
}

inline uint32_t alu_asl16(uint32_t value, uint32_t count) { return alu_asl(value, count, 16); }
inline uint32_t alu_asl32(uint32_t value, uint32_t count) { return alu_asl(value, count, 32); }

inline uint32_t bus_read8(uint32_t address) {
    const uint32_t a = address & 0xFFFFFFu;
    if (const uint8_t* page = read_pages[a >> 16]) [[likely]]
        return page[a & 0xFFFFu];
    return bus_read8_slow(a);
}

inline uint32_t bus_read16(uint32_t address) {
    const uint32_t a = address & 0xFFFFFEu;
    if (const uint8_t* page = read_pages[a >> 16]) [[likely]] {
        const uint8_t* p = page + (a & 0xFFFFu);
        return uint32_t{p[0]} << 8 | p[1];
    }
    return bus_read16_slow(a);
}

inline uint32_t bus_read32(uint32_t address) {
    const uint32_t high = bus_read16(address);
    return high << 16 | bus_read16(address + 2);
}

inline void bus_write8(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFFFFu;
    if (uint8_t* page = write_pages[a >> 16]) [[likely]] {
        page[a & 0xFFFFu] = static_cast<uint8_t>(value);
        return;
    }
    bus_write8_slow(a, static_cast<uint8_t>(value));
}

inline void bus_write16(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFFFEu;
    if (uint8_t* page = write_pages[a >> 16]) [[likely]] {
        uint8_t* p = page + (a & 0xFFFFu);
        p[0] = static_cast<uint8_t>(value >> 8);
        p[1] = static_cast<uint8_t>(value);
        return;
    }
    bus_write16_slow(a, static_cast<uint16_t>(value));
}

inline void bus_write32(uint32_t address, uint32_t value) {
    bus_write16(address, value >> 16);
    bus_write16(address + 2, value);
}

inline uint32_t stack_pop32() {
    const uint32_t sp = cpu_a[7];
    const uint32_t high = bus_read16(sp);
    const uint32_t low = bus_read16(sp + 2);
    cpu_a[7] = sp + 4;
    return high << 16 | low;
}

inline void stack_push32(uint32_t value) {
    const uint32_t sp = cpu_a[7] - 4;
    cpu_a[7] = sp;
    bus_write16(sp, value >> 16);
    bus_write16(sp + 2, value);
}

}  // namespace
)";
