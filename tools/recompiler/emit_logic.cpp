// AND, OR, EOR (register and immediate forms) and NOT.
#include "emitter.h"

void emit_logic_family(emitter& e) {
    const instruction& in = e.in;
    e.count(static_cast<int>(in.cycles));
    const std::string a = is_memory(in.dst) ? operand_address(e, in.dst, in.size, "d_at") : "";
    if (in.kind == op::not_) {
        const std::string d = read_operand(e, in.dst, in.size, "d", a);
        e.line("const uint32_t r = ~" + d + " & " + size_mask(in.size) + ";");
    } else {
        // The source is a register or an immediate, so reading it after the
        // destination's address makes no access out of order.
        const std::string s = read_operand(e, in.src, in.size, "s");
        const std::string d = read_operand(e, in.dst, in.size, "d", a);
        const char* sign = in.kind == op::and_ ? " & " : in.kind == op::or_ ? " | " : " ^ ";
        e.line("const uint32_t r = " + d + sign + s + ";");
    }
    set_nz(e, "r", in.size, true);
    write_operand(e, in.dst, in.size, "r", a);
}
