// ABCD, SBCD and NBCD, with the interpreter kit's values for N and V.
#include "emitter.h"

// Emits decimal arithmetic on packed bytes, two digits at a time, with X as carry or borrow. NBCD
// has its own path and returns early; ABCD and SBCD share the operand reads, the Z rule and the
// final store. A nonzero result clears Z and a zero one leaves it, so Z covers a chain of bytes.
void emit_decimal_family(emitter& e) {
    const instruction& in = e.in;
    e.count(static_cast<int>(in.cycles));
    if (in.kind == op::nbcd) {
        const std::string a = is_memory(in.dst) ? operand_address(e, in.dst, 1, "d_at") : "";
        const std::string d = read_operand(e, in.dst, 1, "d", a);
        // Subtracting from $9A gives the hundred's complement: $25 with X clear gives $75. An
        // outcome of $9A itself means operand and X were both zero, and that path stores nothing
        // and leaves Z alone.
        e.line("uint32_t r = (0x9Au - " + d + " - flag_x) & 0xFFu;");
        e.line("if (r == 0x9Au) {");
        e.line("    flag_x = 0;");
        e.line("    flag_c = 0;");
        e.line("    flag_v = 0;");
        e.line("    flag_n = 1;");
        e.line("} else {");
        e.line("    const uint32_t r0 = r;");
        // A low digit of A carries into the high digit: $20 gives $7A, which becomes $80.
        e.line("    if ((r & 0x0Fu) == 0x0Au) r = ((r & 0xF0u) + 0x10u) & 0xFFu;");
        e.line("    flag_v = (~r0 & r) >> 7 & 1u;");
        e.line("    flag_x = flag_c = 1;");
        e.line("    flag_n = r >> 7 & 1u;");
        e.line("    if (r != 0) flag_z = 0;");
        std::string store;
        if (is_memory(in.dst)) {
            store = write_stmt(1, a, "r");
        } else {
            const std::string dn = "cpu_d[" + std::to_string(in.dst.reg) + "]";
            store = dn + " = (" + dn + " & 0xFFFFFF00u) | r;";
        }
        e.line("    " + store);
        e.line("}");
        return;
    }
    const std::string s = read_operand(e, in.src, 1, "s");
    const std::string a = is_memory(in.dst) ? operand_address(e, in.dst, 1, "d_at") : "";
    const std::string d = read_operand(e, in.dst, 1, "d", a);
    if (in.kind == op::abcd) {
        e.line("const uint32_t lo = (s & 0x0Fu) + (d & 0x0Fu) + flag_x;");
        // A low digit sum above 9 skips the six unused codes: $19 + $28 has lo = $11, adjusted to
        // $17, and r = $47.
        e.line("uint32_t r = (s & 0xF0u) + (d & 0xF0u) + (lo > 9 ? lo + 6 : lo);");
        e.line("flag_x = flag_c = r > 0x99u;");
        // Taking off $A0 drops the hundred: $75 + $50 gives $C5, then $25 with carry.
        e.line("if (flag_c) r -= 0xA0u;");
        e.line("flag_v = (~lo & r) >> 7 & 1u;");
        e.line("flag_n = r >> 7 & 1u;");
        e.line("r &= 0xFFu;");
    } else {
        // lo is unsigned, so a borrow wraps to a huge value and passes the lo > 9 test. $42 - $17
        // has lo = -5, adjusted to -11, and r = $30 - 11 = $25.
        e.line("const uint32_t lo = (d & 0x0Fu) - (s & 0x0Fu) - flag_x;");
        e.line("uint32_t r = (d & 0xF0u) - (s & 0xF0u) + (lo > 9 ? lo - 6 : lo);");
        // A borrow from the high digit wraps too: $10 - $20 is far above $99, and adding $A0
        // leaves $90 with C and X set.
        e.line("flag_x = flag_c = r > 0x99u;");
        e.line("if (flag_c) r += 0xA0u;");
        e.line("r &= 0xFFu;");
        e.line("flag_v = (~lo & r) >> 7 & 1u;");
        e.line("flag_n = r >> 7 & 1u;");
    }
    e.line("if (r != 0) flag_z = 0;");
    write_operand(e, in.dst, 1, "r", a);
}
