// MULU, MULS, DIVU, DIVS: inline host arithmetic; a zero divisor raises
// vector 5 with the next instruction's address.
#include "emitter.h"

// Emits a 16 by 16 bit multiply or a 32 by 16 bit divide on a data register. The multiplies fall
// out of the switch to a shared store and flag step, while the divides write their own results and
// return. A division puts the remainder in the high word and the quotient in the low word, and a
// quotient that does not fit sets V and leaves the register unchanged.
void emit_muldiv_family(emitter& e) {
    const instruction& in = e.in;
    const std::string dn = "cpu_d[" + std::to_string(in.dst.reg) + "]";
    e.count(static_cast<int>(in.cycles));
    const std::string s = read_operand(e, in.src, 2, "s");
    switch (in.kind) {
        case op::mulu:
            e.line("const uint32_t r = " + s + " * (" + dn + " & 0xFFFFu);");
            break;
        case op::muls:
            // Both factors are narrowed to signed words first, and the largest product, -32768
            // times -32768, still fits in 32 bits.
            e.line("const uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(" + s +
                   ")) * static_cast<int16_t>(" + dn + "));");
            break;
        case op::divu:
        case op::divs: {
            const bool constant = in.src.mode == ea_mode::imm;
            // A nonzero immediate divisor can never fail the zero test, so none is emitted for it.
            if (!constant || (in.src.value & 0xFFFF) == 0) {
                e.line("if (" + s + " == 0) {");
                e.line("    cpu_take_exception(5, " + hex32(next_address(in)) + ");");
                e.line("    return;");
                e.line("}");
            }
            // With a constant zero divisor the emitted code has already returned, and a division
            // after it could not run.
            if (constant && (in.src.value & 0xFFFF) == 0) return;
            if (in.kind == op::divu) {
                e.line("const uint32_t q = " + dn + " / " + s + ";");
                // The quotient must fit in a word: $100000 / $10 is $10000, which overflows.
                e.line("if (q > 0xFFFFu) {");
                e.line("    flag_v = 1;");
                e.line("} else {");
                e.line("    " + dn + " = (" + dn + " % " + s + ") << 16 | q;");
            } else {
                e.line("const int32_t divisor = static_cast<int16_t>(" + s + ");");
                e.line("const int32_t dividend = static_cast<int32_t>(" + dn + ");");
                // This quotient does not fit in an int32_t and the division would be undefined
                // behavior in C++, so the pair is caught first and given a fixed result.
                e.line("if (" + dn + " == 0x80000000u && divisor == -1) {");
                e.line("    " + dn + " = 0;");
                e.line("    flag_n = 0;");
                e.line("    flag_z = 1;");
                e.line("    flag_v = 0;");
                e.line("    flag_c = 0;");
                e.line("} else {");
                e.line("    const int32_t q = dividend / divisor;");
                // C++ division truncates toward zero, so the remainder takes the dividend's sign:
                // -7 / 2 gives q = -3 and rest = -1, stored as $FFFFFFFD.
                e.line("    const int32_t rest = dividend - q * divisor;");
                e.line("    if (q < -32768 || q > 32767) {");
                e.line("        flag_v = 1;");
                e.line("    } else {");
                e.line("        " + dn + " = (static_cast<uint32_t>(rest) & 0xFFFFu) << 16 | (static_cast<uint32_t>(q) & 0xFFFFu);");
                e.line("        flag_n = (q >> 15) & 1;");
                e.line("        flag_z = q == 0;");
                e.line("        flag_v = 0;");
                e.line("        flag_c = 0;");
                e.line("    }");
                e.line("}");
                return;
            }
            // These lines finish the else block opened for DIVU; DIVS has written its flags and
            // returned above.
            e.line("    flag_n = (q >> 15) & 1u;");
            e.line("    flag_z = q == 0;");
            e.line("    flag_v = 0;");
            e.line("    flag_c = 0;");
            e.line("}");
            return;
        }
        default:
            return;
    }
    e.line(dn + " = r;");
    set_nz(e, "r", 4, true);
}
