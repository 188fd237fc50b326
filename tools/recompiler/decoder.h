// Decoding of 68000 instructions from a code image into plain records.
#pragma once

#include <cstdint>

#include "code_image.h"

enum class ea_mode : uint8_t {
    none, dreg, areg, ind, postinc, predec, disp, index, absw, absl, pcdisp, pcindex, imm,
};

struct operand {
    ea_mode mode = ea_mode::none;
    uint8_t reg = 0;
    int32_t disp = 0;      // d16 or d8
    uint16_t brief = 0;    // extension word of the indexed modes
    uint32_t value = 0;    // immediate, absolute address, or the PC-relative base (extension word address + d)
};

enum class op : uint8_t {
    untranslated,  // left to the interpreter: the routine exits in front of it
    // data movement
    move, movea, moveq, lea, pea, exg, swap, ext_w, ext_l, clr, tst, scc, link, unlk, movem_to_mem, movem_to_reg,
    // arithmetic and logic, source into destination
    add, sub, cmp, and_, or_, eor, adda, suba, cmpa, addx, subx, neg, negx, not_, abcd, sbcd, nbcd,
    mulu, muls, divu, divs,
    // shifts and rotates: register (count in src: imm or dreg) or memory word
    asl, asr, lsl, lsr, rol, ror, roxl, roxr,
    // bit operations: bit number in src (imm or dreg)
    btst, bchg, bclr, bset,
    // control flow
    bra, bsr, bcc, dbcc, jmp, jsr, rts, nop,
    // status register and exceptions
    move_from_sr, move_to_ccr, move_to_sr, andi_ccr, ori_ccr, eori_ccr, andi_sr, ori_sr, eori_sr,
    move_to_usp, move_from_usp, rte, trap, chk, illegal, line_a, line_f,
};

struct instruction {
    uint32_t address = 0;
    uint16_t opcode = 0;
    uint32_t length = 2;  // bytes, extension words included
    op kind = op::untranslated;
    uint8_t size = 0;     // operand size in bytes: 1, 2, 4 (0 where none)
    operand src, dst;
    uint8_t cond = 0;     // Bcc, DBcc, Scc
    uint32_t target = 0;  // branch target; BSR/JSR/JMP constant target when known
    bool target_known = false;
    bool short_branch = false;  // Bcc.S
    uint16_t mask = 0;    // MOVEM register list (bit 0 = D0 ... bit 15 = A7, as stored for non-predecrement)
    uint16_t imm = 0;     // SR/CCR immediates, TRAP number
    uint32_t cycles = 0;  // the kit's table value for the opcode word
};

// Decodes the instruction at `address` (even). When its words lie outside
// the image, or the opcode is one the routines leave to the interpreter,
// kind is op::untranslated.
instruction decode(const code_image& image, uint32_t address);

// The next instruction's address.
inline uint32_t next_address(const instruction& in) { return in.address + in.length; }
