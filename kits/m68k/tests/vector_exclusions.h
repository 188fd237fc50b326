// What the two vector tests (the kit's and the recompiled routines') leave
// out of the comparison, and the predicates that pick the cases: both run the
// same instructions with the same deliberate costs and flag rules.
#pragma once

#include <cstdint>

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
