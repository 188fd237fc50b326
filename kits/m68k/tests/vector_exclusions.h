// What the two vector tests (the kit's and the recompiled routines') leave
// out of the comparison, and the predicates that pick the cases: both run the
// same instructions with the same deliberate costs and flag rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vector_file.h"

enum field : uint32_t {
    FIELD_CYCLES = 1u << 0,
    FIELD_N = 1u << 1,
    FIELD_Z = 1u << 2,
    FIELD_V = 1u << 3,
    FIELD_C = 1u << 4,
    FIELD_X = 1u << 5,
    FIELD_DECIMAL_RESULT = 1u << 6,  // the destination byte of ABCD, SBCD, NBCD
};

// The SR bits to compare when the condition codes among `ignored` are not.
constexpr uint32_t compared_sr_bits(uint32_t ignored) {
    uint32_t mask = 0xFFFF;
    if (ignored & FIELD_N) mask &= ~0x8u;
    if (ignored & FIELD_Z) mask &= ~0x4u;
    if (ignored & FIELD_V) mask &= ~0x2u;
    if (ignored & FIELD_C) mask &= ~0x1u;
    if (ignored & FIELD_X) mask &= ~0x10u;
    return mask;
}

// One row of a test's exclusion table: in file `file`, for the cases
// `applies` picks, `fields` are not compared, for `reason`.
struct exclusion {
    const char* file;
    bool (*applies)(const vector_case&);
    uint32_t fields;
    const char* reason;
};

inline bool always(const vector_case&) { return true; }

inline bool chk_trap(const vector_case& t) { return takes_vector(t, 6); }
inline bool chk_passes(const vector_case& t) { return !chk_trap(t); }
inline bool divide_overflow(const vector_case& t) { return (t.final.reg[VR_SR] & 2) && !takes_vector(t, 5); }

// The opcode words w with w AND MASK = PATTERN. A family's file holds its
// quick and immediate forms too, so a row names its instruction by encoding.
template <uint16_t MASK, uint16_t PATTERN> bool opcode_is(const vector_case& t) {
    return (t.opcode & MASK) == PATTERN;
}
// Masks for opcode_is. Each keeps the line (bits 15-12) and bits 8-6 (the
// opmode; in line 5, ADDQ or SUBQ and the size), and of the mode fields:
constexpr uint16_t REGISTER_SOURCE = 0xF1F0;   // a source mode of Dn or An (bits 5-4 zero)
constexpr uint16_t IMMEDIATE_SOURCE = 0xF1FF;  // a source of #imm (bits 5-0 111100)
constexpr uint16_t QUICK_TO_ADDRESS = 0xF1F8;  // a destination mode of An (bits 5-3 001)

// The line-F words that later processors use for coprocessor and
// memory-management instructions. They trap like the rest of line F, but
// the kit charges 0 before the exception for them, so they cost 34 as on the
// chip. Listed here by themselves so that the vectors check the kit's split.
inline bool reserved_line_f(const vector_case& t) {
    static constexpr uint16_t PATTERNS[][2] = {
        {0xF180, 0xF080}, {0xF1C0, 0xF000}, {0xF1C0, 0xF040}, {0xFE00, 0xF000}, {0xFF00, 0xF200},
        {0xFF00, 0xF300}, {0xF1F8, 0xF048}, {0xF1F8, 0xF078}, {0xFFF8, 0xF620}, {0xFFFF, 0xF518},
    };
    for (const auto& p : PATTERNS)
        if ((t.opcode & p[0]) == p[1]) return true;
    return false;
}
inline bool unreserved_line_f(const vector_case& t) { return !reserved_line_f(t); }

// BCHG, BSET, BCLR of a data register with a bit number below 16 (the
// immediate form's bit number is the word after the opcode, prefetch word 1).
inline bool low_bit_of_register(const vector_case& t) {
    if ((t.opcode & 0x38) != 0) return false;
    uint32_t bit = (t.opcode & 0x100) ? t.initial.reg[VR_D0 + ((t.opcode >> 9) & 7)] : t.initial.prefetch[1];
    return (bit & 31) < 16;
}

inline bool bcd_digits(uint32_t byte) { return (byte & 0x0F) <= 9 && (byte & 0xF0) <= 0x90; }

// The operands of ABCD, SBCD (source, destination) or NBCD (one) as the
// reference read them; false if one of them is not two decimal digits.
inline bool valid_decimal_operands(const vector_case& t) {
    const uint32_t* r = t.initial.reg;
    const bool nbcd = (t.opcode & 0xFFC0) == 0x4800;
    const bool memory = nbcd ? (t.opcode & 0x38) != 0 : (t.opcode & 8) != 0;
    if (!memory) {
        if (nbcd) return bcd_digits(r[VR_D0 + (t.opcode & 7)] & 0xFF);
        return bcd_digits(r[VR_D0 + (t.opcode & 7)] & 0xFF) && bcd_digits(r[VR_D0 + ((t.opcode >> 9) & 7)] & 0xFF);
    }
    for (const auto& read : t.data_reads)
        if (!bcd_digits(read.upper ? read.data >> 8 : read.data & 0xFF)) return false;
    return true;
}
inline bool invalid_decimal_operands(const vector_case& t) { return !valid_decimal_operands(t); }

// The rows both tests share: the kit's deliberate costs and flag rules that
// the recompiled routines follow as well. Each test adds a table of its own.
inline constexpr exclusion SHARED_EXCLUSIONS[] = {
    {"ADD.l", opcode_is<REGISTER_SOURCE, 0xD080>, FIELD_CYCLES, "register-source ADD.L costs 6"},
    {"SUB.l", opcode_is<REGISTER_SOURCE, 0x9080>, FIELD_CYCLES, "register-source SUB.L costs 6"},
    {"AND.l", opcode_is<REGISTER_SOURCE, 0xC080>, FIELD_CYCLES, "register-source AND.L costs 6"},
    {"OR.l", opcode_is<REGISTER_SOURCE, 0x8080>, FIELD_CYCLES, "register-source OR.L costs 6"},
    {"ADDA.l", opcode_is<REGISTER_SOURCE, 0xD1C0>, FIELD_CYCLES, "register-source ADDA.L costs 6"},
    {"SUBA.l", opcode_is<REGISTER_SOURCE, 0x91C0>, FIELD_CYCLES, "register-source SUBA.L costs 6"},
    {"ADD.b", opcode_is<IMMEDIATE_SOURCE, 0xD03C>, FIELD_CYCLES, "ADD.B #imm,Dn in the general form costs 10"},
    {"ADD.w", opcode_is<IMMEDIATE_SOURCE, 0xD07C>, FIELD_CYCLES, "ADD.W #imm,Dn in the general form costs 10"},
    {"SUB.b", opcode_is<IMMEDIATE_SOURCE, 0x903C>, FIELD_CYCLES, "SUB.B #imm,Dn in the general form costs 10"},
    {"SUB.w", opcode_is<IMMEDIATE_SOURCE, 0x907C>, FIELD_CYCLES, "SUB.W #imm,Dn in the general form costs 10"},
    {"AND.b", opcode_is<IMMEDIATE_SOURCE, 0xC03C>, FIELD_CYCLES, "AND.B #imm,Dn in the general form costs 10"},
    {"AND.w", opcode_is<IMMEDIATE_SOURCE, 0xC07C>, FIELD_CYCLES, "AND.W #imm,Dn in the general form costs 10"},
    {"OR.b", opcode_is<IMMEDIATE_SOURCE, 0x803C>, FIELD_CYCLES, "OR.B #imm,Dn in the general form costs 10"},
    {"OR.w", opcode_is<IMMEDIATE_SOURCE, 0x807C>, FIELD_CYCLES, "OR.W #imm,Dn in the general form costs 10"},
    {"ADDA.w", opcode_is<IMMEDIATE_SOURCE, 0xD0FC>, FIELD_CYCLES, "ADDA.W #imm costs 14"},
    {"SUBA.w", opcode_is<IMMEDIATE_SOURCE, 0x90FC>, FIELD_CYCLES, "SUBA.W #imm costs 14"},
    {"ADD.w", opcode_is<QUICK_TO_ADDRESS, 0x5048>, FIELD_CYCLES, "ADDQ.W to an address register costs 4"},
    {"BCHG", low_bit_of_register, FIELD_CYCLES, "BCHG of a register costs its maximum, 8 or 12"},
    {"BSET", low_bit_of_register, FIELD_CYCLES, "BSET of a register costs its maximum, 8 or 12"},
    {"BCLR", low_bit_of_register, FIELD_CYCLES, "BCLR of a register costs its maximum, 10 or 14"},
    {"DIVU", divide_overflow, FIELD_N | FIELD_Z | FIELD_C, "an overflowing DIVU sets V alone"},
    {"DIVS", divide_overflow, FIELD_N | FIELD_Z | FIELD_C, "an overflowing DIVS sets V alone"},
    {"TRAP", always, FIELD_CYCLES, "TRAP costs 4 + 34"},
    {"ILLEGAL_LINEA", always, FIELD_CYCLES, "a line-A word costs 4 + 34"},
    {"ILLEGAL_LINEF", unreserved_line_f, FIELD_CYCLES, "a line-F word outside the reserved patterns costs 4 + 34"},
    {"CHK", chk_passes, FIELD_N, "a CHK that does not trap leaves N as it was"},
};

// The fields that the rows of `table` leave out for case t of `file`.
template <size_t N>
uint32_t excluded_fields(const std::string& file, const vector_case& t, const exclusion (&table)[N]) {
    uint32_t fields = 0;
    for (const exclusion& e : table)
        if (e.applies && file == e.file && e.applies(t)) fields |= e.fields;
    return fields;
}
