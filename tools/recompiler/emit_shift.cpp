// Shifts and rotates of data registers (immediate or register count) and of
// memory words (by one).
#include "emitter.h"

namespace {

// Emits the result r and the flags of shifting v (masked to `size`) by n.
void emit_shift_core(emitter& e, op kind, unsigned size) {
    const unsigned w = size * 8;
    const std::string ws = std::to_string(w), m = size_mask(size);
    // The rotates through X treat it as one extra bit of the value, which changes both their
    // zero-count rule and their modulus.
    const bool through_x = kind == op::roxl || kind == op::roxr;
    e.line("uint32_t r = v;");
    // A count of zero can come from a register. The value and X stay as they are, and C is
    // cleared, or copied from X for the rotates through X.
    e.line("if (n == 0) {");
    e.line(through_x ? "    flag_c = flag_x;" : "    flag_c = 0;");
    e.line("    flag_v = 0;");
    e.line("} else {");
    switch (kind) {
        case op::asl:
        case op::lsl:
            // A count can reach 63, and a C++ shift by the type's width or more is undefined, so
            // the value is widened to 64 bits.
            e.line("    r = static_cast<uint32_t>(uint64_t{v} << n) & " + m + ";");
            // The last bit shifted out is bit width - n of the original: byte $81 by 1 takes bit
            // 7, so C and X are 1. Past the width only zeros come out.
            e.line("    flag_c = flag_x = n <= " + ws + " ? (uint64_t{v} >> (" + ws + " - n)) & 1u : 0u;");
            if (kind == op::asl) {
                // V: the sign bit changed at some step, i.e. the top n + 1 bits differ.
                e.line("    if (n < " + ws + ") {");
                // For byte $40 and n = 1 the top two bits are 01, which is neither all zeros nor
                // all ones, so V is set; for $C0 they are 11 and V is clear.
                e.line("        const uint64_t ones = (uint64_t{1} << (n + 1)) - 1;");
                e.line("        const uint64_t top = (uint64_t{v} >> ((" + std::to_string(w - 1) + " - n) & 63u)) & ones;");
                e.line("        flag_v = top != 0 && top != ones;");
                e.line("    } else {");
                // At this count each bit has passed through the sign position and zeros have
                // followed, so any nonzero value changed the sign at some step.
                e.line("        flag_v = v != 0;");
                e.line("    }");
            } else {
                e.line("    flag_v = 0;");
            }
            break;
        case op::lsr:
            e.line("    r = static_cast<uint32_t>(uint64_t{v} >> n);");
            e.line("    flag_c = flag_x = n <= " + ws + " ? (v >> (n - 1)) & 1u : 0u;");
            e.line("    flag_v = 0;");
            break;
        case op::asr: {
            const std::string sv = size == 1   ? "static_cast<int64_t>(static_cast<int8_t>(v))"
                                   : size == 2 ? "static_cast<int64_t>(static_cast<int16_t>(v))"
                                               : "static_cast<int64_t>(static_cast<int32_t>(v))";
            // The signed 64-bit copy keeps supplying sign bits for large counts: byte $80 by 10
            // gives $FF, with C and X set.
            e.line("    const int64_t sv = " + sv + ";");
            e.line("    r = static_cast<uint32_t>(sv >> n) & " + m + ";");
            e.line("    flag_c = flag_x = static_cast<uint8_t>((sv >> (n - 1)) & 1);");
            e.line("    flag_v = 0;");
            break;
        }
        case op::rol:
            // A whole turn leaves the value alone but still sets C: a byte rotated by 8 has k = 0,
            // and C is read from bit 0 of the unchanged r. X is not touched by ROL or ROR.
            e.line("    const uint32_t k = n % " + ws + ";");
            e.line("    if (k != 0) r = ((v << k) | (v >> ((" + ws + " - k) & 31u))) & " + m + ";");
            e.line("    flag_c = r & 1u;");
            e.line("    flag_v = 0;");
            break;
        case op::ror:
            e.line("    const uint32_t k = n % " + ws + ";");
            e.line("    if (k != 0) r = ((v >> k) | (v << ((" + ws + " - k) & 31u))) & " + m + ";");
            // The last bit rotated right lands in the top bit of the result, so C is read there.
            e.line("    flag_c = " + msb("r", size) + ";");
            e.line("    flag_v = 0;");
            break;
        case op::roxl:
        case op::roxr: {
            const std::string wide_mask = "((uint64_t{1} << " + std::to_string(w + 1) + ") - 1)";
            // The ring has one bit more than the operand, so a byte comes full circle after 9
            // steps, not 8.
            e.line("    const uint32_t k = n % " + std::to_string(w + 1) + ";");
            // X sits just above the value. Byte $80 with X clear, rotated left by 1, makes wide
            // $100: r is 0, and bit 8 becomes the new C and X. With k = 0 that bit is still the
            // old X.
            e.line("    uint64_t wide = uint64_t{flag_x} << " + ws + " | v;");
            if (kind == op::roxl)
                e.line("    if (k != 0) wide = ((wide << k) | (wide >> (" + std::to_string(w + 1) + " - k))) & " +
                       wide_mask + ";");
            else
                e.line("    if (k != 0) wide = ((wide >> k) | (wide << (" + std::to_string(w + 1) + " - k))) & " +
                       wide_mask + ";");
            e.line("    r = static_cast<uint32_t>(wide) & " + m + ";");
            e.line("    flag_c = flag_x = static_cast<uint8_t>((wide >> " + ws + ") & 1u);");
            e.line("    flag_v = 0;");
            break;
        }
        default:
            break;
    }
    e.line("}");
    // N and Z follow r on each path, a count of zero included.
    e.line("flag_n = " + msb("r", size) + ";");
    e.line("flag_z = r == 0;");
}

}  // namespace

// Sets up v and n for the emitted code, then leaves the result in r for the final write. Memory
// operands are words shifted by one; data registers take an immediate or a register count.
void emit_shift_family(emitter& e) {
    const instruction& in = e.in;
    if (in.dst.mode != ea_mode::dreg) {
        e.count(static_cast<int>(in.cycles));
        const std::string a = operand_address(e, in.dst, 2, "d_at");
        e.line("const uint32_t v = bus_read16(" + a + ");");
        e.line("const uint32_t n = 1;");
        emit_shift_core(e, in.kind, 2);
        e.line("bus_write16(" + a + ", r);");
        return;
    }
    const std::string dn = "cpu_d[" + std::to_string(in.dst.reg) + "]";
    if (in.src.mode == ea_mode::imm) {
        // Each step costs two cycles. An immediate count is known now, so 3 simply adds 6 to the
        // base.
        e.count(static_cast<int>(in.cycles + 2 * in.src.value));
        e.line("const uint32_t n = " + std::to_string(in.src.value) + ";");
    } else {
        // The count is known only when the code runs, so the cost is emitted as an expression of
        // n, taken modulo 64.
        e.count(-1);
        e.line("const uint32_t n = cpu_d[" + std::to_string(in.src.reg) + "] & 63u;");
        e.line("cycle_count += " + std::to_string(in.cycles) + " + 2 * n;");
    }
    e.line("const uint32_t v = " + dn + (in.size == 4 ? "" : " & " + size_mask(in.size)) + ";");
    // ASL of a word or long by a register count goes to a helper, and no flag lines are emitted
    // here, so the flags are left to that helper.
    if (in.kind == op::asl && in.size != 1 && in.src.mode == ea_mode::dreg) {
        e.line("const uint32_t r = " + std::string(in.size == 2 ? "alu_asl16" : "alu_asl32") + "(v, n);");
    } else {
        emit_shift_core(e, in.kind, in.size);
    }
    write_operand(e, in.dst, in.size, "r", "");
}
