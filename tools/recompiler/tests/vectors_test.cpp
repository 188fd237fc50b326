// Generated single-instruction routines against the outside 68000 vectors:
// for a sample of every instruction file, registers, flags, PC, memory and
// cycle totals compared with the reference's final state, or with the
// routines' own values where they differ from the chip on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/cpu_state.h"
#include "flat_bus.h"
#include "vector_data.h"
#include "vector_sample.h"
#include "vector_routines.h"
#include "vector_exclusions.h"

namespace {

// ---- Deliberate differences from the reference ---------------------------------------

// Besides the rows shared with the kit's test: where the routines' costs and
// flag rules differ from the kit's (exception costs, decimal flags).
const exclusion EXCLUSIONS[] = {
    {"CHK", chk_trap, FIELD_CYCLES, "a CHK that traps costs 10 + operand time + 34"},
    {"ABCD", always, FIELD_N | FIELD_V, "N and V, undefined on the chip, follow the kit's rule"},
    {"SBCD", always, FIELD_N | FIELD_V, "N and V, undefined on the chip, follow the kit's rule"},
    {"NBCD", always, FIELD_N | FIELD_V, "N and V, undefined on the chip, follow the kit's rule"},
    {"ABCD", invalid_decimal_operands, FIELD_DECIMAL_RESULT | FIELD_X | FIELD_C | FIELD_Z,
     "non-decimal digits go through the kit's decimal steps unchecked"},
    {"SBCD", invalid_decimal_operands, FIELD_DECIMAL_RESULT | FIELD_X | FIELD_C | FIELD_Z,
     "non-decimal digits go through the kit's decimal steps unchecked"},
    {"NBCD", invalid_decimal_operands, FIELD_DECIMAL_RESULT | FIELD_X | FIELD_C | FIELD_Z,
     "non-decimal digits go through the kit's decimal steps unchecked"},
};

// Instructions the routines leave to the interpreter: the routine exits in
// front of them without counting anything.
const char* const UNTRANSLATED[] = {"MOVEP.l", "MOVEP.w", "RESET", "RTR", "STOP", "TAS", "TRAPV"};

uint32_t excluded_fields(const std::string& file, const vector_case& t) {
    return excluded_fields(file, t, SHARED_EXCLUSIONS) | excluded_fields(file, t, EXCLUSIONS);
}

// ---- The routines' own values where they differ from the chip's --------------------------

// Effective-address time of a word source by its mode and register fields.
int word_source_time(unsigned ea) {
    static const int BY_MODE[7] = {0, 0, 4, 4, 6, 8, 10};  // Dn, An, (An), (An)+, -(An), d16(An), d8(An,Xn)
    static const int MODE_7[5] = {8, 12, 8, 10, 4};        // abs.W, abs.L, d16(PC), d8(PC,Xn), #imm
    const unsigned mode = ea >> 3 & 7, reg = ea & 7;
    return mode < 7 ? BY_MODE[mode] : reg < 5 ? MODE_7[reg] : 0;
}

// Multiplies and divides cost their table value whatever the operands (a
// divide by zero 34 more, for the exception), and an overflowing divide sets
// V alone: the value the routine must give replaces the reference's in `sr`
// and `cycles`. Returns the fields so given.
uint32_t own_values(const std::string& file, const vector_case& t, uint32_t& sr, uint32_t& cycles) {
    const bool divide = file == "DIVU" || file == "DIVS";
    if (!divide && file != "MULU" && file != "MULS") return 0;
    const uint32_t base = file == "DIVU" ? 140 : file == "DIVS" ? 158 : 38;
    cycles = base + word_source_time(t.opcode & 0x3F) + (takes_vector(t, 5) ? 34 : 0);
    if (!divide || !divide_overflow(t)) return FIELD_CYCLES;
    sr = (sr & ~0xDu) | (t.initial.reg[VR_SR] & 0xDu);  // N, Z and C as they were
    return FIELD_CYCLES | FIELD_N | FIELD_Z | FIELD_C;
}

std::string hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

void poke16(uint32_t address, uint16_t value) {
    flat_memory[address & 0xFFFFFE] = static_cast<uint8_t>(value >> 8);
    flat_memory[(address & 0xFFFFFE) + 1] = static_cast<uint8_t>(value);
}

void load_state(const vector_state& s) {
    for (int i = 0; i < 8; ++i) cpu_d[i] = s.reg[VR_D0 + i];
    for (int i = 0; i < 7; ++i) cpu_a[i] = s.reg[VR_A0 + i];
    const uint32_t sr = s.reg[VR_SR];
    cpu_store_sr_fields(sr);
    // S picks which of the two stack pointers goes into A7.
    flag_s = (sr >> 13) & 1;
    cpu_a[7] = flag_s ? s.reg[VR_SSP] : s.reg[VR_USP];
    cpu_other_sp = flag_s ? s.reg[VR_USP] : s.reg[VR_SSP];
}

// Runs one routine; returns the mismatches (empty when it passes).
std::string run(const std::string& file, const vector_case& t, recompiled_routine* routine, bool untranslated) {
    for (const auto& [address, value] : t.initial.memory) poke16(address, value);
    load_state(t.initial);
    const uint32_t pc = t.initial.reg[VR_PC] - 4;
    cpu_pc = pc;
    cycle_count = 0;
    cycle_target = 0;  // a budget check leaves at once
    native_instruction_count = 0;
    flat_slow_path_calls = 0;
    routine();

    std::string diff;
    auto compare = [&](const char* what, uint32_t got, uint32_t want) {
        if (got != want) diff += std::string(" ") + what + "=" + hex(got) + " want " + hex(want);
    };
    // The pages where a write could land: those of the listed words and those the address registers point into.
    std::set<uint32_t> pages;
    for (const auto& m : t.initial.memory) pages.insert(m.first >> 16);
    for (const auto& m : t.final.memory) pages.insert(m.first >> 16);
    for (int r = VR_A0; r <= VR_SSP; ++r) {
        pages.insert((t.initial.reg[r] & 0xFFFFFF) >> 16);
        pages.insert((t.final.reg[r] & 0xFFFFFF) >> 16);
    }
    std::map<uint32_t, uint8_t> expected;  // byte address -> value
    const vector_state& want = untranslated ? t.initial : t.final;
    for (const auto& [address, value] : want.memory) {
        expected[address] = static_cast<uint8_t>(value >> 8);
        expected[address + 1] = static_cast<uint8_t>(value);
    }

    if (untranslated) {
        compare("PC", cpu_pc, pc);
        compare("instructions", static_cast<uint32_t>(native_instruction_count), 0);
        compare("cycles", static_cast<uint32_t>(cycle_count), 0);
    } else {
        uint32_t want_sr = t.final.reg[VR_SR], want_cycles = t.cycles;
        const uint32_t ignored = excluded_fields(file, t) & ~own_values(file, t, want_sr, want_cycles);
        const vector_state& out = t.final;
        uint32_t d_mask[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
        std::set<uint32_t> masked_bytes;
        if (ignored & FIELD_DECIMAL_RESULT) {
            const bool nbcd = (t.opcode & 0xFFC0) == 0x4800;
            const bool memory = nbcd ? (t.opcode & 0x38) != 0 : (t.opcode & 8) != 0;
            if (!memory) d_mask[nbcd ? t.opcode & 7 : (t.opcode >> 9) & 7] = ~0xFFu;
            // The destination byte is where the reference's last operand read was.
            if (memory && !t.data_reads.empty()) {
                const auto& last = t.data_reads.back();
                masked_bytes.insert(last.upper ? last.address & 0xFFFFFE : last.address | 1);
            }
        }
        static const char* const D_NAMES[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
        static const char* const A_NAMES[] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6"};
        for (int i = 0; i < 8; ++i) compare(D_NAMES[i], cpu_d[i] & d_mask[i], out.reg[VR_D0 + i] & d_mask[i]);
        for (int i = 0; i < 7; ++i) compare(A_NAMES[i], cpu_a[i], out.reg[VR_A0 + i]);
        compare("USP", flag_s ? cpu_other_sp : cpu_a[7], out.reg[VR_USP]);
        compare("SSP", flag_s ? cpu_a[7] : cpu_other_sp, out.reg[VR_SSP]);
        const uint32_t sr_mask = compared_sr_bits(ignored);
        compare("SR", cpu_compose_sr() & sr_mask, want_sr & sr_mask);
        compare("PC", cpu_pc, out.reg[VR_PC] - 4);
        compare("instructions", static_cast<uint32_t>(native_instruction_count), 1);
        if (!(ignored & FIELD_CYCLES)) compare("cycles", static_cast<uint32_t>(cycle_count), want_cycles);
        for (uint32_t b : masked_bytes) expected.erase(b);
        for (uint32_t b : masked_bytes) flat_memory[b] = 0;
    }
    if (flat_slow_path_calls) diff += " a slow path was taken";

    for (uint32_t page : pages) {
        uint8_t* p = flat_memory + (page << 16);
        for (uint32_t o = 0; o < 0x10000; ++o) {
            const uint32_t address = (page << 16) | o;
            auto it = expected.find(address);
            const uint8_t want_byte = it == expected.end() ? 0 : it->second;
            if (p[o] != want_byte) diff += " [" + hex(address) + "]=" + hex(p[o]) + " want " + hex(want_byte);
            p[o] = 0;
        }
    }
    return diff;
}

class routine_vectors : public testing::TestWithParam<size_t> {};

TEST_P(routine_vectors, sampled_tests_match_the_reference) {
    const size_t file_index = GetParam();
    const std::string file = VECTOR_FILES[file_index];
    const vector_data_source source = vector_data("m68000");
    ASSERT_FALSE(source.dir.empty()) << "the 68000 test vectors are required";
    ASSERT_EQ(std::string(VECTOR_ROUTINE_DATA), source.dir) << "the routines were made from other vectors; build again";
    std::vector<vector_case> cases;
    const std::string error = load_vector_file(m68000_vector_path(source, file), cases);
    ASSERT_EQ(error, "") << "the 68000 test vectors are required";
    const bool untranslated = std::count(std::begin(UNTRANSLATED), std::end(UNTRANSLATED), file) > 0;
    flat_bus_map();
    std::vector<size_t> run_tests;
    size_t passed = 0, shown = 0;
    for (size_t i = 0; i < VECTOR_ROUTINE_COUNT; ++i) {
        const vector_routine& v = VECTOR_ROUTINES[i];
        if (v.file != file_index) continue;
        ASSERT_LT(v.test, cases.size());
        run_tests.push_back(v.test);
        const std::string diff = run(file, cases[v.test], v.routine, untranslated);
        if (diff.empty()) ++passed;
        else if (shown++ < 6) ADD_FAILURE() << cases[v.test].name << ":" << diff;
    }
    printf("[routine vectors] %s: %zu of %zu sampled tests pass\n", file.c_str(), passed, run_tests.size());
    EXPECT_EQ(passed, run_tests.size());
    EXPECT_FALSE(run_tests.empty()) << "no test of the file has a routine";
    EXPECT_EQ(run_tests, sampled_tests(cases)) << "the routines were made from other vectors; build again";
}

INSTANTIATE_TEST_SUITE_P(recompiler, routine_vectors, testing::Range<size_t>(0, VECTOR_FILE_COUNT), [](const auto& info) {
    std::string name = VECTOR_FILES[info.param];
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
});

}  // namespace
