// BTST, BCHG, BCLR, BSET on a data register (bit modulo 32) or a memory byte
// (bit modulo 8).
#include "emitter.h"

// Emits a test of one bit into Z and, except for BTST, the changed operand. An immediate bit
// number is reduced during translation, while one in a register is masked by the emitted code. Z
// has to be emitted before the write because a register operand is named directly, and afterwards
// it would show the new bit.
void emit_bit_family(emitter& e) {
    const instruction& in = e.in;
    e.count(static_cast<int>(in.cycles));
    const bool on_register = in.dst.mode == ea_mode::dreg;
    const std::string modulo = on_register ? "31u" : "7u";
    // Bit number 12 stays 12 on a register but becomes 4 on a memory byte.
    if (in.src.mode == ea_mode::imm)
        e.line("const uint32_t bit = " + std::to_string(in.src.value & (on_register ? 31 : 7)) + "u;");
    else
        e.line("const uint32_t bit = cpu_d[" + std::to_string(in.src.reg) + "] & " + modulo + ";");
    const std::string a = is_memory(in.dst) ? operand_address(e, in.dst, 1, "d_at") : "";
    std::string d;
    if (on_register) d = "cpu_d[" + std::to_string(in.dst.reg) + "]";
    else d = read_operand(e, in.dst, 1, "d", a);
    e.line("flag_z = ((" + d + " >> bit) & 1u) == 0;");
    if (in.kind == op::btst) return;
    const std::string change = in.kind == op::bset   ? d + " | (1u << bit)"
                               : in.kind == op::bclr ? d + " & ~(1u << bit)"
                                                     : d + " ^ (1u << bit)";
    if (on_register) e.line(d + " = " + change + ";");
    else e.line(write_stmt(1, a, change));
}
