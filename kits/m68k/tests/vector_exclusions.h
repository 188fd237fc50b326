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

inline unsigned ea_field(const vector_case& t) { return t.opcode & 0x3F; }
inline unsigned size_field(const vector_case& t) { return (t.opcode >> 6) & 3; }
inline bool register_source(const vector_case& t) { return ea_field(t) < 0x10; }
// <ea>,Dn in the general form with a data or address register as source, long.
inline bool long_register_to_register(const vector_case& t) {
    return !(t.opcode & 0x100) && size_field(t) == 2 && register_source(t);
}
// <ea>,Dn in the general form with an immediate source, byte or word.
inline bool short_immediate_to_register(const vector_case& t) {
    return (t.opcode & 0xF000) != 0x5000 && !(t.opcode & 0x100) && size_field(t) < 2 && ea_field(t) == 0x3C;
}
inline bool immediate_source(const vector_case& t) { return ea_field(t) == 0x3C; }
inline bool addq_word_to_address_register(const vector_case& t) { return (t.opcode & 0xF1F8) == 0x5048; }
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
    {"ADD.l", long_register_to_register, FIELD_CYCLES, "register-source ADD.L costs 6"},
    {"SUB.l", long_register_to_register, FIELD_CYCLES, "register-source SUB.L costs 6"},
    {"AND.l", long_register_to_register, FIELD_CYCLES, "register-source AND.L costs 6"},
    {"OR.l", long_register_to_register, FIELD_CYCLES, "register-source OR.L costs 6"},
    {"ADDA.l", register_source, FIELD_CYCLES, "register-source ADDA.L costs 6"},
    {"SUBA.l", register_source, FIELD_CYCLES, "register-source SUBA.L costs 6"},
    {"ADD.b", short_immediate_to_register, FIELD_CYCLES, "ADD.B #imm,Dn in the general form costs 10"},
    {"ADD.w", short_immediate_to_register, FIELD_CYCLES, "ADD.W #imm,Dn in the general form costs 10"},
    {"SUB.b", short_immediate_to_register, FIELD_CYCLES, "SUB.B #imm,Dn in the general form costs 10"},
    {"SUB.w", short_immediate_to_register, FIELD_CYCLES, "SUB.W #imm,Dn in the general form costs 10"},
    {"AND.b", short_immediate_to_register, FIELD_CYCLES, "AND.B #imm,Dn in the general form costs 10"},
    {"AND.w", short_immediate_to_register, FIELD_CYCLES, "AND.W #imm,Dn in the general form costs 10"},
    {"OR.b", short_immediate_to_register, FIELD_CYCLES, "OR.B #imm,Dn in the general form costs 10"},
    {"OR.w", short_immediate_to_register, FIELD_CYCLES, "OR.W #imm,Dn in the general form costs 10"},
    {"ADDA.w", immediate_source, FIELD_CYCLES, "ADDA.W #imm costs 14"},
    {"SUBA.w", immediate_source, FIELD_CYCLES, "SUBA.W #imm costs 14"},
    {"ADD.w", addq_word_to_address_register, FIELD_CYCLES, "ADDQ.W to an address register costs 4"},
    {"BCHG", low_bit_of_register, FIELD_CYCLES, "BCHG of a register costs its maximum, 8 or 12"},
    {"BSET", low_bit_of_register, FIELD_CYCLES, "BSET of a register costs its maximum, 8 or 12"},
    {"BCLR", low_bit_of_register, FIELD_CYCLES, "BCLR of a register costs its maximum, 10 or 14"},
    {"DIVU", divide_overflow, FIELD_N | FIELD_Z | FIELD_C, "an overflowing DIVU sets V alone"},
    {"DIVS", divide_overflow, FIELD_N | FIELD_Z | FIELD_C, "an overflowing DIVS sets V alone"},
    {"TRAP", always, FIELD_CYCLES, "TRAP costs 4 + 34"},
    {"ILLEGAL_LINEA", always, FIELD_CYCLES, "a line-A word costs 4 + 34"},
    {"ILLEGAL_LINEF", always, FIELD_CYCLES, "a line-F word costs 4 + 34 (0 + 34 for the reserved ones)"},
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
