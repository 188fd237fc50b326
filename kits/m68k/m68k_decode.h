// The decoder shared by the interpreter's handler table, its cost table and
// its disassembler: what an opcode word is, its operand size and addressing
// modes, and the cycles charged for it before any run-time addition.
#pragma once

#include <cstdint>

namespace m68k_decode {

// Addressing modes: the mode field 0-6, then mode 7 by its register field.
enum mode : int {
    DN = 0,   // Dn
    AN = 1,   // An
    AI = 2,   // (An)
    PI = 3,   // (An)+
    PD = 4,   // -(An)
    DI = 5,   // d16(An)
    IX = 6,   // d8(An,Xn)
    AW = 7,   // abs.W
    AL = 8,   // abs.L
    PCDI = 9, // d16(PC)
    PCIX = 10, // d8(PC,Xn)
    IMM = 11, // #imm
    MODE_COUNT = 12,
};

enum kind : int {
    K_ILLEGAL, K_LINE_A, K_LINE_F,
    K_ORI, K_ANDI, K_EORI, K_ADDI, K_SUBI, K_CMPI,
    K_ORI_CCR, K_ANDI_CCR, K_EORI_CCR, K_ORI_SR, K_ANDI_SR, K_EORI_SR,
    K_BTST_I, K_BCHG_I, K_BCLR_I, K_BSET_I, K_BTST_R, K_BCHG_R, K_BCLR_R, K_BSET_R,
    K_MOVEP_W_LOAD, K_MOVEP_L_LOAD, K_MOVEP_W_STORE, K_MOVEP_L_STORE,
    K_MOVE, K_MOVEQ,
    K_NEGX, K_CLR, K_NEG, K_NOT, K_TST,
    K_MOVE_FROM_SR, K_MOVE_TO_CCR, K_MOVE_TO_SR, K_NBCD, K_SWAP, K_PEA, K_EXT_W, K_EXT_L,
    K_MOVEM_STORE, K_MOVEM_LOAD, K_TAS, K_TRAP, K_LINK, K_UNLK, K_MOVE_TO_USP, K_MOVE_FROM_USP,
    K_RESET, K_NOP, K_STOP, K_RTE, K_RTS, K_TRAPV, K_RTR, K_JSR, K_JMP, K_CHK, K_LEA,
    K_ADDQ, K_SUBQ, K_SCC, K_DBCC, K_BCC, K_BRA, K_BSR,
    K_OR_TO_REG, K_AND_TO_REG, K_ADD_TO_REG, K_SUB_TO_REG, K_CMP,
    K_OR_TO_EA, K_AND_TO_EA, K_ADD_TO_EA, K_SUB_TO_EA, K_EOR,
    K_ADDA, K_SUBA, K_CMPA,
    K_ADDX_R, K_ADDX_M, K_SUBX_R, K_SUBX_M, K_CMPM,
    K_ABCD_R, K_ABCD_M, K_SBCD_R, K_SBCD_M,
    K_MULU, K_MULS, K_DIVU, K_DIVS, K_EXG_DD, K_EXG_AA, K_EXG_DA,
    K_SHIFT_REG, K_SHIFT_MEM,
};

// Shift kinds, in the order of the opcode's type field.
enum : int { SHIFT_AS = 0, SHIFT_LS = 1, SHIFT_ROX = 2, SHIFT_RO = 3 };

struct decoded {
    int kind = K_ILLEGAL;
    int size = 0;    // operand bytes: 1, 2 or 4 (0 where there is none)
    int mode = DN;   // the effective-address mode (the source of MOVE)
    int mode2 = DN;  // MOVE's destination mode
    int cycles = 0;  // the cost-table value
    int shift = 0;   // SHIFT_* for K_SHIFT_REG and K_SHIFT_MEM
    int condition = 0;  // the condition field of Bcc, DBcc and Scc
    bool left = false;
    bool register_count = false;
};

decoded decode(uint16_t op);

}  // namespace m68k_decode
