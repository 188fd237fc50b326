// MOVEM: registers to memory and memory to registers.
#include "emitter.h"

namespace {

// Register i of the list: 0-7 D0-D7, 8-15 A0-A7.
std::string reg_name(unsigned i) {
    // The low three bits pick the register within its bank: entry 10 is cpu_a[2].
    return (i < 8 ? "cpu_d[" : "cpu_a[") + std::to_string(i & 7) + "]";
}

}  // namespace

// The register list is fixed in the instruction, so the loops run during translation and emit
// straight-line accesses for the listed registers only. A local named a walks through memory, and
// the base register changes only in the predecrement and postincrement forms.
void emit_movem_family(emitter& e) {
    const instruction& in = e.in;
    const unsigned size = in.size;
    unsigned registers = 0;
    for (unsigned i = 0; i < 16; ++i) registers += (in.mask >> i) & 1;
    // Each listed register adds 8 cycles for a long or 4 for a word: three longs add 24.
    e.count(static_cast<int>(in.cycles + registers * (size == 4 ? 8 : 4)));
    if (in.kind == op::movem_to_mem) {
        if (in.dst.mode == ea_mode::predec) {
            // The list is stored A7 down to D0 (mask bit 0 = A7), each just
            // below the last, low word first; the base moves once, at the end.
            const std::string base = "cpu_a[" + std::to_string(in.dst.reg) + "]";
            // Working on a copy means that a base register which is itself in the list is stored
            // with its starting value.
            e.line("uint32_t a = " + base + ";");
            for (unsigned bit = 0; bit < 16; ++bit) {
                if (!((in.mask >> bit) & 1)) continue;
                // The mask is reversed for this mode: bit 0 gives entry 15, A7, and bit 15 gives
                // entry 0, D0.
                const std::string r = reg_name(15 - bit);
                if (size == 4) {
                    e.line("a -= 4;");
                    e.line("bus_write16(a + 2u, " + r + " & 0xFFFFu);");
                    e.line("bus_write16(a, " + r + " >> 16);");
                } else {
                    e.line("a -= 2;");
                    e.line("bus_write16(a, " + r + " & 0xFFFFu);");
                }
            }
            e.line(base + " = a;");
            return;
        }
        const std::string start = operand_address(e, in.dst, size, "d_at");
        e.line("uint32_t a = " + start + ";");
        for (unsigned i = 0; i < 16; ++i) {
            if (!((in.mask >> i) & 1)) continue;
            e.line(size == 4 ? "bus_write32(a, " + reg_name(i) + ");" : "bus_write16(a, " + reg_name(i) + " & 0xFFFFu);");
            e.line("a += " + std::to_string(size) + ";");
        }
        e.line("(void)a;");
        return;
    }
    const bool postinc = in.src.mode == ea_mode::postinc;
    std::string start;
    // The register is named directly instead of through operand_address, since the step depends on
    // the whole list and is written after the loads.
    if (postinc) start = "cpu_a[" + std::to_string(in.src.reg) + "]";
    else start = operand_address(e, in.src, size, "s_at");
    e.line("uint32_t a = " + start + ";");
    for (unsigned i = 0; i < 16; ++i) {
        if (!((in.mask >> i) & 1)) continue;
        // A word load fills all 32 bits, in data registers too: $8000 arrives as $FFFF8000.
        e.line(reg_name(i) + " = " + (size == 4 ? "bus_read32(a)" : sign_extend16("bus_read16(a)")) + ";");
        e.line("a += " + std::to_string(size) + ";");
    }
    // This comes after the loads, so if the base is also in the list, the end address replaces the
    // value loaded into it.
    if (postinc) e.line("cpu_a[" + std::to_string(in.src.reg) + "] = a;");
    else e.line("(void)a;");
}
