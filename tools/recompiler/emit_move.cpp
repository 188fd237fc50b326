// Moves, effective-address loads, register exchanges, CLR, TST, Scc, LINK, UNLK.
#include "emitter.h"

namespace {

// Emits data movement: values between registers and memory, addresses into registers or onto the
// stack, and stack frames. emit_move_family handles the short cases itself and passes MOVE, CLR
// and Scc to routines of their own. Operand text from read_operand and operand_address is pasted
// into later lines, so the order of the calls is the order in which the emitted code touches
// registers and memory.
std::string dn(unsigned reg) { return "cpu_d[" + std::to_string(reg) + "]"; }
std::string an(unsigned reg) { return "cpu_a[" + std::to_string(reg) + "]"; }

// The source is read before the destination address is formed, so when both operands step the same
// register, as in MOVE (A0)+,(A0)+, the source takes its step first.
void emit_move(emitter& e) {
    const instruction& in = e.in;
    e.count(static_cast<int>(in.cycles));
    const std::string s = read_operand(e, in.src, in.size, "s");
    // An address register takes all 32 bits, a word being sign-extended, and the return comes
    // before the flag code because MOVEA changes no flags.
    if (in.kind == op::movea) {
        e.line(an(in.dst.reg) + " = " + (in.size == 2 ? sign_extend16(s) : s) + ";");
        return;
    }
    set_nz(e, s, in.size, true);
    if (!is_memory(in.dst)) {
        write_operand(e, in.dst, in.size, s, "");
        return;
    }
    const std::string a = operand_address(e, in.dst, in.size, "d_at");
    if (in.size == 4 && in.dst.mode == ea_mode::predec) {
        // A long pushed through -(An) goes out low word first, as the 68000 stores it.
        e.line("bus_write16(" + a + " + 2u, " + s + " & 0xFFFFu);");
        e.line("bus_write16(" + a + ", " + s + " >> 16);");
        return;
    }
    e.line(write_stmt(in.size, a, s));
}

void emit_clr(emitter& e) {
    const instruction& in = e.in;
    e.count(static_cast<int>(in.cycles));
    // The destination is written without being read.
    const std::string a = is_memory(in.dst) ? operand_address(e, in.dst, in.size, "d_at") : "";
    // The result is known to be zero, so the flags are constants.
    e.line("flag_n = 0;");
    e.line("flag_z = 1;");
    e.line("flag_v = 0;");
    e.line("flag_c = 0;");
    write_operand(e, in.dst, in.size, "0u", a);
}

// Stores $FF or $00 in a byte. In a data register a true condition costs two cycles more, so the
// count is emitted as a choice made at run time; a memory destination has one fixed cost.
void emit_scc(emitter& e) {
    const instruction& in = e.in;
    if (in.dst.mode == ea_mode::dreg) {
        e.count(-1);
        // The condition is captured once, before the destination's address code and the write.
        e.line("const bool holds = " + condition(in.cond) + ";");
        e.line("cycle_count += holds ? " + std::to_string(in.cycles + 2) + " : " + std::to_string(in.cycles) + ";");
    } else {
        e.count(static_cast<int>(in.cycles));
        e.line("const bool holds = " + condition(in.cond) + ";");
    }
    const std::string a = is_memory(in.dst) ? operand_address(e, in.dst, 1, "d_at") : "";
    write_operand(e, in.dst, 1, "(holds ? 0xFFu : 0u)", a);
}

}  // namespace

void emit_move_family(emitter& e) {
    const instruction& in = e.in;
    switch (in.kind) {
        case op::move: case op::movea:
            emit_move(e);
            break;
        case op::moveq:
            e.count(static_cast<int>(in.cycles));
            // The immediate is used as a full 32-bit value, so it must arrive sign-extended. N and
            // Z are settled during translation: $FFFFFFFF emits flag_n = 1 and flag_z = 0.
            e.line(dn(in.dst.reg) + " = " + hex32(in.src.value) + ";");
            e.line(std::string("flag_n = ") + ((in.src.value >> 31) ? "1;" : "0;"));
            e.line(std::string("flag_z = ") + (in.src.value == 0 ? "1;" : "0;"));
            e.line("flag_v = 0;");
            e.line("flag_c = 0;");
            break;
        case op::lea: {
            e.count(static_cast<int>(in.cycles));
            // Only the address is wanted, so no memory operand is read and no flags change.
            const std::string a = operand_address(e, in.src, 4, "s_at");
            e.line(an(in.dst.reg) + " = " + a + ";");
            break;
        }
        case op::pea: {
            e.count(static_cast<int>(in.cycles));
            // The address is formed ahead of the push, which moves A7.
            const std::string a = operand_address(e, in.src, 4, "s_at");
            e.line("stack_push32(" + a + ");");
            break;
        }
        case op::exg: {
            e.count(static_cast<int>(in.cycles));
            // Each side may be a data or an address register, so the kind is looked up separately
            // for the two.
            const std::string x = in.src.mode == ea_mode::dreg ? dn(in.src.reg) : an(in.src.reg);
            const std::string y = in.dst.mode == ea_mode::dreg ? dn(in.dst.reg) : an(in.dst.reg);
            e.line("const uint32_t t = " + x + ";");
            e.line(x + " = " + y + ";");
            e.line(y + " = t;");
            break;
        }
        case op::swap:
            e.count(static_cast<int>(in.cycles));
            // The halves trade places: $12345678 becomes $56781234. N and Z then describe all 32
            // bits.
            e.line("const uint32_t r = " + dn(in.dst.reg) + " >> 16 | " + dn(in.dst.reg) + " << 16;");
            set_nz(e, "r", 4, true);
            e.line(dn(in.dst.reg) + " = r;");
            break;
        case op::ext_w:
            e.count(static_cast<int>(in.cycles));
            // The low byte is widened to a word, $80 to $FF80, and stored with size 2, while EXT.L
            // below assigns the whole register.
            e.line("const uint32_t r = static_cast<uint32_t>(static_cast<int8_t>(" + dn(in.dst.reg) + ")) & 0xFFFFu;");
            set_nz(e, "r", 2, true);
            write_operand(e, in.dst, 2, "r", "");
            break;
        case op::ext_l:
            e.count(static_cast<int>(in.cycles));
            e.line("const uint32_t r = " + sign_extend16(dn(in.dst.reg)) + ";");
            set_nz(e, "r", 4, true);
            e.line(dn(in.dst.reg) + " = r;");
            break;
        case op::clr:
            emit_clr(e);
            break;
        case op::tst: {
            e.count(static_cast<int>(in.cycles));
            const std::string d = read_operand(e, in.dst, in.size, "d");
            set_nz(e, d, in.size, true);
            break;
        }
        case op::scc:
            emit_scc(e);
            break;
        case op::link:
            e.count(static_cast<int>(in.cycles));
            // The order matters: the old An is saved, An takes the stack pointer after that push,
            // and only then is room made. With A7 = $1000 and a displacement of -8, An becomes
            // $FFC and A7 $FF4; the negative value works by unsigned wraparound.
            e.line("stack_push32(" + an(in.dst.reg) + ");");
            e.line(an(in.dst.reg) + " = cpu_a[7];");
            e.line("cpu_a[7] += " + hex32(in.src.value) + ";");
            break;
        case op::unlk:
            e.count(static_cast<int>(in.cycles));
            // Undoes LINK: A7 must take An before the pop overwrites An with the saved value.
            e.line("cpu_a[7] = " + an(in.dst.reg) + ";");
            e.line(an(in.dst.reg) + " = stack_pop32();");
            break;
        default:
            break;
    }
}
