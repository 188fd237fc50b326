/*
 * Turns the decoded instructions of one routine into the text of a C++ function. emit_routine
 * gives each instruction its own emitter, emit_one hands that to a family function, and the
 * operand and flag helpers append statements to its body. The blocks are joined only after all
 * bodies exist, because a backward branch may need a label on a block emitted earlier. The
 * generated code works on global registers, flags and cycle counters, and leaves by storing the
 * next address in cpu_pc and returning.
 */
#include "emitter.h"

#include <cstdio>

#include "kit.h"

// Null except during the interp_disassemble call in listing; the kit's read callbacks answer 0
// while it is null.
const code_image* disassembly_image = nullptr;

namespace {

// Both the goto and the label definition take their text from here, so they match. Address 0x400
// gives L_000400.
std::string label(uint32_t address) {
    char text[16];
    snprintf(text, sizeof text, "L_%06X", address);
    return text;
}

// The index register of an indexed mode's extension word, as a 32-bit term.
std::string index_term(uint16_t brief) {
    // Bits 12-14 hold the register number, bit 15 chooses an address register, and bit 11 takes
    // all 32 bits instead of a sign-extended low word. 0x9800 gives cpu_a[1] whole. The
    // displacement is not included; operand_address adds it from the operand.
    const unsigned reg = (brief >> 12) & 7;
    const std::string r = std::string((brief & 0x8000) ? "cpu_a[" : "cpu_d[") + std::to_string(reg) + "]";
    if (brief & 0x0800) return r;
    return "static_cast<uint32_t>(static_cast<int16_t>(" + r + "))";
}

// The switch has no default: a kind missing from it would emit an empty block, and control would
// run on into the next instruction.
void emit_one(emitter& e) {
    switch (e.in.kind) {
        case op::move: case op::movea: case op::moveq: case op::lea: case op::pea: case op::exg: case op::swap:
        case op::ext_w: case op::ext_l: case op::clr: case op::tst: case op::scc: case op::link: case op::unlk:
            emit_move_family(e);
            break;
        case op::add: case op::sub: case op::cmp: case op::adda: case op::suba: case op::cmpa: case op::addx:
        case op::subx: case op::neg: case op::negx:
            emit_arith_family(e);
            break;
        case op::and_: case op::or_: case op::eor: case op::not_:
            emit_logic_family(e);
            break;
        case op::abcd: case op::sbcd: case op::nbcd:
            emit_decimal_family(e);
            break;
        case op::asl: case op::asr: case op::lsl: case op::lsr: case op::rol: case op::ror: case op::roxl:
        case op::roxr:
            emit_shift_family(e);
            break;
        case op::btst: case op::bchg: case op::bclr: case op::bset:
            emit_bit_family(e);
            break;
        case op::movem_to_mem: case op::movem_to_reg:
            emit_movem_family(e);
            break;
        case op::mulu: case op::muls: case op::divu: case op::divs:
            emit_muldiv_family(e);
            break;
        case op::bra: case op::bsr: case op::bcc: case op::dbcc: case op::jmp: case op::jsr: case op::rts:
        case op::nop:
            emit_control_family(e);
            break;
        case op::move_from_sr: case op::move_to_ccr: case op::move_to_sr: case op::andi_ccr: case op::ori_ccr:
        case op::eori_ccr: case op::andi_sr: case op::ori_sr: case op::eori_sr: case op::move_to_usp:
        case op::move_from_usp: case op::rte: case op::trap: case op::chk: case op::illegal: case op::line_a:
        case op::line_f:
            emit_system_family(e);
            break;
        case op::untranslated:
            // The interpreter runs this instruction: leave in front of it.
            e.line("cpu_pc = " + hex32(e.in.address) + ";");
            e.line("return;");
            break;
    }
}

// "$00A3F0  MOVE.W D0,(A1)": the address and, where the code image is at
// hand, the kit's disassembly of the instruction.
std::string listing(const routine_plan& plan, uint32_t address) {
    char text[32];
    snprintf(text, sizeof text, "$%06X", address);
    std::string result = text;
    if (!plan.image) return result;
    disassembly_image = plan.image;
    char line[INTERP_DISASM_SIZE];
    interp_disassemble(line, address, 1);
    // Cleared again so that the pointer does not outlive the plan it came from.
    disassembly_image = nullptr;
    result += "  ";
    // The text ends up in a // comment of the generated source. A line break would end that
    // comment early, and a trailing backslash would join the next generated line to it.
    for (const char* c = line; *c; ++c) result += (*c == '\\' || *c == '\n' || *c == '\r') ? ' ' : *c;
    return result;
}

}  // namespace

// ---- emitter ---------------------------------------------------------------------------

void emitter::line(const std::string& text) {
    // Eight columns is the base because emit_routine opens each instruction's block at four.
    body += std::string(8 + 4 * depth, ' ');
    body += text;
    body += '\n';
}

void emitter::exit_to(uint32_t target) {
    line("cpu_pc = " + hex32(target) + ";");
    line("return;");
}

// The expression is evaluated when the generated code runs, and its whole 32-bit value goes into
// cpu_pc without masking.
void emitter::exit_to_computed(const std::string& expression) {
    line("cpu_pc = " + expression + ";");
    line("return;");
}

void emitter::transfer(uint32_t target) {
    // The test is against the translated instructions, not the entries, so a jump into the middle
    // of the routine stays native.
    if (!plan.code.count(target)) {
        exit_to(target);
        return;
    }
    // Recorded so that emit_routine writes the label; without it the goto would have no
    // destination.
    jumps_to.insert(target);
    // Equality counts as backward, so a branch to itself is checked as well. A forward branch gets
    // no check.
    if (target <= in.address) {
        // A backward branch: the budget check that bounds every native loop.
        line("if (cycle_count >= cycle_target) {");
        line("    cpu_pc = " + hex32(target) + ";");
        line("    return;");
        line("}");
    }
    line("goto " + label(target) + ";");
}

void emitter::count(int cycles) {
    line("native_instruction_count += 1;");
    if (cycles >= 0) line("cycle_count += " + std::to_string(cycles) + ";");
}

// False for kinds whose translation ends by leaving or jumping, including the writes to SR, which
// end the call. Conditional branches answer true because their untaken path goes on. A wrong true
// only adds a dead transfer, but a wrong false can let control run into an unrelated block.
bool falls_through(const instruction& in) {
    switch (in.kind) {
        case op::untranslated: case op::bra: case op::bsr: case op::jmp: case op::jsr: case op::rts:
        case op::rte: case op::trap: case op::illegal: case op::line_a: case op::line_f: case op::move_to_sr:
        case op::andi_sr: case op::ori_sr: case op::eori_sr:
            return false;
        default:
            return true;
    }
}

// ---- Operands --------------------------------------------------------------------------

std::string hex32(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08Xu", value);
    return text;
}

std::string size_mask(unsigned size) {
    return size == 1 ? "0xFFu" : size == 2 ? "0xFFFFu" : "0xFFFFFFFFu";
}

// A byte step on A7 is 2, which keeps the stack pointer even; otherwise the step is the operand
// size.
unsigned step_of(const operand& o, unsigned size) { return size == 1 && o.reg == 7 ? 2 : size; }

bool is_memory(const operand& o) {
    return o.mode != ea_mode::dreg && o.mode != ea_mode::areg && o.mode != ea_mode::imm && o.mode != ea_mode::none;
}

// Call this once per operand: each call emits the register change again. An instruction that reads
// and writes the same place passes the returned name to both read_operand and write_operand.
std::string operand_address(emitter& e, const operand& o, unsigned size, const std::string& name) {
    const std::string an = "cpu_a[" + std::to_string(o.reg) + "]";
    std::string address;
    switch (o.mode) {
        case ea_mode::ind: address = an; break;
        case ea_mode::postinc:
            // The old register value is saved before the increment, since that is the address to
            // access.
            e.line("const uint32_t " + name + " = " + an + ";");
            e.line(an + " += " + std::to_string(step_of(o, size)) + ";");
            return name;
        case ea_mode::predec:
            // Here the register changes first, and the local declared below copies the lowered
            // value.
            e.line(an + " -= " + std::to_string(step_of(o, size)) + ";");
            address = an;
            break;
        case ea_mode::disp: address = an + " + " + hex32(static_cast<uint32_t>(o.disp)); break;
        case ea_mode::index:
            address = an + " + " + hex32(static_cast<uint32_t>(o.disp)) + " + " + index_term(o.brief);
            break;
        // These modes need no register at run time; the operand's value is used as the complete
        // address.
        case ea_mode::absw: case ea_mode::absl: case ea_mode::pcdisp: address = hex32(o.value); break;
        case ea_mode::pcindex: address = hex32(o.value) + " + " + index_term(o.brief); break;
        default: address = "0u"; break;
    }
    e.line("const uint32_t " + name + " = " + address + ";");
    return name;
}

std::string read_expr(unsigned size, const std::string& address) {
    return std::string(size == 1 ? "bus_read8(" : size == 2 ? "bus_read16(" : "bus_read32(") + address + ")";
}

std::string write_stmt(unsigned size, const std::string& address, const std::string& value) {
    return std::string(size == 1 ? "bus_write8(" : size == 2 ? "bus_write16(" : "bus_write32(") + address + ", " +
           value + ");";
}

std::string read_operand(emitter& e, const operand& o, unsigned size, const std::string& name,
                         const std::string& address) {
    std::string value;
    const std::string mask = size == 4 ? "" : " & " + size_mask(size);
    switch (o.mode) {
        case ea_mode::dreg: value = "cpu_d[" + std::to_string(o.reg) + "]" + mask; break;
        case ea_mode::areg: value = "cpu_a[" + std::to_string(o.reg) + "]" + mask; break;
        case ea_mode::imm: {
            // An immediate is cut to size during translation: 0x1FF as a byte becomes 0x000000FFu.
            const uint32_t m = size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFF;
            value = hex32(o.value & m);
            break;
        }
        default:
            // No mask is added for memory, since read_expr picks the bus call of the operand's
            // width.
            value = read_expr(size, address.empty() ? operand_address(e, o, size, name + "_at") : address);
            break;
    }
    e.line("const uint32_t " + name + " = " + value + ";");
    return name;
}

// The value is pasted in front of & without parentheses, so pass a name or an expression that
// binds tighter. For a memory operand the address must already be computed; nothing is derived
// here.
void write_operand(emitter& e, const operand& o, unsigned size, const std::string& value, const std::string& address) {
    if (o.mode == ea_mode::dreg) {
        const std::string dn = "cpu_d[" + std::to_string(o.reg) + "]";
        if (size == 4) e.line(dn + " = " + value + ";");
        else if (size == 2) e.line(dn + " = (" + dn + " & 0xFFFF0000u) | (" + value + " & 0xFFFFu);");
        else e.line(dn + " = (" + dn + " & 0xFFFFFF00u) | (" + value + " & 0xFFu);");
        return;
    }
    if (o.mode == ea_mode::areg) {
        // An address register is replaced whole whatever the size, so a word value must arrive
        // already sign-extended.
        e.line("cpu_a[" + std::to_string(o.reg) + "] = " + value + ";");
        return;
    }
    e.line(write_stmt(size, address, value));
}

std::string msb(const std::string& value, unsigned size) {
    return "((" + value + " >> " + std::to_string(size * 8 - 1) + ") & 1u)";
}

// The value's text is repeated in several statements without parentheses, so it should be a plain
// local name. X is left alone.
void set_nz(emitter& e, const std::string& value, unsigned size, bool clear_vc) {
    e.line("flag_n = " + msb(value, size) + ";");
    if (size == 4) e.line("flag_z = " + value + " == 0;");
    else e.line("flag_z = (" + value + " & " + size_mask(size) + ") == 0;");
    if (clear_vc) {
        e.line("flag_v = 0;");
        e.line("flag_c = 0;");
    }
}

std::string condition(unsigned cond) {
    // Indexed by the 68000 condition code: 6 is NE, 7 is EQ. The later entries have no outer
    // parentheses, so wrap the text before negating or combining it.
    static const char* const TESTS[16] = {
        "true", "false", "!(flag_c | flag_z)", "(flag_c | flag_z)", "!flag_c", "flag_c", "!flag_z", "flag_z",
        "!flag_v", "flag_v", "!flag_n", "flag_n", "flag_n == flag_v", "flag_n != flag_v",
        "!flag_z && flag_n == flag_v", "flag_z || flag_n != flag_v",
    };
    return TESTS[cond & 15];
}

std::string sign_extend16(const std::string& value) {
    return "static_cast<uint32_t>(static_cast<int16_t>(" + value + "))";
}

// ---- The routine ------------------------------------------------------------------------

std::string emit_routine(const routine_plan& plan) {
    std::map<uint32_t, emitter> parts;
    std::set<uint32_t> labelled;
    const bool single = plan.entries.size() == 1;
    // Both the code and the entries must be non-empty, as their first elements are read here.
    const bool start_first = plan.code.begin()->first == *plan.entries.begin();
    // A single entry at the lowest address is reached by running into the first block, so it gets
    // a label only if some branch jumps to it.
    if (!single || !start_first) labelled.insert(plan.entries.begin(), plan.entries.end());
    for (auto it = plan.code.begin(); it != plan.code.end(); ++it) {
        const instruction& in = it->second;
        emitter e{plan, in, "", {}};
        emit_one(e);
        if (falls_through(in)) {
            auto next = std::next(it);
            // The following block may not be the instruction that executes next. If a four-byte
            // instruction at 0x100 is followed in the map by one at 0x102, or by a gap, a transfer
            // to 0x104 is appended.
            if (next == plan.code.end() || next->first != next_address(in)) e.transfer(next_address(in));
        }
        labelled.insert(e.jumps_to.begin(), e.jumps_to.end());
        parts.emplace(it->first, std::move(e));
    }

    std::string out = "void " + plan.name + "() {\n";
    if (single) {
        // The whole 32-bit PC is compared, so an address that differs only in its top byte is
        // reported too.
        out += "    if (cpu_pc != " + hex32(*plan.entries.begin()) + ") exec_report_bad_entry(cpu_pc);\n";
        if (!start_first) out += "    goto " + label(*plan.entries.begin()) + ";\n";
    } else {
        out += "    switch (cpu_pc) {\n";
        for (uint32_t entry : plan.entries) out += "        case " + hex32(entry) + ": goto " + label(entry) + ";\n";
        out += "        default: exec_report_bad_entry(cpu_pc);\n    }\n";
    }
    for (auto& [address, part] : parts) {
        // The label stands outside the braces. Each block has its own scope, so locals can reuse
        // names and a goto does not jump past an initialisation in its own scope.
        if (labelled.count(address)) out += label(address) + ":\n";
        out += "    {  // " + listing(plan, address) + "\n";
        out += part.body;
        out += "    }\n";
    }
    out += "}\n";
    return out;
}
