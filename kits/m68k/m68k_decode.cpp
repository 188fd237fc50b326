// Opcode words to instructions, and the cycles each one is charged up front.
//
// The costs are the MC68000 execution times, effective-address time
// included, with the kit's own choices: register-source ADD.L, SUB.L, AND.L,
// OR.L, ADDA.L and SUBA.L cost 6; byte and word immediates into a data
// register through the general ADD, SUB, AND and OR forms cost 10; ADDA.W and
// SUBA.W of an immediate 14; ADDQ.W to an address register 4; DIVU and DIVS
// their maximum. Parts that depend on operands or outcomes (branches, shift
// counts, MOVEM registers, multiplier bits, exceptions, and RESET's 132, which
// a RESET in user mode never spends) are added when the instruction runs.
#include "m68k_decode.h"

namespace m68k_decode {

namespace {

// Folds the two fields into one index: modes 0 to 6 stand as they are and mode 7 fans out by
// register, so 7/1 gives 8 and 7/4 gives 11, the last column filled in the cost tables. Registers
// 5 to 7 give 12 to 14, beyond those columns, so a mode must pass one of the predicates below
// before it indexes a table.
int mode_of(unsigned mode_field, unsigned reg_field) {
    return mode_field == 7 ? 7 + static_cast<int>(reg_field) : static_cast<int>(mode_field);
}

// Reads the low six bits, mode above register. MOVE's destination holds the two the other way
// round, so move() calls mode_of() for it directly.
int ea_mode(uint16_t op) { return mode_of((op >> 3) & 7, op & 7); }

bool valid(int m) { return m < MODE_COUNT; }
bool data(int m) { return valid(m) && m != AN; }
// The range tests here and below rely on the numeric order of the modes, which mode_of() fixes;
// renumbering them would change what each test admits.
bool alterable(int m) { return m <= AL; }
bool data_alterable(int m) { return m != AN && m <= AL; }
bool memory_alterable(int m) { return m >= AI && m <= AL; }
// Skips the two modes between AI and DI, postincrement and predecrement, which change their
// register and so give no plain address for LEA, PEA, JMP or JSR.
bool control(int m) { return m == AI || (m >= DI && m <= PCIX); }

// Effective-address calculation time.
int ea_time(int m, int size) {
    // Columns follow mode_of() numbering. Every memory or immediate column of the long table is 4
    // above this one, the price of a second word on the 16-bit bus.
    static const int byte_word[MODE_COUNT] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
    static const int lng[MODE_COUNT] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
    return size == 4 ? lng[m] : byte_word[m];
}

// Field 3 is no size and yields 0. Most callers take that pattern out first for other
// instructions; line0() tests for the 0 instead.
int size_of(unsigned field) { return field == 0 ? 1 : field == 1 ? 2 : field == 2 ? 4 : 0; }

// Members not passed in keep their defaults, so callers that need mode2 or condition set them on
// the result afterwards.
decoded make(int kind, int cycles, int size = 0, int m = DN) {
    decoded d;
    d.kind = kind;
    d.cycles = cycles;
    d.size = size;
    d.mode = m;
    return d;
}

// Line-F words that later processors use for coprocessor and memory-management
// instructions; the 68000 kit charges nothing for them.
bool reserved_line_f(uint16_t w) {
    // A match changes only the charge, since decode() returns K_LINE_F either way. Masks starting
    // 0xF1 ignore bits 9 to 11, so 0xF280 matches the first test as 0xF080 does; 0xF900 matches
    // none and costs 4.
    return (w & 0xF180) == 0xF080 || (w & 0xF1C0) == 0xF000 || (w & 0xF1C0) == 0xF040 ||
           (w & 0xFE00) == 0xF000 || (w & 0xFF00) == 0xF200 || (w & 0xFF00) == 0xF300 ||
           (w & 0xF1F8) == 0xF048 || (w & 0xF1F8) == 0xF078 || (w & 0xFFF8) == 0xF620 || w == 0xF518;
}

// Returned for each refused encoding, with the members as the type's defaults leave them.
const decoded ILLEGAL{};

// Bit 8 splits the line: set means MOVEP or a bit operation with its bit number in a register,
// clear means a static bit operation or an immediate form.
decoded line0(uint16_t op) {
    const int m = ea_mode(op);
    const unsigned top = (op >> 8) & 15;
    if (op & 0x100) {
        // MOVEP uses the address-register mode that bit operations cannot take, so it must be
        // caught before their mode tests refuse it. In t, bit 0 picks long and bit 1 picks store:
        // 0x01C8 has t = 3, a long store at 24 cycles.
        if (((op >> 3) & 7) == 1) {  // MOVEP
            static const int kinds[4] = {K_MOVEP_W_LOAD, K_MOVEP_L_LOAD, K_MOVEP_W_STORE, K_MOVEP_L_STORE};
            unsigned t = (op >> 6) & 3;
            return make(kinds[t], t & 1 ? 24 : 16, t & 1 ? 4 : 2, AN);
        }
        unsigned t = (op >> 6) & 3;
        static const int kinds[4] = {K_BTST_R, K_BCHG_R, K_BCLR_R, K_BSET_R};
        // BTST only reads, so it also accepts PC-relative and immediate operands. The size is 4 on
        // a data register, where the bit number spans 32 bits, and 1 elsewhere.
        if (t == 0) {
            if (!data(m)) return ILLEGAL;
            // BTST Dn,#imm takes 10, as the chip does.
            return make(K_BTST_R, m == DN ? 6 : m == IMM ? 10 : 4 + ea_time(m, 1), m == DN ? 4 : 1, m);
        }
        if (!data_alterable(m)) return ILLEGAL;
        if (m == DN) return make(kinds[t], t == 2 ? 10 : 8, 4, m);
        return make(kinds[t], 8 + ea_time(m, 1), 1, m);
    }
    if (top == 8) {  // static bit operations
        unsigned t = (op >> 6) & 3;
        static const int kinds[4] = {K_BTST_I, K_BCHG_I, K_BCLR_I, K_BSET_I};
        // Each cost from here to the end of the block is 4 more than its register-numbered
        // counterpart, for fetching the extension word that holds the bit number.
        if (t == 0) {
            if (!data(m) || m == IMM) return ILLEGAL;
            return make(K_BTST_I, m == DN ? 10 : 8 + ea_time(m, 1), m == DN ? 4 : 1, m);
        }
        if (!data_alterable(m)) return ILLEGAL;
        if (m == DN) return make(kinds[t], t == 2 ? 14 : 12, 4, m);
        return make(kinds[t], 12 + ea_time(m, 1), 1, m);
    }
    // Immediate forms: ORI 0, ANDI 2, SUBI 4, ADDI 6, EORI A, CMPI C.
    int k;
    switch (top) {
    case 0x0: k = K_ORI; break;
    case 0x2: k = K_ANDI; break;
    case 0x4: k = K_SUBI; break;
    case 0x6: k = K_ADDI; break;
    case 0xA: k = K_EORI; break;
    case 0xC: k = K_CMPI; break;
    // With bit 8 clear and 8 already handled, only 0xE gets here.
    default: return ILLEGAL;
    }
    // An immediate "destination" names the status register: 0x003C is ORI to CCR and 0x007C is ORI
    // to SR. This must come before the data_alterable() test, which would refuse both.
    if (m == IMM && (k == K_ORI || k == K_ANDI || k == K_EORI)) {
        unsigned s = (op >> 6) & 3;
        if (s == 0) return make(k == K_ORI ? K_ORI_CCR : k == K_ANDI ? K_ANDI_CCR : K_EORI_CCR, 20);
        if (s == 1) return make(k == K_ORI ? K_ORI_SR : k == K_ANDI ? K_ANDI_SR : K_EORI_SR, 20);
        return ILLEGAL;
    }
    int size = size_of((op >> 6) & 3);
    if (!size || !data_alterable(m)) return ILLEGAL;
    int cycles;
    // CMPI writes nothing back and is cheaper on memory: long on (An) is 12 + 8 = 20, against 20 +
    // 8 = 28 for ADDI.
    if (k == K_CMPI) cycles = m == DN ? (size == 4 ? 14 : 8) : (size == 4 ? 12 : 8) + ea_time(m, size);
    else cycles = m == DN ? (size == 4 ? 16 : 8) : (size == 4 ? 20 : 12) + ea_time(m, size);
    return make(k, cycles, size, m);
}

decoded move(uint16_t op) {
    static const int sizes[4] = {0, 1, 4, 2};
    const int size = sizes[op >> 12];
    const int src = ea_mode(op);
    // For 0x13FC the fields are mode 7, register 1, giving absolute long (8), with an immediate
    // source (11): 4 + 4 + 12 = 20 cycles for the byte move.
    const int dst = mode_of((op >> 6) & 7, (op >> 9) & 7);
    if (!valid(src) || (size == 1 && src == AN)) return ILLEGAL;
    // An address-register destination is accepted for word and long under the same K_MOVE kind;
    // only mode2 tells it apart.
    if (!alterable(dst) || (size == 1 && dst == AN)) return ILLEGAL;
    // Nine entries suffice because alterable() stops at AL. Predecrement costs 4 here, not the 6
    // of ea_time(), since a destination does not pay the extra 2.
    static const int dst_word[9] = {0, 0, 4, 4, 4, 8, 10, 8, 12};
    static const int dst_long[9] = {0, 0, 8, 8, 8, 12, 14, 12, 16};
    decoded d = make(K_MOVE, 4 + ea_time(src, size) + (size == 4 ? dst_long[dst] : dst_word[dst]), size, src);
    d.mode2 = dst;
    return d;
}

decoded line4(uint16_t op) {
    const int m = ea_mode(op);
    const unsigned s = (op >> 6) & 3;
    if (op & 0x100) {
        if (s == 2) {
            if (!data(m)) return ILLEGAL;
            return make(K_CHK, 10 + ea_time(m, 2), 2, m);
        }
        if (s == 3) {
            if (!control(m)) return ILLEGAL;
            // Whole costs, with no ea_time() to add. The zeros stand in columns that control() has
            // refused; the PEA, JSR and JMP tables work the same way.
            static const int lea[MODE_COUNT] = {0, 0, 4, 0, 0, 8, 12, 8, 12, 8, 12, 0};
            return make(K_LEA, lea[m], 4, m);
        }
        return ILLEGAL;
    }
    const unsigned sub = (op >> 8) & 15;
    const int size = size_of(s);
    // Callers deal with s == 3 first, so size is nonzero here.
    auto unary = [&](int k) {
        if (!data_alterable(m)) return ILLEGAL;
        if (m == DN) return make(k, size == 4 ? 6 : 4, size, m);
        return make(k, (size == 4 ? 12 : 8) + ea_time(m, size), size, m);
    };
    switch (sub) {
    case 0x0:
        if (s == 3) {
            if (!data_alterable(m)) return ILLEGAL;
            return make(K_MOVE_FROM_SR, m == DN ? 6 : 8 + ea_time(m, 2), 2, m);
        }
        return unary(K_NEGX);
    case 0x2:
        if (s == 3) return ILLEGAL;
        return unary(K_CLR);
    case 0x4:
        if (s == 3) {
            if (!data(m)) return ILLEGAL;
            // The operand is a word even though CCR is a byte, which is why the size is 2.
            return make(K_MOVE_TO_CCR, 12 + ea_time(m, 2), 2, m);
        }
        return unary(K_NEG);
    case 0x6:
        if (s == 3) {
            if (!data(m)) return ILLEGAL;
            return make(K_MOVE_TO_SR, 12 + ea_time(m, 2), 2, m);
        }
        return unary(K_NOT);
    case 0x8:
        if (s == 0) {
            if (!data_alterable(m)) return ILLEGAL;
            return make(K_NBCD, m == DN ? 6 : 8 + ea_time(m, 1), 1, m);
        }
        if (s == 1) {
            // PEA has no use for a data register, so that mode encodes SWAP. EXT shares the MOVEM
            // store pattern below in the same way.
            if (m == DN) return make(K_SWAP, 4, 4);
            if (!control(m)) return ILLEGAL;
            static const int pea[MODE_COUNT] = {0, 0, 12, 0, 0, 16, 20, 16, 20, 16, 20, 0};
            return make(K_PEA, pea[m], 4, m);
        }
        if (m == DN) return make(s == 2 ? K_EXT_W : K_EXT_L, 4, s == 2 ? 2 : 4);
        {
            // A store may predecrement but cannot write PC-relative; the load further down takes
            // postincrement and PC-relative instead. Both tables hold only the base cost, and the
            // load's is 4 higher in the modes they share.
            if (!(m == PD || (control(m) && m != PCDI && m != PCIX))) return ILLEGAL;
            static const int base[MODE_COUNT] = {0, 0, 8, 0, 8, 12, 14, 12, 16, 0, 0, 0};
            return make(K_MOVEM_STORE, base[m], s == 2 ? 2 : 4, m);
        }
    case 0xA:
        // 0x4AFC lies in the TAS pattern with an immediate operand, so it has to be matched before
        // data_alterable() turns it away.
        if (op == 0x4AFC) return make(K_ILLEGAL, 4);
        if (s == 3) {
            if (!data_alterable(m)) return ILLEGAL;
            return make(K_TAS, m == DN ? 4 : 10 + ea_time(m, 1), 1, m);
        }
        if (!data_alterable(m)) return ILLEGAL;
        return make(K_TST, 4 + ea_time(m, size), size, m);
    case 0xC: {
        if (s < 2) return ILLEGAL;
        if (!(m == PI || control(m))) return ILLEGAL;
        static const int base[MODE_COUNT] = {0, 0, 12, 12, 0, 16, 18, 16, 20, 16, 18, 0};
        return make(K_MOVEM_LOAD, base[m], s == 2 ? 2 : 4, m);
    }
    case 0xE:
        if (s == 1) {
            // The tests climb, so each range starts where the last ended: 0x4E57 has low 0x17 and
            // is LINK. The trap or register number is not recorded in the result.
            const unsigned low = op & 0x3F;
            if (low < 0x10) return make(K_TRAP, 4);
            if (low < 0x18) return make(K_LINK, 16, 4, AN);
            if (low < 0x20) return make(K_UNLK, 12, 4, AN);
            if (low < 0x28) return make(K_MOVE_TO_USP, 4, 4, AN);
            if (low < 0x30) return make(K_MOVE_FROM_USP, 4, 4, AN);
            switch (low) {
            case 0x30: return make(K_RESET, 0);  // its 132 cycles come only when it runs
            case 0x31: return make(K_NOP, 4);
            case 0x32: return make(K_STOP, 4);
            case 0x33: return make(K_RTE, 20);
            case 0x35: return make(K_RTS, 16);
            case 0x36: return make(K_TRAPV, 4);
            case 0x37: return make(K_RTR, 20);
            default: return ILLEGAL;
            }
        }
        if (s == 2) {
            if (!control(m)) return ILLEGAL;
            // Each entry is the JMP cost plus 8, for pushing the return address.
            static const int jsr[MODE_COUNT] = {0, 0, 16, 0, 0, 18, 22, 18, 20, 18, 22, 0};
            return make(K_JSR, jsr[m], 4, m);
        }
        if (s == 3) {
            if (!control(m)) return ILLEGAL;
            static const int jmp[MODE_COUNT] = {0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14, 0};
            return make(K_JMP, jmp[m], 4, m);
        }
        return ILLEGAL;
    default: return ILLEGAL;
    }
}

decoded line5(uint16_t op) {
    const int m = ea_mode(op);
    const unsigned s = (op >> 6) & 3;
    if (s == 3) {
        decoded d;
        // Scc cannot write an address register, so that mode encodes DBcc. It is recorded as a
        // word operation on a data register, its counter.
        if (m == AN) d = make(K_DBCC, 12, 2, DN);
        else if (data_alterable(m)) d = make(K_SCC, m == DN ? 4 : 8 + ea_time(m, 1), 1, m);
        else return ILLEGAL;
        d.condition = (op >> 8) & 15;
        return d;
    }
    const int size = size_of(s);
    const int k = op & 0x100 ? K_SUBQ : K_ADDQ;
    if (!alterable(m) || (m == AN && size == 1)) return ILLEGAL;
    int cycles;
    if (m == DN) cycles = size == 4 ? 8 : 4;
    else if (m == AN) cycles = (k == K_ADDQ && size == 2) ? 4 : 8;
    else cycles = (size == 4 ? 12 : 8) + ea_time(m, size);
    return make(k, cycles, size, m);
}

decoded line6(uint16_t op) {
    // Conditions 0 and 1 encode BRA and BSR here, so K_BCC carries only 2 to 15, while Scc and
    // DBcc use all sixteen.
    const unsigned cc = (op >> 8) & 15;
    if (cc == 0) return make(K_BRA, 10);
    if (cc == 1) return make(K_BSR, 18);
    decoded d = make(K_BCC, 10);
    d.condition = static_cast<int>(cc);
    return d;
}

// OR/AND (lines 8, C) and ADD/SUB (lines D, 9) in their general forms.
decoded general_alu(uint16_t op, int to_reg, int to_ea, bool arithmetic) {
    const int m = ea_mode(op);
    const int size = size_of((op >> 6) & 3);
    // Bit 8 clear puts the result in the data register. When it is set the destination must be
    // memory; the register modes there belong to other instructions, which callers pick out first,
    // and any left over are refused.
    if (!(op & 0x100)) {
        if (!valid(m) || (!arithmetic && m == AN) || (size == 1 && m == AN)) return ILLEGAL;
        int cycles;
        // A long immediate costs 6 + 8 + 2 = 16, a long from (An) 6 + 8 = 14.
        if (size == 4) cycles = 6 + ea_time(m, 4) + (m == IMM ? 2 : 0);
        else cycles = m == IMM ? 10 : 4 + ea_time(m, size);
        return make(to_reg, cycles, size, m);
    }
    if (!memory_alterable(m)) return ILLEGAL;
    return make(to_ea, (size == 4 ? 12 : 8) + ea_time(m, size), size, m);
}

decoded address_alu(uint16_t op, int k) {
    const int m = ea_mode(op);
    if (!valid(m)) return ILLEGAL;
    // Bit 8 chooses only between long and word, so a byte size cannot arise.
    const int size = op & 0x100 ? 4 : 2;
    int cycles;
    // CMPA has no immediate surcharge: a long immediate is 14 here but 16 for ADDA and SUBA.
    if (k == K_CMPA) cycles = 6 + ea_time(m, size);
    else if (size == 2) cycles = m == IMM ? 14 : 8 + ea_time(m, 2);
    else cycles = 6 + ea_time(m, 4) + (m == IMM ? 2 : 0);
    return make(k, cycles, size, m);
}

decoded line8(uint16_t op) {  // OR, DIVU, DIVS, SBCD
    const int m = ea_mode(op);
    const unsigned s = (op >> 6) & 3;
    if (s == 3) {
        if (!data(m)) return ILLEGAL;
        return op & 0x100 ? make(K_DIVS, 158 + ea_time(m, 2), 2, m) : make(K_DIVU, 140 + ea_time(m, 2), 2, m);
    }
    // Matches byte size with bit 8 set and mode 0 or 1, destinations OR cannot use. Bit 3 then
    // selects the memory form, so 0x8108 is K_SBCD_M at 18 cycles.
    if ((op & 0x1F0) == 0x100) return (op & 8) ? make(K_SBCD_M, 18, 1, PD) : make(K_SBCD_R, 6, 1, DN);
    return general_alu(op, K_OR_TO_REG, K_OR_TO_EA, false);
}

decoded line_add_sub(uint16_t op, bool add) {  // lines 9 and D
    const unsigned s = (op >> 6) & 3;
    // Must precede the ADDX and SUBX test, whose mask ignores the size bits: 0xD1C0, an ADDA.L,
    // would match it too.
    if (s == 3) return address_alu(op, add ? K_ADDA : K_SUBA);
    if ((op & 0x130) == 0x100) {
        const int size = size_of(s);
        bool mem = op & 8;
        int k = add ? (mem ? K_ADDX_M : K_ADDX_R) : (mem ? K_SUBX_M : K_SUBX_R);
        return make(k, mem ? (size == 4 ? 30 : 18) : (size == 4 ? 8 : 4), size, mem ? PD : DN);
    }
    return add ? general_alu(op, K_ADD_TO_REG, K_ADD_TO_EA, true) : general_alu(op, K_SUB_TO_REG, K_SUB_TO_EA, true);
}

decoded lineB(uint16_t op) {  // CMP, CMPA, CMPM, EOR
    const int m = ea_mode(op);
    const unsigned s = (op >> 6) & 3;
    if (s == 3) return address_alu(op, K_CMPA);
    const int size = size_of(s);
    if (!(op & 0x100)) {
        if (!valid(m) || (size == 1 && m == AN)) return ILLEGAL;
        return make(K_CMP, (size == 4 ? 6 : 4) + ea_time(m, size), size, m);
    }
    // CMPM takes the address-register mode that EOR cannot use. The field reads 1, but the
    // recorded mode is PI because both operands are postincrement.
    if (m == AN) return make(K_CMPM, size == 4 ? 20 : 12, size, PI);
    if (!data_alterable(m)) return ILLEGAL;
    // EOR exists only with a register source, so a data-register destination is legal here, unlike
    // in general_alu().
    if (m == DN) return make(K_EOR, size == 4 ? 8 : 4, size, m);
    return make(K_EOR, (size == 4 ? 12 : 8) + ea_time(m, size), size, m);
}

decoded lineC(uint16_t op) {  // AND, MULU, MULS, ABCD, EXG
    const int m = ea_mode(op);
    const unsigned s = (op >> 6) & 3;
    if (s == 3) {
        if (!data(m)) return ILLEGAL;
        return make(op & 0x100 ? K_MULS : K_MULU, 38 + ea_time(m, 2), 2, m);
    }
    if ((op & 0x1F0) == 0x100) return (op & 8) ? make(K_ABCD_M, 18, 1, PD) : make(K_ABCD_R, 6, 1, DN);
    // EXG sits in register modes that AND to memory cannot use. Unlisted ones, such as 0x180, drop
    // through to general_alu() and are refused there.
    switch (op & 0x1F8) {
    case 0x140: return make(K_EXG_DD, 6, 4);
    case 0x148: return make(K_EXG_AA, 6, 4);
    case 0x188: return make(K_EXG_DA, 6, 4);
    default: break;
    }
    return general_alu(op, K_AND_TO_REG, K_AND_TO_EA, false);
}

decoded lineE(uint16_t op) {
    const unsigned s = (op >> 6) & 3;
    decoded d;
    // Bit 8 is the direction in both the memory and register forms, so it is set before they part.
    d.left = op & 0x100;
    if (s == 3) {
        const int m = ea_mode(op);
        // The memory form shifts a word by one place and keeps its type in bits 9 and 10; words
        // with bit 11 set are refused. 0xE7D0 is type 3, left, on (An), at 8 + 4 = 12 cycles.
        if ((op & 0x800) || !memory_alterable(m)) return ILLEGAL;
        d.kind = K_SHIFT_MEM;
        d.size = 2;
        d.mode = m;
        d.shift = (op >> 9) & 3;
        d.cycles = 8 + ea_time(m, 2);
        return d;
    }
    d.kind = K_SHIFT_REG;
    d.size = size_of(s);
    d.shift = (op >> 3) & 3;
    // Bit 5 says whether the count comes from a register or from the opcode itself. The cycles set
    // next are a base without the count's share.
    d.register_count = op & 0x20;
    d.cycles = d.size == 4 ? 8 : 6;
    return d;
}

}  // namespace

// The top four bits pick the line, and every 16-bit word gets a result: refusals come back as a
// value, not as an error.
decoded decode(uint16_t op) {
    switch (op >> 12) {
    case 0x0: return line0(op);
    case 0x1:
    case 0x2:
    case 0x3: return move(op);
    case 0x4: return line4(op);
    case 0x5: return line5(op);
    case 0x6: return line6(op);
    // MOVEQ requires bit 8 clear; its data sits in the low byte, so there is no mode to check.
    case 0x7: return (op & 0x100) ? ILLEGAL : make(K_MOVEQ, 4, 4);
    case 0x8: return line8(op);
    case 0x9: return line_add_sub(op, false);
    case 0xA: return make(K_LINE_A, 4);
    case 0xB: return lineB(op);
    case 0xC: return lineC(op);
    case 0xD: return line_add_sub(op, true);
    case 0xE: return lineE(op);
    default: return make(K_LINE_F, reserved_line_f(op) ? 0 : 4);
    }
}

}  // namespace m68k_decode
