// Branches, calls, jumps and returns.
#include "emitter.h"

namespace {

// Emits the instructions that change the flow of control. Bcc, DBcc and BRA hand their target to
// e.transfer, while calls, jumps and returns leave through exit_to or exit_to_computed. Calls push
// the address of the next instruction before they leave, and RTS pops its target from the same
// stack.
std::string dn(unsigned reg) { return "cpu_d[" + std::to_string(reg) + "]"; }

// The taken and untaken paths cost different amounts, so cycles are added by emitted code on each
// path. The untaken cost follows the block without an else: it relies on the transfer leaving, or
// both costs would be added.
void emit_bcc(emitter& e) {
    const instruction& in = e.in;
    e.count(-1);
    e.line("if (" + condition(in.cond) + ") {");
    e.line("    cycle_count += " + std::to_string(in.cycles) + ";");
    e.depth++;
    e.transfer(in.target);
    e.depth--;
    e.line("}");
    e.line(std::string("cycle_count += ") + (in.short_branch ? "8;" : "12;"));
}

void emit_dbcc(emitter& e) {
    const instruction& in = e.in;
    const std::string d = dn(in.dst.reg);
    e.count(-1);
    e.line("if (" + condition(in.cond) + ") {");
    e.line("    cycle_count += " + std::to_string(in.cycles) + ";");
    e.line("} else {");
    // Only the low word counts. $00050000 becomes $0005FFFF, and that wrap to $FFFF ends the loop,
    // so a starting count of n branches back n times.
    e.line("    const uint32_t left = (" + d + " - 1) & 0xFFFFu;");
    e.line("    " + d + " = (" + d + " & 0xFFFF0000u) | left;");
    e.line("    if (left != 0xFFFFu) {");
    e.line("        cycle_count += 10;");
    e.depth += 2;
    e.transfer(in.target);
    e.depth -= 2;
    e.line("    }");
    // Reached only when the counter has run out, since the transfer above leaves this path.
    e.line("    cycle_count += 14;");
    e.line("}");
}

}  // namespace

void emit_control_family(emitter& e) {
    const instruction& in = e.in;
    switch (in.kind) {
        case op::bcc:
            emit_bcc(e);
            break;
        case op::dbcc:
            emit_dbcc(e);
            break;
        case op::bra:
            e.count(static_cast<int>(in.cycles));
            e.transfer(in.target);
            break;
        case op::bsr:
            e.count(static_cast<int>(in.cycles));
            e.line("stack_push32(" + hex32(next_address(in)) + ");");
            e.exit_to(in.target);
            break;
        case op::jmp:
            e.count(static_cast<int>(in.cycles));
            if (in.target_known) e.exit_to(in.target);
            else e.exit_to_computed(operand_address(e, in.src, 4, "target"));
            break;
        case op::jsr: {
            e.count(static_cast<int>(in.cycles));
            // The target is worked out ahead of the push, so any statements this emits see A7
            // before the return address goes on the stack.
            const std::string target = in.target_known ? hex32(in.target) : operand_address(e, in.src, 4, "target");
            e.line("stack_push32(" + hex32(next_address(in)) + ");");
            e.exit_to_computed(target);
            break;
        }
        case op::rts:
            e.count(static_cast<int>(in.cycles));
            e.exit_to_computed("stack_pop32()");
            break;
        case op::nop:
            e.count(static_cast<int>(in.cycles));
            break;
        default:
            break;
    }
}
