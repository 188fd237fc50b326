// One line of 68000 assembly for the instruction at an address, for reports
// and debugging. It reads memory through the disassembler callbacks only.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "m68k.h"
#include "m68k_decode.h"

using namespace m68k_decode;

namespace {

// A cursor over the words of one instruction. `start` stays put while `pc` moves past each word
// read, so their difference at the end is the instruction's length. The stream can be read only
// forwards, so operands must be taken in the order their extension words lie in memory, whatever
// order they are printed in.
struct reader {
    uint32_t start;
    uint32_t pc;
    uint32_t word() {
        // Only the address handed to the callback is cut to 24 bits and made even. `pc` itself
        // runs on unmasked, so a line that starts at $FFFFFE reads its next word at 0 and still
        // gets the right length.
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

// The line being built; never longer than the caller's buffer.
struct line {
    char text[INTERP_DISASM_SIZE] = {};
    size_t length = 0;
    // The attribute counts the hidden `this` as argument 1, which makes the format argument 2 and
    // the values argument 3.
    [[gnu::format(printf, 2, 3)]] void add(const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        int n = vsnprintf(text + length, sizeof text - length, fmt, args);
        va_end(args);
        // `vsnprintf` returns the length it wanted to write, not what fitted. The clamp keeps
        // `length` on the terminator at the latest, so the space passed to the next call is at
        // least one byte.
        if (n > 0) length = std::min(sizeof text - 1, length + static_cast<size_t>(n));
    }
    void hex(uint32_t v) { add("$%X", v); }
    void signed_hex(int32_t v) {
        // Negating in 64 bits keeps the most negative 32-bit value from overflowing. A
        // displacement of $FFFE, sign-extended by the caller, prints as -$2.
        if (v < 0) add("-$%X", static_cast<uint32_t>(-static_cast<int64_t>(v)));
        else add("$%X", static_cast<uint32_t>(v));
    }
    // Takes the index register from a brief extension word: bit 15 picks A or D, bits 12-14 the
    // number, bit 11 the size. $1004 gives D1.W; its low byte, 4, is the displacement, which the
    // caller prints.
    void index(uint32_t ext) { add("%c%u.%c", ext & 0x8000 ? 'A' : 'D', (ext >> 12) & 7, ext & 0x800 ? 'L' : 'W'); }
    // Pads the mnemonic to the operand column.
    void operands() {
        // Testing after the first space guarantees a gap even behind a mnemonic of eight or more
        // characters. MOVE.W gets two spaces, MOVEM.L one.
        do add(" ");
        while (length < 8);
    }
};

// Prints one effective address and consumes its extension words: none for the plain register
// modes, one for displacements, indexes and abs.W, two for abs.L. `size` matters for immediates
// alone, and `reg` is ignored from AW onwards.
void operand(reader& r, line& out, int m, unsigned reg, int size) {
    switch (m) {
    case DN: out.add("D%u", reg); break;
    case AN: out.add("A%u", reg); break;
    case AI: out.add("(A%u)", reg); break;
    case PI: out.add("(A%u)+", reg); break;
    case PD: out.add("-(A%u)", reg); break;
    case DI:
        out.signed_hex(static_cast<int16_t>(r.word()));
        out.add("(A%u)", reg);
        break;
    case IX: {
        uint32_t ext = r.word();
        out.signed_hex(static_cast<int8_t>(ext));
        out.add("(A%u,", reg);
        out.index(ext);
        out.add(")");
        break;
    }
    case AW: out.add("$%X.W", r.word()); break;
    case AL: out.add("$%X.L", r.lng()); break;
    case PCDI: {
        // A PC-relative displacement counts from the address of its own extension word, so the
        // base must be saved before `word()` moves `pc`. With the opcode at $1000 and a
        // displacement of 6, the base is $1002 and the line shows $1008(PC).
        uint32_t base = r.pc;
        out.add("$%X(PC)", (base + static_cast<uint32_t>(static_cast<int16_t>(r.word()))) & 0xFFFFFF);
        break;
    }
    case PCIX: {
        uint32_t ext = r.word();
        out.signed_hex(static_cast<int8_t>(ext));
        out.add("(PC,");
        out.index(ext);
        out.add(")");
        break;
    }
    default:
        // A byte immediate still takes a whole word of the stream; only its low half is printed.
        if (size == 4) out.add("#$%X", r.lng());
        else out.add("#$%X", size == 1 ? r.word() & 0xFF : r.word());
    }
}

// "D0-D2/A6" style; for -(An) the list word runs from A7 down to D0.
void register_list(line& out, uint32_t list, bool reversed) {
    // For the list $C080 in the reversed order, bits 15, 14 and 7 stand for registers 0, 1 and 8,
    // which print as D0-D1/A0.
    auto in_list = [&](int r) { return (list >> (reversed ? 15 - r : r)) & 1; };
    bool first = true;
    for (int r = 0; r < 16;) {
        if (!in_list(r)) {
            ++r;
            continue;
        }
        // A run stops at the border between data and address registers, so a full list prints as
        // D0-D7/A0-A7 and not as one range across both.
        int last = r;
        while (last + 1 < 16 && (last + 1) / 8 == r / 8 && in_list(last + 1)) ++last;
        out.add("%s%c%d", first ? "" : "/", r < 8 ? 'D' : 'A', r & 7);
        if (last > r) out.add("-%c%d", r < 8 ? 'D' : 'A', last & 7);
        first = false;
        r = last + 1;
    }
    // An empty list still needs an operand before or after the comma.
    if (first) out.add("0");
}

// A size of 0 would come out as .L, so instructions without an operand size must print their name
// through `plain` instead of `sized`.
const char* suffix(int size) { return size == 1 ? ".B" : size == 2 ? ".W" : ".L"; }

const char* const CONDITIONS[16] = {"T", "F", "HI", "LS", "CC", "CS", "NE", "EQ",
                                    "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};

}  // namespace

// Decodes the first word, then builds the text and eats the extension words in the same pass. The
// unnamed third argument has no effect. Returns the length in bytes, opcode included; `buffer`
// must hold INTERP_DISASM_SIZE bytes.
unsigned interp_disassemble(char* buffer, uint32_t pc, unsigned) {
    reader r{pc, pc};
    const uint32_t op = r.word();
    const decoded d = decode(static_cast<uint16_t>(op));
    const unsigned ry = op & 7, rx = (op >> 9) & 7;
    line out;
    auto ea = [&](int size) { operand(r, out, d.mode, ry, size); };
    auto sized = [&](const char* name) {
        out.add("%s%s", name, suffix(d.size));
        out.operands();
    };
    auto plain = [&](const char* name) {
        out.add("%s", name);
        out.operands();
    };

    switch (d.kind) {
    case K_ILLEGAL:
        // The decoder gives this word the same kind as undefined ones. It alone has a mnemonic;
        // the others are shown as data.
        if (op == 0x4AFC) out.add("ILLEGAL");
        else {
            plain("DC.W");
            out.hex(op);
        }
        break;
    case K_LINE_A: plain("LINEA"); out.hex(op); break;
    case K_LINE_F: plain("LINEF"); out.hex(op); break;
    case K_ORI: case K_ANDI: case K_EORI: case K_ADDI: case K_SUBI: case K_CMPI: {
        static const char* const names[] = {"ORI", "ANDI", "EORI", "ADDI", "SUBI", "CMPI"};
        // The name is found by the distance from the first kind of the group, here and in the
        // cases below, so each table must keep the order of the `kind` enum.
        sized(names[d.kind - K_ORI]);
        operand(r, out, IMM, 0, d.size);
        out.add(",");
        ea(d.size);
        break;
    }
    case K_ORI_CCR: case K_ANDI_CCR: case K_EORI_CCR: {
        static const char* const names[] = {"ORI", "ANDI", "EORI"};
        plain(names[d.kind - K_ORI_CCR]);
        out.add("#$%X,CCR", r.word() & 0xFF);
        break;
    }
    case K_ORI_SR: case K_ANDI_SR: case K_EORI_SR: {
        static const char* const names[] = {"ORI", "ANDI", "EORI"};
        plain(names[d.kind - K_ORI_SR]);
        out.add("#$%X,SR", r.word());
        break;
    }
    case K_BTST_I: case K_BCHG_I: case K_BCLR_I: case K_BSET_I: {
        static const char* const names[] = {"BTST", "BCHG", "BCLR", "BSET"};
        plain(names[d.kind - K_BTST_I]);
        out.add("#%u,", r.word() & 0xFF);
        ea(1);
        break;
    }
    case K_BTST_R: case K_BCHG_R: case K_BCLR_R: case K_BSET_R: {
        static const char* const names[] = {"BTST", "BCHG", "BCLR", "BSET"};
        plain(names[d.kind - K_BTST_R]);
        out.add("D%u,", rx);
        ea(1);
        break;
    }
    case K_MOVEP_W_LOAD: case K_MOVEP_L_LOAD:
        sized("MOVEP");
        out.signed_hex(static_cast<int16_t>(r.word()));
        out.add("(A%u),D%u", ry, rx);
        break;
    case K_MOVEP_W_STORE: case K_MOVEP_L_STORE:
        sized("MOVEP");
        out.add("D%u,", rx);
        out.signed_hex(static_cast<int16_t>(r.word()));
        out.add("(A%u)", ry);
        break;
    case K_MOVE:
        sized(d.mode2 == AN ? "MOVEA" : "MOVE");
        ea(d.size);
        out.add(",");
        // The source's extension words precede the destination's, which matches the printed order.
        // For 23FC 1234 5678 00FF 8000 the immediate takes the first two and the absolute address
        // the last two.
        operand(r, out, d.mode2, rx, d.size);
        break;
    case K_MOVEQ:
        plain("MOVEQ");
        out.add("#");
        out.signed_hex(static_cast<int8_t>(op));
        out.add(",D%u", rx);
        break;
    case K_NEGX: case K_CLR: case K_NEG: case K_NOT: case K_TST: {
        static const char* const names[] = {"NEGX", "CLR", "NEG", "NOT", "TST"};
        sized(names[d.kind - K_NEGX]);
        ea(d.size);
        break;
    }
    case K_MOVE_FROM_SR: plain("MOVE"); out.add("SR,"); ea(2); break;
    case K_MOVE_TO_CCR: plain("MOVE"); ea(2); out.add(",CCR"); break;
    case K_MOVE_TO_SR: plain("MOVE"); ea(2); out.add(",SR"); break;
    case K_NBCD: plain("NBCD"); ea(1); break;
    case K_SWAP: plain("SWAP"); out.add("D%u", ry); break;
    case K_PEA: plain("PEA"); ea(4); break;
    case K_EXT_W: plain("EXT.W"); out.add("D%u", ry); break;
    case K_EXT_L: plain("EXT.L"); out.add("D%u", ry); break;
    case K_MOVEM_STORE:
        sized("MOVEM");
        register_list(out, r.word(), d.mode == PD);
        out.add(",");
        ea(d.size);
        break;
    case K_MOVEM_LOAD: {
        sized("MOVEM");
        // The register list follows the opcode directly but is printed last, so it has to be read
        // before `ea` consumes the address words.
        uint32_t list = r.word();
        ea(d.size);
        out.add(",");
        register_list(out, list, false);
        break;
    }
    case K_TAS: plain("TAS"); ea(1); break;
    case K_TRAP: plain("TRAP"); out.add("#%u", op & 15); break;
    case K_LINK:
        plain("LINK");
        out.add("A%u,#", ry);
        out.signed_hex(static_cast<int16_t>(r.word()));
        break;
    case K_UNLK: plain("UNLK"); out.add("A%u", ry); break;
    case K_MOVE_TO_USP: plain("MOVE"); out.add("A%u,USP", ry); break;
    case K_MOVE_FROM_USP: plain("MOVE"); out.add("USP,A%u", ry); break;
    case K_RESET: out.add("RESET"); break;
    case K_NOP: out.add("NOP"); break;
    case K_STOP: plain("STOP"); out.add("#$%X", r.word()); break;
    case K_RTE: out.add("RTE"); break;
    case K_RTS: out.add("RTS"); break;
    case K_TRAPV: out.add("TRAPV"); break;
    case K_RTR: out.add("RTR"); break;
    case K_JSR: plain("JSR"); ea(4); break;
    case K_JMP: plain("JMP"); ea(4); break;
    case K_CHK: plain("CHK.W"); ea(2); out.add(",D%u", rx); break;
    case K_LEA: plain("LEA"); ea(4); out.add(",A%u", rx); break;
    case K_ADDQ: case K_SUBQ:
        sized(d.kind == K_ADDQ ? "ADDQ" : "SUBQ");
        // The three-bit field has no use for a count of zero and encodes 8 that way, as the
        // immediate shift counts do.
        out.add("#%u,", rx ? rx : 8);
        ea(d.size);
        break;
    case K_SCC:
        out.add("S%s", CONDITIONS[d.condition]);
        out.operands();
        ea(1);
        break;
    case K_DBCC: {
        out.add("DB%s", CONDITIONS[d.condition]);
        out.operands();
        uint32_t base = r.pc;
        out.add("D%u,$%X", ry, (base + static_cast<uint32_t>(static_cast<int16_t>(r.word()))) & 0xFFFFFF);
        break;
    }
    case K_BCC: case K_BRA: case K_BSR: {
        const char* name = d.kind == K_BRA ? "RA" : d.kind == K_BSR ? "SR" : CONDITIONS[d.condition];
        uint32_t base = r.pc;
        // A zero low byte means that the displacement is in the next word. $6602 at $1000 goes to
        // $1002 + 2 = $1004; $6F00 $0010 goes to $1002 + $10 = $1012.
        int32_t displacement = static_cast<int8_t>(op);
        // The .S suffix must be settled here, before the word form overwrites the zero that marks
        // it.
        out.add("B%s%s", name, displacement ? ".S" : "");
        out.operands();
        if (displacement == 0) displacement = static_cast<int16_t>(r.word());
        out.add("$%X", (base + static_cast<uint32_t>(displacement)) & 0xFFFFFF);
        break;
    }
    case K_OR_TO_REG: case K_AND_TO_REG: case K_ADD_TO_REG: case K_SUB_TO_REG: case K_CMP: {
        static const char* const names[] = {"OR", "AND", "ADD", "SUB", "CMP"};
        sized(names[d.kind - K_OR_TO_REG]);
        ea(d.size);
        out.add(",D%u", rx);
        break;
    }
    case K_OR_TO_EA: case K_AND_TO_EA: case K_ADD_TO_EA: case K_SUB_TO_EA: case K_EOR: {
        static const char* const names[] = {"OR", "AND", "ADD", "SUB", "EOR"};
        sized(names[d.kind - K_OR_TO_EA]);
        out.add("D%u,", rx);
        ea(d.size);
        break;
    }
    case K_ADDA: case K_SUBA: case K_CMPA: {
        static const char* const names[] = {"ADDA", "SUBA", "CMPA"};
        sized(names[d.kind - K_ADDA]);
        ea(d.size);
        out.add(",A%u", rx);
        break;
    }
    case K_ADDX_R: case K_SUBX_R:
        sized(d.kind == K_ADDX_R ? "ADDX" : "SUBX");
        out.add("D%u,D%u", ry, rx);
        break;
    case K_ADDX_M: case K_SUBX_M:
        sized(d.kind == K_ADDX_M ? "ADDX" : "SUBX");
        out.add("-(A%u),-(A%u)", ry, rx);
        break;
    case K_CMPM: sized("CMPM"); out.add("(A%u)+,(A%u)+", ry, rx); break;
    case K_ABCD_R: plain("ABCD"); out.add("D%u,D%u", ry, rx); break;
    case K_ABCD_M: plain("ABCD"); out.add("-(A%u),-(A%u)", ry, rx); break;
    case K_SBCD_R: plain("SBCD"); out.add("D%u,D%u", ry, rx); break;
    case K_SBCD_M: plain("SBCD"); out.add("-(A%u),-(A%u)", ry, rx); break;
    case K_MULU: plain("MULU.W"); ea(2); out.add(",D%u", rx); break;
    case K_MULS: plain("MULS.W"); ea(2); out.add(",D%u", rx); break;
    case K_DIVU: plain("DIVU.W"); ea(2); out.add(",D%u", rx); break;
    case K_DIVS: plain("DIVS.W"); ea(2); out.add(",D%u", rx); break;
    // EXG names the register of bits 9-11 first, the reverse of the source-then-destination order
    // in the two-register forms above.
    case K_EXG_DD: plain("EXG"); out.add("D%u,D%u", rx, ry); break;
    case K_EXG_AA: plain("EXG"); out.add("A%u,A%u", rx, ry); break;
    case K_EXG_DA: plain("EXG"); out.add("D%u,A%u", rx, ry); break;
    case K_SHIFT_REG:
    case K_SHIFT_MEM: {
        static const char* const names[] = {"AS", "LS", "ROX", "RO"};
        out.add("%s%c%s", names[d.shift], d.left ? 'L' : 'R', suffix(d.size));
        out.operands();
        if (d.kind == K_SHIFT_MEM) ea(2);
        else if (d.register_count) out.add("D%u,D%u", rx, ry);
        else out.add("#%u,D%u", rx ? rx : 8, ry);
        break;
    }
    }
    // The extra byte is the terminator. `length` is at most INTERP_DISASM_SIZE - 1, so the copy
    // stays within that size.
    memcpy(buffer, out.text, out.length + 1);
    return r.pc - r.start;
}
