// The status register and CCR, MOVE USP, RTE and the instructions that raise
// exceptions. Whole-SR writes go through cpu_set_sr and end the call so the
// executor sees the new interrupt mask before the next instruction.
#include "emitter.h"

namespace {

// Emits the instructions that touch processor state or enter an exception. Changes to the
// condition codes alone unpack a value into the separate flag variables and carry on, while a
// write of the whole status register, RTE and the unconditional exceptions end the emitted call.
// Cycles are counted at the top of emit_system_family so that they are in place before any of
// those returns. The value passed here is pasted into five lines, so it must be text that can be
// evaluated repeatedly.
void set_ccr_from(emitter& e, const std::string& value) {
    e.line("flag_x = (" + value + " >> 4) & 1u;");
    e.line("flag_n = (" + value + " >> 3) & 1u;");
    e.line("flag_z = (" + value + " >> 2) & 1u;");
    e.line("flag_v = (" + value + " >> 1) & 1u;");
    e.line("flag_c = " + value + " & 1u;");
}

// Gives the operator for an immediate form; the EOR kinds take the default.
const char* combine(op kind) {
    switch (kind) {
        case op::andi_ccr: case op::andi_sr: return " & ";
        case op::ori_ccr: case op::ori_sr: return " | ";
        default: return " ^ ";
    }
}

// The new value is installed first, then the routine exits to the following instruction instead of
// falling into it.
void write_sr_and_leave(emitter& e, const std::string& value) {
    e.line("cpu_set_sr(static_cast<uint16_t>(" + value + "));");
    e.exit_to(next_address(e.in));
}

// stacked_pc is the address the handler will find on the stack, and the caller chooses between
// this instruction and the next.
void raise(emitter& e, unsigned vector, uint32_t stacked_pc) {
    e.line("cpu_take_exception(" + std::to_string(vector) + ", " + hex32(stacked_pc) + ");");
    e.line("return;");
}

}  // namespace

void emit_system_family(emitter& e) {
    const instruction& in = e.in;
    e.count(static_cast<int>(in.cycles));
    const std::string imm = hex32(in.imm);
    switch (in.kind) {
        case op::move_from_sr: {
            // Written without a read of the destination.
            const std::string a = is_memory(in.dst) ? operand_address(e, in.dst, 2, "d_at") : "";
            write_operand(e, in.dst, 2, "uint32_t{cpu_compose_sr()}", a);
            break;
        }
        case op::move_to_ccr: {
            const std::string s = read_operand(e, in.src, 2, "s");
            set_ccr_from(e, s);
            break;
        }
        case op::move_to_sr: {
            const std::string s = read_operand(e, in.src, 2, "s");
            write_sr_and_leave(e, s);
            break;
        }
        case op::andi_ccr: case op::ori_ccr: case op::eori_ccr:
            // The five condition bits are copied into r first, because set_ccr_from overwrites the
            // flags one by one and must not read a half-changed set.
            e.line("const uint32_t r = (cpu_compose_sr() & 0x1Fu)" + std::string(combine(in.kind)) + imm + ";");
            set_ccr_from(e, "r");
            break;
        case op::andi_sr: case op::ori_sr: case op::eori_sr:
            write_sr_and_leave(e, "cpu_compose_sr()" + std::string(combine(in.kind)) + imm);
            break;
        case op::move_to_usp: {
            const std::string an = "cpu_a[" + std::to_string(in.src.reg) + "]";
            // In supervisor mode A7 is the supervisor stack and the user pointer waits in
            // cpu_other_sp; otherwise A7 is itself the user pointer.
            e.line("if (flag_s) cpu_other_sp = " + an + ";");
            e.line("else cpu_a[7] = " + an + ";");
            break;
        }
        case op::move_from_usp:
            e.line("cpu_a[" + std::to_string(in.dst.reg) + "] = flag_s ? cpu_other_sp : cpu_a[7];");
            break;
        case op::rte:
            // The status word lies on top, with the return address above it in memory. Both are
            // taken off before cpu_set_sr, since clearing the S bit makes A7 the user stack
            // pointer.
            e.line("const uint32_t sr = bus_read16(cpu_a[7]);");
            e.line("cpu_a[7] += 2;");
            e.line("cpu_pc = stack_pop32();");
            e.line("cpu_set_sr(static_cast<uint16_t>(sr));");
            e.line("return;");
            break;
        case op::trap:
            // TRAP #0 to #15 use vectors 32 to 47, and the stacked address is the next
            // instruction's, so a return goes on after the trap.
            raise(e, 32 + in.imm, next_address(in));
            break;
        case op::chk: {
            const std::string s = read_operand(e, in.src, 2, "s");
            e.line("const int32_t bound = static_cast<int16_t>(" + s + ");");
            e.line("const int32_t v = static_cast<int16_t>(cpu_d[" + std::to_string(in.dst.reg) + "]);");
            e.line("flag_z = v == 0;");
            e.line("flag_v = 0;");
            e.line("flag_c = 0;");
            // Both sides are signed words. With bound 4, a value of 5 traps with N = 0 and -1
            // traps with N = 1; 0 to 4 go on with N unchanged.
            e.line("if (v < 0 || v > bound) {");
            e.line("    flag_n = v < 0;");
            e.line("    cpu_take_exception(6, " + hex32(next_address(in)) + ");");
            e.line("    return;");
            e.line("}");
            break;
        }
        // These three stack the instruction's own address, so the handler can look at the opcode
        // that raised them.
        case op::illegal: raise(e, 4, in.address); break;
        case op::line_a: raise(e, 10, in.address); break;
        case op::line_f: raise(e, 11, in.address); break;
        default: break;
    }
}
