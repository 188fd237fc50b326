// The kit against the outside 68000 single-instruction vectors: every usable
// test of every file, registers, SR, PC, memory and cycle total compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "m68k/m68k.h"
#include "test_memory.h"
#include "vector_data.h"
#include "vector_file.h"
#include "vector_exclusions.h"

namespace {

// ---- Deliberate differences from the reference ---------------------------------------

bool privilege_violation(const vector_case& t) { return takes_vector(t, 8); }
bool trapv_trap(const vector_case& t) { return takes_vector(t, 7); }


// NBCD of 0 with X clear: the kit's rule gives N 1 there.
bool nbcd_of_zero(const vector_case& t) {
    if (t.initial.reg[VR_SR] & 0x10) return false;
    if ((t.opcode & 0x38) == 0) return (t.initial.reg[VR_D0 + (t.opcode & 7)] & 0xFF) == 0;
    for (const auto& read : t.data_reads)
        if ((read.upper ? read.data >> 8 : read.data & 0xFF) != 0) return false;
    return !t.data_reads.empty();
}

// Besides the rows shared with the routines' test, each row leaves one field
// out of the comparison for the cases named, where the kit charges or
// computes a value of its own on purpose.
const exclusion EXCLUSIONS[] = {
    {"DIVU", always, FIELD_CYCLES, "DIVU costs its maximum, 140 + operand time, and 38 more at zero"},
    {"DIVS", always, FIELD_CYCLES, "DIVS costs its maximum, 158 + operand time, and 38 more at zero"},
    {"CHK", chk_trap, FIELD_CYCLES, "a CHK that traps costs 10 + operand time + 40"},
    {"TRAPV", trapv_trap, FIELD_CYCLES, "a TRAPV that traps costs 4 + 34"},
    {"ANDItoSR", privilege_violation, FIELD_CYCLES, "a privilege violation costs the table value + 34"},
    {"EORItoSR", privilege_violation, FIELD_CYCLES, "a privilege violation costs the table value + 34"},
    {"ORItoSR", privilege_violation, FIELD_CYCLES, "a privilege violation costs the table value + 34"},
    {"MOVEtoSR", privilege_violation, FIELD_CYCLES, "a privilege violation costs the table value + 34"},
    {"MOVEfromUSP", privilege_violation, FIELD_CYCLES, "a privilege violation costs the table value + 34"},
    {"MOVEtoUSP", privilege_violation, FIELD_CYCLES, "a privilege violation costs the table value + 34"},
    {"RTE", privilege_violation, FIELD_CYCLES, "a privilege violation costs the table value + 34"},
    {"STOP", privilege_violation, FIELD_CYCLES, "a privilege violation costs the table value + 34"},
    {"ABCD", always, FIELD_V, "V, undefined on the chip, follows the kit's rule"},
    {"SBCD", always, FIELD_V, "V, undefined on the chip, follows the kit's rule"},
    {"NBCD", always, FIELD_V, "V, undefined on the chip, follows the kit's rule"},
    {"NBCD", nbcd_of_zero, FIELD_N, "N, undefined on the chip, is 1 for the operand 0 with X clear"},
    {"ABCD", invalid_decimal_operands, FIELD_DECIMAL_RESULT | FIELD_X | FIELD_N | FIELD_Z | FIELD_V | FIELD_C,
     "non-decimal digits go through the kit's decimal steps unchecked"},
    {"SBCD", invalid_decimal_operands, FIELD_DECIMAL_RESULT | FIELD_X | FIELD_N | FIELD_Z | FIELD_V | FIELD_C,
     "non-decimal digits go through the kit's decimal steps unchecked"},
    {"NBCD", invalid_decimal_operands, FIELD_DECIMAL_RESULT | FIELD_X | FIELD_N | FIELD_Z | FIELD_V | FIELD_C,
     "non-decimal digits go through the kit's decimal steps unchecked"},
};

uint32_t excluded_fields(const std::string& file, const vector_case& t) {
    return excluded_fields(file, t, SHARED_EXCLUSIONS) | excluded_fields(file, t, EXCLUSIONS);
}

// ---- Running one test -------------------------------------------------------------------

std::string hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Runs t in the kit; returns the mismatches (empty when it passes).
// The reference's PC runs 4 bytes ahead of the instruction stream (its
// prefetch), except after a STOP that stopped: the chip refills nothing while
// it waits, so its PC is the resume address itself.
uint32_t prefetch_offset(const std::string& file, const vector_case& t) {
    return file == "STOP" && !privilege_violation(t) ? 0 : 4;
}

std::string run(const std::string& file, const vector_case& t, uint32_t ignored) {
    const vector_state& in = t.initial;
    for (auto& [address, value] : in.memory) test_poke16(address, value);

    interp_set_irq_level(0);
    interp_cpu.stop_state = 0;
    interp_set_reg(INTERP_REG_SR, in.reg[VR_SR]);
    for (int i = 0; i < 8; ++i) interp_set_reg(INTERP_REG_D0 + i, in.reg[VR_D0 + i]);
    for (int i = 0; i < 7; ++i) interp_set_reg(INTERP_REG_A0 + i, in.reg[VR_A0 + i]);
    interp_set_reg(INTERP_REG_USP, in.reg[VR_USP]);
    interp_set_reg(INTERP_REG_SSP, in.reg[VR_SSP]);
    interp_set_reg(INTERP_REG_PC, in.reg[VR_PC] - 4);

    test_log.clear();
    test_logging = true;
    test_bad_address = false;
    int cycles = interp_execute(1);
    test_logging = false;

    const vector_state& out = t.final;
    std::string diff;
    auto compare = [&](const char* what, uint32_t got, uint32_t want) {
        if (got != want) diff += std::string(" ") + what + "=" + hex(got) + " want " + hex(want);
    };
    // The destination byte left out of the comparison, if any: a data
    // register's low byte or a memory byte where the reference wrote it.
    uint32_t d_mask[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    std::map<uint32_t, uint16_t> word_mask;
    if (ignored & FIELD_DECIMAL_RESULT) {
        const bool nbcd = (t.opcode & 0xFFC0) == 0x4800;
        const bool memory = nbcd ? (t.opcode & 0x38) != 0 : (t.opcode & 8) != 0;
        if (!memory) d_mask[nbcd ? t.opcode & 7 : (t.opcode >> 9) & 7] = ~0xFFu;
        for (const auto& w : t.data_writes) word_mask[w.address & 0xFFFFFE] = w.upper ? 0x00FF : 0xFF00;
    }
    static const char* const D_NAMES[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
    static const char* const A_NAMES[] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6"};
    for (int i = 0; i < 8; ++i)
        compare(D_NAMES[i], interp_get_reg(nullptr, INTERP_REG_D0 + i) & d_mask[i], out.reg[VR_D0 + i] & d_mask[i]);
    for (int i = 0; i < 7; ++i) compare(A_NAMES[i], interp_get_reg(nullptr, INTERP_REG_A0 + i), out.reg[VR_A0 + i]);
    compare("USP", interp_get_reg(nullptr, INTERP_REG_USP), out.reg[VR_USP]);
    compare("SSP", interp_get_reg(nullptr, INTERP_REG_SSP), out.reg[VR_SSP]);
    const uint32_t sr_mask = compared_sr_bits(ignored);
    compare("SR", interp_get_reg(nullptr, INTERP_REG_SR) & sr_mask, out.reg[VR_SR] & sr_mask);
    compare("PC", interp_get_reg(nullptr, INTERP_REG_PC), out.reg[VR_PC] - prefetch_offset(file, t));
    for (auto& [address, value] : out.memory) {
        uint16_t mask = word_mask.count(address) ? word_mask[address] : 0xFFFF;
        uint16_t got = test_peek16(address);
        if ((got & mask) != (value & mask)) diff += " [" + hex(address) + "]=" + hex(got) + " want " + hex(value);
    }
    // Nothing may be written outside the words the reference lists.
    std::set<uint32_t> listed;
    for (auto& m : out.memory) listed.insert(m.first);
    for (const test_access& a : test_log) {
        if (a.kind != ACCESS_WRITE) continue;
        for (uint32_t b = 0; b < a.bits / 8u; ++b)
            if (!listed.count((a.address + b) & 0xFFFFFE)) diff += " unlisted write at " + hex(a.address + b);
    }
    if (test_bad_address) diff += " callback got an unmasked or odd address";
    if (!(ignored & FIELD_CYCLES)) compare("cycles", static_cast<uint32_t>(cycles), t.cycles);

    for (auto& [address, value] : out.memory) test_poke16(address, 0);
    for (auto& [address, value] : in.memory) test_poke16(address, 0);
    for (const test_access& a : test_log)
        if (a.kind == ACCESS_WRITE)
            for (uint32_t b = 0; b < a.bits / 8u; ++b) test_ram[(a.address + b) & 0xFFFFFF] = 0;
    return diff;
}

class vectors : public testing::TestWithParam<const char*> {};

TEST_P(vectors, every_usable_test_passes) {
    const std::string file = GetParam();
    const vector_data_source source = vector_data("m68000");
    ASSERT_FALSE(source.dir.empty()) << "the 68000 test vectors are required";
    std::vector<vector_case> tests;
    std::string error = load_vector_file(m68000_vector_path(source, file), tests);
    ASSERT_EQ(error, "") << "the 68000 test vectors are required";
    ASSERT_FALSE(tests.empty());

    interp_init();
    interp_set_cpu_model(1);
    size_t usable_count = 0, passed = 0, shown = 0, narrowed = 0;
    for (const vector_case& t : tests) {
        if (!usable(t)) continue;
        ++usable_count;
        const uint32_t excluded = excluded_fields(file, t);
        if (excluded) ++narrowed;
        std::string diff = run(file, t, excluded);
        if (diff.empty()) {
            ++passed;
        } else if (shown++ < 8) {
            ADD_FAILURE() << t.name << ":" << diff;
        }
    }
    printf("[vectors] %s: %zu of %zu usable tests pass (%zu skipped; %zu compared without an excluded field)\n",
           file.c_str(), passed, usable_count, tests.size() - usable_count, narrowed);
    EXPECT_EQ(passed, usable_count);
    // Every file has tests without address errors and trace; the share of
    // them over all files is checked below, where all files are read.
    EXPECT_GT(usable_count, 0u) << "no usable tests: is the reader broken?";
}

INSTANTIATE_TEST_SUITE_P(m68000, vectors, testing::ValuesIn(VECTOR_FILES, VECTOR_FILES + VECTOR_FILE_COUNT),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// The list above must cover the whole folder, and the reader must find as
// many usable tests over all files as the sets hold: 41 % of the full sets
// and of the subset, though a single file may have as few as a fifth (MOVE,
// MOVEM), so a reader that took good tests for address errors or trace
// shows here whatever the sample.
TEST(vector_files, every_file_of_the_folder_is_run_and_most_tests_are_usable) {
    const vector_data_source source = vector_data("m68000");
    ASSERT_FALSE(source.dir.empty()) << "the 68000 test vectors are required";
    const std::string suffix = source.full ? ".json.bin" : ".json.bin.gz";
    std::set<std::string> listed(VECTOR_FILES, VECTOR_FILES + VECTOR_FILE_COUNT);
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(source.dir)) {
        std::string name = entry.path().filename().string();
        if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
        ++count;
        EXPECT_TRUE(listed.count(name.substr(0, name.size() - suffix.size()))) << name << " is not run";
    }
    EXPECT_EQ(count, listed.size());

    size_t total = 0, usable_total = 0;
    for (const std::string& family : listed) {
        std::vector<vector_case> tests;
        ASSERT_EQ(load_vector_file(m68000_vector_path(source, family), tests), "");
        total += tests.size();
        usable_total += std::count_if(tests.begin(), tests.end(), usable);
    }
    printf("[vectors] %zu of %zu tests usable\n", usable_total, total);
    EXPECT_GE(usable_total * 100, total * 35) << "far fewer usable tests than the sets hold: is the reader broken?";
}

}  // namespace
