// Assembled 68000 programs, recompiled at build time, run through the
// executor with every native block verified against the interpreter kit, and
// compared at the end with an interpreter-only run of the same program.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/cpu_state.h"
#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "cpu/verify.h"
#include "test_machine.h"

extern const entry_record* const families_entry_table;
extern const uint64_t families_entry_count;

namespace {

struct outcome {
    std::array<uint32_t, 8> d{}, a{};
    uint32_t other_sp = 0, pc = 0;
    uint16_t sr = 0;
    uint8_t stopped = 0;
    std::vector<uint16_t> data;  // work RAM below the stacks
    uint64_t native_instructions = 0, interpreted_instructions = 0, verified = 0, mismatches = 0;
};

enum class mode { interpreter_only, native, native_verified };

// Runs `name` from reset in slices of 600 cycles, raising level 1 every
// tenth slice once the last one was acknowledged, until the program stops.
outcome run(const char* name, const entry_record* table, uint64_t count, mode how) {
    test_machine_reset();
    load_program(name);
    test_machine_start();
    exec_init(how == mode::interpreter_only ? nullptr : table, how == mode::interpreter_only ? 0 : count,
              how == mode::interpreter_only);
    verify_set_enabled(how == mode::native_verified);
    verified_block_count = mismatch_count = 0;
    native_instruction_count = 0;
    cpu_reset();
    int64_t target = 0;
    for (int slice = 0; slice < 20000 && !cpu_stopped; ++slice) {
        if (slice % 10 == 9 && pending_irqs == 0) pending_irqs |= 1;
        target += 600;
        exec_run_until(target);
    }
    verify_set_enabled(0);
    outcome o;
    for (int i = 0; i < 8; ++i) {
        o.d[i] = cpu_d[i];
        o.a[i] = cpu_a[i];
    }
    o.other_sp = cpu_other_sp;
    o.pc = cpu_pc;
    o.sr = cpu_compose_sr();
    o.stopped = cpu_stopped;
    for (uint32_t address = 0x100000; address < 0x10C000; address += 2) o.data.push_back(peek16(address));
    o.native_instructions = native_instruction_count;
    o.interpreted_instructions = interpreted_instruction_count;
    o.verified = verified_block_count;
    o.mismatches = mismatch_count;
    return o;
}

void expect_same_machine(const outcome& native, const outcome& interpreted) {
    EXPECT_EQ(native.d, interpreted.d);
    EXPECT_EQ(native.a, interpreted.a);
    EXPECT_EQ(native.other_sp, interpreted.other_sp);
    EXPECT_EQ(native.pc, interpreted.pc);
    EXPECT_EQ(native.sr, interpreted.sr);
    EXPECT_EQ(native.stopped, interpreted.stopped);
    ASSERT_EQ(native.data.size(), interpreted.data.size());
    for (size_t i = 0; i < native.data.size(); ++i)
        ASSERT_EQ(native.data[i], interpreted.data[i]) << "work RAM word at $" << std::hex << 0x100000 + 2 * i;
}

TEST(recompiler_differential, every_family_verifies_without_mismatch_and_ends_as_interpreted) {
    const outcome interpreted = run("families", nullptr, 0, mode::interpreter_only);
    ASSERT_EQ(interpreted.stopped, 1) << "the program must reach its STOP";
    EXPECT_EQ(peek16(0x1000C0), 0x0100) << "the level 1 handler ran";

    const outcome verified = run("families", families_entry_table, families_entry_count, mode::native_verified);
    printf("[differential] families: %llu blocks verified, %llu mismatches, %llu native and %llu interpreted "
           "instructions\n",
           static_cast<unsigned long long>(verified.verified), static_cast<unsigned long long>(verified.mismatches),
           static_cast<unsigned long long>(verified.native_instructions),
           static_cast<unsigned long long>(verified.interpreted_instructions));
    EXPECT_EQ(verified.mismatches, 0u);
    EXPECT_GT(verified.verified, 100u);
    // Nearly everything runs natively; the interpreter takes STOP and the
    // code reached only through a computed jump.
    EXPECT_GT(verified.native_instructions, 10 * verified.interpreted_instructions);
    expect_same_machine(verified, interpreted);

    const outcome native = run("families", families_entry_table, families_entry_count, mode::native);
    EXPECT_EQ(native.native_instructions, verified.native_instructions);
    expect_same_machine(native, interpreted);
}

}  // namespace
