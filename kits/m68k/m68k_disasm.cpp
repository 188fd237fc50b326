// One line of 68000 assembly for the instruction at an address, for reports
// and debugging. It reads memory through the disassembler callbacks only.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "m68k.h"
#include "m68k_decode.h"

using namespace m68k_decode;

namespace {

struct reader {
    uint32_t start;
    uint32_t pc;
    uint32_t word() {
        uint32_t w = interp_disasm_read16(pc & 0xFFFFFE) & 0xFFFF;
        pc += 2;
        return w;
    }
    uint32_t lng() {
        uint32_t l = interp_disasm_read32(pc & 0xFFFFFE);
        pc += 4;
        return l;
    }
};

std::string format(const char* fmt, ...) {
    char text[64];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

std::string hex(uint32_t v) { return format("$%X", v); }

std::string signed_hex(int32_t v) {
    return v < 0 ? format("-$%X", static_cast<uint32_t>(-static_cast<int64_t>(v))) : format("$%X", static_cast<uint32_t>(v));
}

std::string index_text(uint32_t ext) {
    return format("%c%u.%c", ext & 0x8000 ? 'A' : 'D', (ext >> 12) & 7, ext & 0x800 ? 'L' : 'W');
}

std::string operand(reader& r, int m, unsigned reg, int size) {
    switch (m) {
    case DN: return format("D%u", reg);
    case AN: return format("A%u", reg);
    case AI: return format("(A%u)", reg);
    case PI: return format("(A%u)+", reg);
    case PD: return format("-(A%u)", reg);
    case DI: return signed_hex(static_cast<int16_t>(r.word())) + format("(A%u)", reg);
    case IX: {
        uint32_t ext = r.word();
        return signed_hex(static_cast<int8_t>(ext)) + format("(A%u,", reg) + index_text(ext) + ")";
    }
    case AW: return hex(r.word()) + ".W";
    case AL: return hex(r.lng()) + ".L";
    case PCDI: {
        uint32_t base = r.pc;
        return hex((base + static_cast<uint32_t>(static_cast<int16_t>(r.word()))) & 0xFFFFFF) + "(PC)";
    }
    case PCIX: {
        uint32_t ext = r.word();
        return signed_hex(static_cast<int8_t>(ext)) + "(PC," + index_text(ext) + ")";
    }
    default:
        if (size == 4) return "#" + hex(r.lng());
        return "#" + hex(size == 1 ? r.word() & 0xFF : r.word());
    }
}

// "D0-D2/A6" style; for -(An) the list word runs from A7 down to D0.
std::string register_list(uint32_t list, bool reversed) {
    auto in_list = [&](int r) { return (list >> (reversed ? 15 - r : r)) & 1; };
    std::string out;
    for (int r = 0; r < 16;) {
        if (!in_list(r)) {
            ++r;
            continue;
        }
        int last = r;
        while (last + 1 < 16 && (last + 1) / 8 == r / 8 && in_list(last + 1)) ++last;
        if (!out.empty()) out += '/';
        out += format("%c%d", r < 8 ? 'D' : 'A', r & 7);
        if (last > r) out += format("-%c%d", r < 8 ? 'D' : 'A', last & 7);
        r = last + 1;
    }
    return out.empty() ? "0" : out;
}

const char* suffix(int size) { return size == 1 ? ".B" : size == 2 ? ".W" : ".L"; }

const char* const CONDITIONS[16] = {"T", "F", "HI", "LS", "CC", "CS", "NE", "EQ",
                                    "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};

std::string name_sized(const char* base, int size) { return std::string(base) + suffix(size); }

}  // namespace

unsigned interp_disassemble(char* buffer, uint32_t pc, unsigned) {
    reader r{pc, pc};
    const uint32_t op = r.word();
    const decoded d = decode(static_cast<uint16_t>(op));
    const unsigned ry = op & 7, rx = (op >> 9) & 7;
    std::string mnemonic, args;
    auto ea = [&](int size) { return operand(r, d.mode, ry, size); };
    auto dx = [&] { return format("D%u", rx); };
    auto ax = [&] { return format("A%u", rx); };

    switch (d.kind) {
    case K_ILLEGAL: mnemonic = op == 0x4AFC ? "ILLEGAL" : "DC.W"; if (op != 0x4AFC) args = hex(op); break;
    case K_LINE_A: mnemonic = "LINEA"; args = hex(op); break;
    case K_LINE_F: mnemonic = "LINEF"; args = hex(op); break;
    case K_ORI: case K_ANDI: case K_EORI: case K_ADDI: case K_SUBI: case K_CMPI: {
        static const char* names[] = {"ORI", "ANDI", "EORI", "ADDI", "SUBI", "CMPI"};
        mnemonic = name_sized(names[d.kind - K_ORI], d.size);
        std::string imm = operand(r, IMM, 0, d.size);
        args = imm + "," + ea(d.size);
        break;
    }
    case K_ORI_CCR: case K_ANDI_CCR: case K_EORI_CCR: {
        static const char* names[] = {"ORI", "ANDI", "EORI"};
        mnemonic = names[d.kind - K_ORI_CCR];
        args = "#" + hex(r.word() & 0xFF) + ",CCR";
        break;
    }
    case K_ORI_SR: case K_ANDI_SR: case K_EORI_SR: {
        static const char* names[] = {"ORI", "ANDI", "EORI"};
        mnemonic = names[d.kind - K_ORI_SR];
        args = "#" + hex(r.word()) + ",SR";
        break;
    }
    case K_BTST_I: case K_BCHG_I: case K_BCLR_I: case K_BSET_I: {
        static const char* names[] = {"BTST", "BCHG", "BCLR", "BSET"};
        mnemonic = names[d.kind - K_BTST_I];
        std::string bit = "#" + format("%u", r.word() & 0xFF);
        args = bit + "," + ea(1);
        break;
    }
    case K_BTST_R: case K_BCHG_R: case K_BCLR_R: case K_BSET_R: {
        static const char* names[] = {"BTST", "BCHG", "BCLR", "BSET"};
        mnemonic = names[d.kind - K_BTST_R];
        args = dx() + "," + ea(1);
        break;
    }
    case K_MOVEP_W_LOAD: case K_MOVEP_L_LOAD: {
        mnemonic = name_sized("MOVEP", d.size);
        args = signed_hex(static_cast<int16_t>(r.word())) + format("(A%u),", ry) + dx();
        break;
    }
    case K_MOVEP_W_STORE: case K_MOVEP_L_STORE: {
        mnemonic = name_sized("MOVEP", d.size);
        args = dx() + "," + signed_hex(static_cast<int16_t>(r.word())) + format("(A%u)", ry);
        break;
    }
    case K_MOVE: {
        mnemonic = name_sized(d.mode2 == AN ? "MOVEA" : "MOVE", d.size);
        std::string src = ea(d.size);
        args = src + "," + operand(r, d.mode2, rx, d.size);
        break;
    }
    case K_MOVEQ: mnemonic = "MOVEQ"; args = "#" + signed_hex(static_cast<int8_t>(op)) + "," + dx(); break;
    case K_NEGX: case K_CLR: case K_NEG: case K_NOT: case K_TST: {
        static const char* names[] = {"NEGX", "CLR", "NEG", "NOT", "TST"};
        mnemonic = name_sized(names[d.kind - K_NEGX], d.size);
        args = ea(d.size);
        break;
    }
    case K_MOVE_FROM_SR: mnemonic = "MOVE"; args = "SR," + ea(2); break;
    case K_MOVE_TO_CCR: mnemonic = "MOVE"; args = ea(2) + ",CCR"; break;
    case K_MOVE_TO_SR: mnemonic = "MOVE"; args = ea(2) + ",SR"; break;
    case K_NBCD: mnemonic = "NBCD"; args = ea(1); break;
    case K_SWAP: mnemonic = "SWAP"; args = format("D%u", ry); break;
    case K_PEA: mnemonic = "PEA"; args = ea(4); break;
    case K_EXT_W: mnemonic = "EXT.W"; args = format("D%u", ry); break;
    case K_EXT_L: mnemonic = "EXT.L"; args = format("D%u", ry); break;
    case K_MOVEM_STORE: {
        mnemonic = name_sized("MOVEM", d.size);
        std::string list = register_list(r.word(), d.mode == PD);
        args = list + "," + ea(d.size);
        break;
    }
    case K_MOVEM_LOAD: {
        mnemonic = name_sized("MOVEM", d.size);
        std::string list = register_list(r.word(), false);
        args = ea(d.size) + "," + list;
        break;
    }
    case K_TAS: mnemonic = "TAS"; args = ea(1); break;
    case K_TRAP: mnemonic = "TRAP"; args = format("#%u", op & 15); break;
    case K_LINK: mnemonic = "LINK"; args = format("A%u,#", ry) + signed_hex(static_cast<int16_t>(r.word())); break;
    case K_UNLK: mnemonic = "UNLK"; args = format("A%u", ry); break;
    case K_MOVE_TO_USP: mnemonic = "MOVE"; args = format("A%u,USP", ry); break;
    case K_MOVE_FROM_USP: mnemonic = "MOVE"; args = format("USP,A%u", ry); break;
    case K_RESET: mnemonic = "RESET"; break;
    case K_NOP: mnemonic = "NOP"; break;
    case K_STOP: mnemonic = "STOP"; args = "#" + hex(r.word()); break;
    case K_RTE: mnemonic = "RTE"; break;
    case K_RTS: mnemonic = "RTS"; break;
    case K_TRAPV: mnemonic = "TRAPV"; break;
    case K_RTR: mnemonic = "RTR"; break;
    case K_JSR: mnemonic = "JSR"; args = ea(4); break;
    case K_JMP: mnemonic = "JMP"; args = ea(4); break;
    case K_CHK: mnemonic = "CHK.W"; args = ea(2) + "," + dx(); break;
    case K_LEA: mnemonic = "LEA"; args = ea(4) + "," + ax(); break;
    case K_ADDQ: case K_SUBQ:
        mnemonic = name_sized(d.kind == K_ADDQ ? "ADDQ" : "SUBQ", d.size);
        args = format("#%u,", rx ? rx : 8) + ea(d.size);
        break;
    case K_SCC: mnemonic = std::string("S") + CONDITIONS[(op >> 8) & 15]; args = ea(1); break;
    case K_DBCC: {
        mnemonic = std::string("DB") + CONDITIONS[(op >> 8) & 15];
        uint32_t base = r.pc;
        args = format("D%u,", ry) + hex((base + static_cast<uint32_t>(static_cast<int16_t>(r.word()))) & 0xFFFFFF);
        break;
    }
    case K_BCC: case K_BRA: case K_BSR: {
        mnemonic = d.kind == K_BRA ? "BRA" : d.kind == K_BSR ? "BSR" : std::string("B") + CONDITIONS[(op >> 8) & 15];
        uint32_t base = r.pc;
        int32_t displacement = static_cast<int8_t>(op);
        if (displacement == 0) displacement = static_cast<int16_t>(r.word());
        else mnemonic += ".S";
        args = hex((base + static_cast<uint32_t>(displacement)) & 0xFFFFFF);
        break;
    }
    case K_OR_TO_REG: case K_AND_TO_REG: case K_ADD_TO_REG: case K_SUB_TO_REG: case K_CMP: {
        static const char* names[] = {"OR", "AND", "ADD", "SUB", "CMP"};
        mnemonic = name_sized(names[d.kind - K_OR_TO_REG], d.size);
        args = ea(d.size) + "," + dx();
        break;
    }
    case K_OR_TO_EA: case K_AND_TO_EA: case K_ADD_TO_EA: case K_SUB_TO_EA: case K_EOR: {
        static const char* names[] = {"OR", "AND", "ADD", "SUB", "EOR"};
        mnemonic = name_sized(names[d.kind - K_OR_TO_EA], d.size);
        args = dx() + "," + ea(d.size);
        break;
    }
    case K_ADDA: case K_SUBA: case K_CMPA: {
        static const char* names[] = {"ADDA", "SUBA", "CMPA"};
        mnemonic = name_sized(names[d.kind - K_ADDA], d.size);
        args = ea(d.size) + "," + ax();
        break;
    }
    case K_ADDX_R: case K_SUBX_R:
        mnemonic = name_sized(d.kind == K_ADDX_R ? "ADDX" : "SUBX", d.size);
        args = format("D%u,D%u", ry, rx);
        break;
    case K_ADDX_M: case K_SUBX_M:
        mnemonic = name_sized(d.kind == K_ADDX_M ? "ADDX" : "SUBX", d.size);
        args = format("-(A%u),-(A%u)", ry, rx);
        break;
    case K_CMPM: mnemonic = name_sized("CMPM", d.size); args = format("(A%u)+,(A%u)+", ry, rx); break;
    case K_ABCD_R: mnemonic = "ABCD"; args = format("D%u,D%u", ry, rx); break;
    case K_ABCD_M: mnemonic = "ABCD"; args = format("-(A%u),-(A%u)", ry, rx); break;
    case K_SBCD_R: mnemonic = "SBCD"; args = format("D%u,D%u", ry, rx); break;
    case K_SBCD_M: mnemonic = "SBCD"; args = format("-(A%u),-(A%u)", ry, rx); break;
    case K_MULU: mnemonic = "MULU.W"; args = ea(2) + "," + dx(); break;
    case K_MULS: mnemonic = "MULS.W"; args = ea(2) + "," + dx(); break;
    case K_DIVU: mnemonic = "DIVU.W"; args = ea(2) + "," + dx(); break;
    case K_DIVS: mnemonic = "DIVS.W"; args = ea(2) + "," + dx(); break;
    case K_EXG_DD: mnemonic = "EXG"; args = format("D%u,D%u", rx, ry); break;
    case K_EXG_AA: mnemonic = "EXG"; args = format("A%u,A%u", rx, ry); break;
    case K_EXG_DA: mnemonic = "EXG"; args = format("D%u,A%u", rx, ry); break;
    case K_SHIFT_REG:
    case K_SHIFT_MEM: {
        static const char* names[] = {"AS", "LS", "ROX", "RO"};
        mnemonic = std::string(names[d.shift]) + (d.left ? "L" : "R") + suffix(d.size);
        if (d.kind == K_SHIFT_MEM) args = ea(2);
        else if (d.register_count) args = format("D%u,D%u", rx, ry);
        else args = format("#%u,D%u", rx ? rx : 8, ry);
        break;
    }
    }
    std::string line = args.empty() ? mnemonic : mnemonic + std::string(mnemonic.size() < 8 ? 8 - mnemonic.size() : 1, ' ') + args;
    snprintf(buffer, INTERP_DISASM_SIZE, "%s", line.c_str());
    return r.pc - r.start;
}
