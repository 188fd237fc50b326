// Addition, subtraction and compare in all their forms; NEG and NEGX.
#include "emitter.h"

namespace {

// Turns one decoded add, subtract, compare or negate into C++ statements. emit_arith_family picks
// the routine by instruction kind, and each routine counts the cycles, reads its operands,
// computes, and stores the result last. The address of a memory destination is asked for once and
// handed to both the read and the write, so a stepping mode such as -(An) moves its register a
// single time. Flags come from the alu_ helpers, or from lines emitted here where X takes part.
std::string bits(unsigned size) { return std::to_string(size * 8); }
std::string helper(const char* name, unsigned size) { return std::string(name) + bits(size); }

// ADD, SUB, CMP (CMPI and CMPM included): the helpers set the flags.
void emit_binary(emitter& e) {
    const instruction& in = e.in;
    e.count(static_cast<int>(in.cycles));
    const std::string s = read_operand(e, in.src, in.size, "s");
    // A compare stores nothing, so its destination needs no address kept for a later write.
    if (in.kind == op::cmp) {
        const std::string d = read_operand(e, in.dst, in.size, "d");
        e.line(helper("alu_cmp", in.size) + "(" + s + ", " + d + ");");
        return;
    }
    const char* name = in.kind == op::add ? "alu_add" : "alu_sub";
    const std::string a = is_memory(in.dst) ? operand_address(e, in.dst, in.size, "d_at") : "";
    const std::string d = read_operand(e, in.dst, in.size, "d", a);
    e.line("const uint32_t r = " + helper(name, in.size) + "(" + s + ", " + d + ");");
    write_operand(e, in.dst, in.size, "r", a);
}

// ADDA, SUBA, CMPA, and ADDQ/SUBQ to an address register: all 32 bits.
void emit_address(emitter& e) {
    const instruction& in = e.in;
    e.count(static_cast<int>(in.cycles));
    const std::string s = read_operand(e, in.src, in.size, "s");
    // A word source is widened with its sign before it meets the 32-bit register: $FFFF adds as
    // -1, not as 65535.
    const std::string source = in.size == 2 ? sign_extend16(s) : s;
    const std::string an = "cpu_a[" + std::to_string(in.dst.reg) + "]";
    // Only the compare sets flags; the add and subtract are plain assignments that leave them as
    // they were.
    if (in.kind == op::cmpa) e.line("alu_cmp32(" + source + ", " + an + ");");
    else e.line(an + std::string(in.kind == op::adda ? " += " : " -= ") + source + ";");
}

// ADDX, SUBX: X as an operand, Z only ever cleared.
void emit_extended(emitter& e) {
    const instruction& in = e.in;
    e.count(static_cast<int>(in.cycles));
    const std::string s = read_operand(e, in.src, in.size, "s");
    const std::string a = is_memory(in.dst) ? operand_address(e, in.dst, in.size, "d_at") : "";
    const std::string d = read_operand(e, in.dst, in.size, "d", a);
    const std::string m = size_mask(in.size);
    if (in.kind == op::addx) {
        // The sum is 64 bits wide so that the carry out of a long survives. For a byte, $FF + $00
        // with X = 1 gives $100: r is 0 and bit 8 sets C and X.
        e.line("const uint64_t wide = uint64_t{" + d + "} + " + s + " + flag_x;");
        e.line("const uint32_t r = static_cast<uint32_t>(wide) & " + m + ";");
        e.line("flag_c = flag_x = static_cast<uint8_t>((wide >> " + bits(in.size) + ") & 1u);");
        e.line("flag_v = " + msb("((s ^ r) & (d ^ r))", in.size) + ";");
    } else {
        // r must be computed before the next line replaces flag_x, the borrow it takes in.
        e.line("const uint32_t r = (" + d + " - " + s + " - flag_x) & " + m + ";");
        // Source plus X is added in 64 bits: with $FFFFFFFF and X = 1 a 32-bit sum would wrap to 0
        // and lose the borrow.
        e.line("flag_c = flag_x = uint64_t{" + s + "} + flag_x > " + d + ";");
        e.line("flag_v = " + msb("((s ^ d) & (r ^ d))", in.size) + ";");
    }
    e.line("flag_n = " + msb("r", in.size) + ";");
    // Z stays as it was on a zero result, so after a chain of these it tells whether the whole
    // multi-word number is zero.
    e.line("if (r != 0) flag_z = 0;");
    write_operand(e, in.dst, in.size, "r", a);
}

void emit_negate(emitter& e) {
    const instruction& in = e.in;
    e.count(static_cast<int>(in.cycles));
    const std::string a = is_memory(in.dst) ? operand_address(e, in.dst, in.size, "d_at") : "";
    const std::string d = read_operand(e, in.dst, in.size, "d", a);
    if (in.kind == op::neg) {
        // The helper takes the amount to subtract first, as in emit_binary, so this is 0 - d.
        e.line("const uint32_t r = " + helper("alu_sub", in.size) + "(" + d + ", 0u);");
    } else {
        e.line("const uint32_t r = (0u - " + d + " - flag_x) & " + size_mask(in.size) + ";");
        e.line("flag_c = flag_x = uint64_t{" + d + "} + flag_x != 0;");
        // Overflow needs the sign bit in both operand and result: byte $80 with X clear negates to
        // $80 and sets V, but with X set it gives $7F and clears it.
        e.line("flag_v = " + msb("(d & r)", in.size) + ";");
        e.line("flag_n = " + msb("r", in.size) + ";");
        e.line("if (r != 0) flag_z = 0;");
    }
    write_operand(e, in.dst, in.size, "r", a);
}

}  // namespace

void emit_arith_family(emitter& e) {
    switch (e.in.kind) {
        case op::add: case op::sub: case op::cmp: emit_binary(e); break;
        case op::adda: case op::suba: case op::cmpa: emit_address(e); break;
        case op::addx: case op::subx: emit_extended(e); break;
        case op::neg: case op::negx: emit_negate(e); break;
        default: break;
    }
}
