// Assembled 68000 programs, recompiled at build time, run through the
// executor with every native block verified against the interpreter kit, and
// compared at the end with an interpreter-only run of the same program.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

#include "common/cpu_state.h"
#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "cpu/verify.h"
#include "test_machine.h"

extern const entry_record* const families_entry_table;
extern const uint64_t families_entry_count;
extern const entry_record* const edges_entry_table;
extern const uint64_t edges_entry_count;
extern const entry_record* const beyond_limit_entry_table;
extern const uint64_t beyond_limit_entry_count;

namespace {

// A copy of the machine taken after a run, because the next run resets the globals it is read
// from.
struct outcome {
    std::array<uint32_t, 8> d{}, a{};
    uint32_t other_sp = 0, pc = 0;
    uint16_t sr = 0;
    uint8_t stopped = 0;
    std::vector<uint16_t> data;  // work RAM below the stacks
    uint64_t native_instructions = 0, interpreted_instructions = 0, verified = 0, mismatches = 0;
    std::vector<uint32_t> misses;  // addresses the interpreter ran for want of a routine
};

// native_verified runs the same routines as native, with the block verifier switched on.
enum class mode { interpreter_only, native, native_verified };

// Runs `name` from reset in slices of 600 cycles, raising level 1 every
// tenth slice once the last one was acknowledged, until the program stops.
outcome run(const char* name, const entry_record* table, uint64_t count, mode how) {
    test_machine_reset();
    load_program(name);
    test_machine_start();
    // The interpreter-only run is given no table at all, so no routine can be found by accident.
    exec_init(how == mode::interpreter_only ? nullptr : table, how == mode::interpreter_only ? 0 : count,
              how == mode::interpreter_only);
    verify_set_enabled(how == mode::native_verified);
    verified_block_count = mismatch_count = 0;
    native_instruction_count = 0;
    cpu_reset();
    int64_t target = 0;
    // The limit of 20000 slices, 12,000,000 cycles, ends a program that never stops; cpu_stopped
    // is then still 0, which the tests check on the interpreted run.
    for (int slice = 0; slice < 20000 && !cpu_stopped; ++slice) {
        if (slice % 10 == 9 && pending_irqs == 0) pending_irqs |= 1;
        // The target is absolute and grows by a fixed step, not from cycle_count, so both kinds of
        // run get the same slice boundaries even when an instruction overruns one.
        target += 600;
        exec_run_until(target);
    }
    // The switch is global, so it is turned off before other tests run.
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
    // 0xC000 bytes, or 24576 words. The area from 0x10C000 up is left out of the comparison.
    for (uint32_t address = 0x100000; address < 0x10C000; address += 2) o.data.push_back(peek16(address));
    o.native_instructions = native_instruction_count;
    o.interpreted_instructions = interpreted_instruction_count;
    o.verified = verified_block_count;
    o.mismatches = mismatch_count;
    o.misses.assign(miss_list, miss_list + miss_count);
    return o;
}

// Compares the state a program can leave behind, not the counters, which differ between the two
// ways of running.
void expect_same_machine(const outcome& native, const outcome& interpreted) {
    EXPECT_EQ(native.d, interpreted.d);
    EXPECT_EQ(native.a, interpreted.a);
    EXPECT_EQ(native.other_sp, interpreted.other_sp);
    EXPECT_EQ(native.pc, interpreted.pc);
    EXPECT_EQ(native.sr, interpreted.sr);
    EXPECT_EQ(native.stopped, interpreted.stopped);
    // Fatal because the loop below indexes both vectors with one counter. The assertion inside the
    // loop also stops at the first differing word, to avoid thousands of follow-on failures.
    // Either one returns from this helper only, not from the calling test.
    ASSERT_EQ(native.data.size(), interpreted.data.size());
    for (size_t i = 0; i < native.data.size(); ++i)
        ASSERT_EQ(native.data[i], interpreted.data[i]) << "work RAM word at $" << std::hex << 0x100000 + 2 * i;
}

// The interpreter ran nothing but the program's final STOP.
void expect_only_stop_interpreted(const outcome& o) {
    // One interpreted instruction and one recorded miss must agree; a second of either means some
    // code had no native routine.
    EXPECT_EQ(o.interpreted_instructions, 1u);
    std::ostringstream misses;
    for (uint32_t address : o.misses) misses << " $" << std::hex << address;
    // Fatal because misses[0] is read next.
    ASSERT_EQ(o.misses.size(), 1u) << "interpreted from" << misses.str();
    // 0x4E72 is the STOP opcode. It is read from the machine's present memory, so call this before
    // another program is loaded.
    EXPECT_EQ(peek16(o.misses[0]), 0x4E72) << "the miss at $" << std::hex << o.misses[0] << " is no STOP";
}

TEST(recompiler_differential, every_family_runs_natively_verifies_without_mismatch_and_ends_as_interpreted) {
    // The interpreter's result is the reference for both native runs below.
    const outcome interpreted = run("families", nullptr, 0, mode::interpreter_only);
    ASSERT_EQ(interpreted.stopped, 1) << "the program must reach its STOP";
    // These peeks read the memory the interpreted run left, so they must come before the next call
    // of run, which resets the machine.
    EXPECT_EQ(peek16(0x1000C0), 0x0100) << "the level 1 handler ran";
    // 35 * 0x100 is 0x2300: the long is expected to grow by 0x100 for each trap.
    EXPECT_EQ(peek32(0x1000B4), 35u * 0x100) << "each of the 35 words that are no instruction trapped";

    const outcome verified = run("families", families_entry_table, families_entry_count, mode::native_verified);
    printf("[differential] families: %llu blocks verified, %llu mismatches, %llu native and %llu interpreted "
           "instructions\n",
           static_cast<unsigned long long>(verified.verified), static_cast<unsigned long long>(verified.mismatches),
           static_cast<unsigned long long>(verified.native_instructions),
           static_cast<unsigned long long>(verified.interpreted_instructions));
    EXPECT_EQ(verified.mismatches, 0u);
    EXPECT_GT(verified.verified, 100u);
    expect_only_stop_interpreted(verified);
    expect_same_machine(verified, interpreted);

    // A run without the verifier must execute exactly as many native instructions and end in the
    // same state, which shows that verifying does not change what it observes.
    const outcome native = run("families", families_entry_table, families_entry_count, mode::native);
    EXPECT_EQ(native.native_instructions, verified.native_instructions);
    expect_same_machine(native, interpreted);
}

TEST(recompiler_differential, code_past_a_routine_limit_and_the_calls_found_there_run_natively) {
    const outcome interpreted = run("beyond_limit", nullptr, 0, mode::interpreter_only);
    ASSERT_EQ(interpreted.stopped, 1);
    const outcome verified =
        run("beyond_limit", beyond_limit_entry_table, beyond_limit_entry_count, mode::native_verified);
    EXPECT_EQ(verified.mismatches, 0u);
    // The exact count of 3103 shows that none of the code past the limit fell back to the
    // interpreter.
    EXPECT_EQ(verified.native_instructions, 3100u + 3);  // the MOVEQs, BSR, MOVEQ, RTS
    expect_only_stop_interpreted(verified);
    expect_same_machine(verified, interpreted);
}

// ---- Single routine calls: the contract at entry, budget checks and costs -------------------

recompiled_routine* routine_at(uint32_t entry) {
    for (uint64_t i = 0; i < edges_entry_count; ++i)
        if (edges_entry_table[i].entry_address == entry) return edges_entry_table[i].entry_routine;
    return nullptr;
}

// What one call did: the PC it left, and the cycles and instructions it added.
struct call_result {
    uint32_t pc;
    int64_t cycles;
    uint64_t instructions;
};

// One executor-style call at `pc` with `budget` cycles left before the target.
call_result call(uint32_t entry, uint32_t pc, int64_t budget) {
    recompiled_routine* routine = routine_at(entry);
    if (!routine) {
        ADD_FAILURE() << "no routine holds $" << std::hex << entry;
        // The failure is recorded and a zeroed result returned, so the calling test carries on
        // without calling through a null pointer.
        return {};
    }
    // Starting at 1000 instead of 0 lets a negative budget put the target behind the clock: -1000
    // makes the target 0.
    cycle_count = 1000;
    cycle_target = 1000 + budget;
    native_instruction_count = 0;
    cpu_pc = pc;
    // The routine is called directly, without the executor or the verifier, so its own exits
    // decide when the call ends.
    routine();
    return {cpu_pc, cycle_count - 1000, native_instruction_count};
}

// Each test starts from a reset machine with the edges program loaded, so registers and memory set
// by one test do not carry into the next.
class recompiler_routine_contract : public testing::Test {
protected:
    void SetUp() override {
        test_machine_reset();
        load_program("edges");
        test_machine_start();
    }
};

TEST_F(recompiler_routine_contract, a_branch_to_itself_spins_until_the_target) {
    // Each pass costs 10 cycles and is charged before the check. After nine passes 90 is still
    // below 95; the tenth reaches 100 and leaves.
    const call_result r = call(0x400, 0x400, 95);
    EXPECT_EQ(r.pc, 0x400u);
    EXPECT_EQ(r.cycles, 100);
    EXPECT_EQ(r.instructions, 10u);
    // Equal to the target exits; already past it, the loop still runs once.
    EXPECT_EQ(call(0x400, 0x400, 10).instructions, 1u);
    EXPECT_EQ(call(0x400, 0x400, -50).instructions, 1u);
    // After one pass 10 is below 11, so a second pass runs.
    EXPECT_EQ(call(0x400, 0x400, 11).instructions, 2u);
}

TEST_F(recompiler_routine_contract, a_jmp_to_itself_makes_one_pass_per_call) {
    // With 1000 cycles to spend, a native loop would make 100 passes. A single one shows that this
    // JMP leaves the routine instead of becoming a goto.
    const call_result r = call(0x500, 0x500, 1000);
    EXPECT_EQ(r.pc, 0x500u);
    EXPECT_EQ(r.cycles, 10);
    EXPECT_EQ(r.instructions, 1u);
}

TEST_F(recompiler_routine_contract, dbra_branches_until_the_count_expires) {
    // Only the low word counts: 2, 1, 0, then 0xFFFF, where the loop ends. The upper word 0x1234
    // must survive.
    cpu_d[0] = 0x12340002;
    const call_result r = call(0x600, 0x600, 1000);
    EXPECT_EQ(r.pc, 0x700u);
    // Two taken branches at 10 each, the expired one at 14 and the JMP at 10 make 44.
    EXPECT_EQ(r.cycles, 10 + 10 + 14 + 10);  // the JMP is abs.W
    EXPECT_EQ(r.instructions, 4u);
    EXPECT_EQ(cpu_d[0], 0x1234FFFFu);
}

// The two JMP targets, 0x700 and 0x702, tell which way the branch went.
TEST_F(recompiler_routine_contract, each_branch_outcome_costs_its_own_and_forward_branches_never_check) {
    struct branch_case {
        uint32_t routine;
        uint8_t z;
        int64_t cycles;  // the branch, then JMP abs.W (10)
        uint32_t pc;
    } cases[] = {
        {0x800, 0, 8 + 10, 0x700},   // Bcc.S not taken
        {0x800, 1, 10 + 10, 0x702},  // Bcc.S taken
        {0x840, 0, 12 + 10, 0x700},  // Bcc.W not taken
        {0x840, 1, 10 + 10, 0x702},  // Bcc.W taken
    };
    for (const branch_case& c : cases) {
        flag_z = c.z;
        // The clock is already 1000 cycles past the target. A budget check on the forward branch
        // would end the call after one instruction, but two are expected.
        const call_result r = call(c.routine, c.routine, -1000);
        EXPECT_EQ(r.cycles, c.cycles) << std::hex << c.routine << " Z=" << int{c.z};
        EXPECT_EQ(r.instructions, 2u);
        EXPECT_EQ(r.pc, c.pc);
    }
}

TEST_F(recompiler_routine_contract, a_loop_head_is_an_entry_of_its_routine) {
    cpu_d[1] = 3;
    // The routine is looked up by 0x900 but entered at 0x902. D1 was set to 3 above, so three
    // passes of two instructions and the final JMP make 7.
    const call_result r = call(0x900, 0x902, 1000);
    EXPECT_EQ(r.pc, 0x700u);
    EXPECT_EQ(r.instructions, 3u * 2 + 1);
    EXPECT_EQ(cpu_d[1] & 0xFFFF, 0u);
}

TEST_F(recompiler_routine_contract, register_counts_and_multiplies_cost_as_the_table_says) {
    struct shift_case {
        uint32_t count;
        int64_t cycles;  // LSL.W, LSL.L, MULU (no part for the operand's bits), JMP abs.W
    } cases[] = {{63, (6 + 126) + (8 + 126) + 38 + 10}, {64, 6 + 8 + 38 + 10}, {3, 12 + 14 + 38 + 10}};
    // The shifts cost 6 + 2n and 8 + 2n cycles with n taken modulo 64. A count of 64 therefore
    // costs the same as 0, giving 62 in all, while 63 gives 314.
    for (const shift_case& c : cases) {
        cpu_d[1] = c.count;
        // All 16 low bits are set, yet MULU is still expected to cost a flat 38.
        cpu_d[3] = 0xFFFF;
        EXPECT_EQ(call(0xA00, 0xA00, 1000).cycles, c.cycles) << c.count;
    }
}

TEST_F(recompiler_routine_contract, computed_exits_store_all_32_bits_of_the_target) {
    struct exit_case {
        const char* what;
        uint32_t routine;
        uint32_t pc;
        int64_t cycles;
    } cases[] = {
        {"JMP (A0)", 0x1000, 0xFF000702, 8},
        {"JMP 2(A0)", 0x1040, 0xFF000704, 10},
        {"JMP 2(A0,D0.W)", 0x1080, 0xFF000700, 14},  // the index word is -4
        {"RTS", 0x10C0, 0x01000706, 16},
    };
    for (const exit_case& c : cases) {
        // The top byte lies outside the 24-bit bus, but the PC must keep it.
        cpu_a[0] = 0xFF000702;
        // The low word 0xFFFC is -4 and the upper word must be ignored: 0xFF000702 + 2 - 4 is
        // 0xFF000700.
        cpu_d[0] = 0x0001FFFC;
        cpu_a[7] = TEST_STACK - 4;
        // RTS pops these two words, high word first, as 0x01000706.
        poke16(TEST_STACK - 4, 0x0100);
        poke16(TEST_STACK - 2, 0x0706);
        const call_result r = call(c.routine, c.routine, 1000);
        EXPECT_EQ(r.pc, c.pc) << c.what;
        EXPECT_EQ(r.cycles, c.cycles) << c.what;
        EXPECT_EQ(r.instructions, 1u) << c.what;
    }
    // A7 is set again for each case, so this holds only while RTS stays last in the table.
    EXPECT_EQ(cpu_a[7], TEST_STACK) << "RTS pops the long";
}

TEST_F(recompiler_routine_contract, an_address_that_is_no_entry_is_fatal) {
    // EXPECT_DEATH makes the call in a child process, so the fatal exit does not end the test run.
    // 0x904 is not an entry of the routine at 0x900; 0x01000900 below matches an entry only in its
    // low 24 bits and must be refused as well.
    EXPECT_DEATH(call(0x900, 0x904, 1000), "fatal: recompiled routine entered at \\$000904, which it does not contain");
    EXPECT_DEATH(call(0x900, 0x01000900, 1000), "fatal: recompiled routine entered at \\$1000900, which it does not contain");
    // A routine with one entry compares the PC with it all the same.
    EXPECT_DEATH(call(0x500, 0x502, 1000), "fatal: recompiled routine entered at \\$000502, which it does not contain");
    EXPECT_DEATH(call(0x500, 0x01000500, 1000), "fatal: recompiled routine entered at \\$1000500, which it does not contain");
}

TEST_F(recompiler_routine_contract, a_device_that_lowers_the_target_ends_the_loop_at_its_next_budget_check) {
    // The third write makes the slice end now.
    on_video_write = [](uint32_t, uint16_t value) {
        // The values written are 0, 1 and 2, so 2 marks the third write. Passing the present time
        // as the limit makes the next budget check leave.
        if (value == 2) exec_limit_timeslice(cycle_count);
    };
    // The budget of 100000 would allow thousands of passes, so the early exit can only come from
    // the lowered target.
    const call_result r = call(0xB00, 0xB00, 100000);
    EXPECT_EQ(r.pc, 0xB02u) << "the loop head";
    EXPECT_EQ(cpu_d[0] & 0xFFFF, 3u) << "the pass of the third write ran to its end";
    EXPECT_EQ(r.instructions, 1u + 3 * 3);
    // 4 + 3 * 30 is 94 cycles.
    EXPECT_EQ(r.cycles, 4 + 3 * (16 + 4 + 10));  // MOVEQ; MOVE.W Dn,abs.L, ADDQ, BRA
    // Each write sees the time with the writing instruction's cost included.
    ASSERT_EQ(device_log.size(), 3u);
    for (size_t i = 0; i < device_log.size(); ++i) {
        EXPECT_EQ(device_log[i].value, i);
        // The writes fall at 1020, 1050 and 1080.
        EXPECT_EQ(device_log[i].cycle, 1000 + 4 + 16 + 30 * static_cast<int64_t>(i));
    }
}

TEST_F(recompiler_routine_contract, every_access_of_an_instruction_sees_its_whole_cost) {
    const call_result r = call(0xC00, 0xC00, 1000);
    EXPECT_EQ(r.cycles, 36 + 10);  // MOVE.L abs.L,abs.L; JMP abs.W
    // A long is accessed as two words, high word at the lower address, with both reads before both
    // writes. All four carry 1036 because the 36 cycles are charged before the first access.
    const std::vector<device_access> expected = {
        {'v', false, 0x3C0000, 0, 1036},
        {'v', false, 0x3C0002, 0, 1036},
        {'v', true, 0x3C0004, 0, 1036},
        {'v', true, 0x3C0006, 0, 1036},
    };
    ASSERT_EQ(device_log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Only direction, address and time are compared; the device letter and the value in the
        // expected list are not.
        EXPECT_EQ(device_log[i].write, expected[i].write) << i;
        EXPECT_EQ(device_log[i].address, expected[i].address) << i;
        EXPECT_EQ(device_log[i].cycle, expected[i].cycle) << i;
    }
}

TEST_F(recompiler_routine_contract, move_usp_takes_the_stack_pointer_that_s_selects) {
    struct usp_case {
        uint8_t s;
        uint32_t a7, other_sp;  // after MOVE A0,USP; MOVE USP,A1 with A0 = $1234
    } cases[] = {
        {0, 0x1234, 0x2000},  // the user stack pointer is A7
        {1, 0x1000, 0x1234},
    };
    for (const usp_case& c : cases) {
        // The flag is set directly and both stack pointers are then planted by hand, so no
        // exchange of the two takes part in the setup.
        flag_s = c.s;
        cpu_a[7] = 0x1000;
        cpu_other_sp = 0x2000;
        cpu_a[0] = 0x1234;
        cpu_a[1] = 0;
        call(0xD00, 0xD00, 1000);
        // With S clear the user stack pointer is A7 itself, so A7 takes 0x1234 and the other
        // pointer keeps 0x2000. With S set it is the other way round.
        EXPECT_EQ(cpu_a[7], c.a7) << "S=" << int{c.s};
        EXPECT_EQ(cpu_other_sp, c.other_sp) << "S=" << int{c.s};
        EXPECT_EQ(cpu_a[1], 0x1234u) << "S=" << int{c.s};
    }
}

TEST_F(recompiler_routine_contract, sr_writes_in_user_mode_take_effect_and_end_the_call) {
    struct sr_case {
        uint32_t routine;
        uint16_t sr;  // after the write, from $0004 (user mode, mask 0, Z)
        uint32_t a7;  // A7 was $1000, the supervisor stack pointer $2000
    } cases[] = {
        {0xD40, 0x2700, 0x2000},  // MOVE #$2700,SR
        {0xD80, 0x0304, 0x1000},  // ORI #$0300,SR
        {0xDC0, 0x2004, 0x2000},  // EORI #$2000,SR
    };
    for (const sr_case& c : cases) {
        // The SR comes first because changing S can exchange the stack pointers; the values
        // planted afterwards are then where the case expects them.
        cpu_set_sr(0x0004);
        cpu_a[7] = 0x1000;
        cpu_other_sp = 0x2000;
        const call_result r = call(c.routine, c.routine, 1000);
        // From 0x0004, ORI gives 0x0304 and stays in user mode, so A7 is unchanged. EORI gives
        // 0x2004, which sets S and brings the supervisor pointer into A7.
        EXPECT_EQ(cpu_compose_sr(), c.sr) << std::hex << c.routine;
        EXPECT_EQ(cpu_a[7], c.a7) << std::hex << c.routine;
        // Plenty of budget is left, so it is the SR write itself that ends the call, after a
        // four-byte instruction.
        EXPECT_EQ(r.pc, c.routine + 4) << "the call ends at the next instruction";
        EXPECT_EQ(r.instructions, 1u);
    }
}

TEST_F(recompiler_routine_contract, divides_by_register_and_constant_zero_and_overflow) {
    struct divide_case {
        const char* what;
        uint32_t routine, d0, d1;
        uint16_t ccr_before;
        uint32_t d0_after;
        uint16_t ccr_after;  // X N Z V C
        int64_t cycles;
        uint32_t stacked;  // the PC a division by zero stacks for its handler at $000F00; 0: none
    } cases[] = {
        {"DIVU D1,D0 overflows: V, the rest kept", 0xE00, 0x10000, 1, 0x1D, 0x10000, 0x1F, 140 + 10, 0},
        {"DIVU D1,D0 by 0", 0xE00, 0x1234, 0, 0x1B, 0x1234, 0x1B, 140 + 34, 0xE02},
        {"DIVU #9 of 1,000", 0xE40, 1000, 0, 0x0F, 0x1006F, 0x00, 144 + 10, 0},
        {"DIVU #9 of $8FFFF, the largest that fits", 0xE40, 0x8FFFF, 0, 0x00, 0x8FFFF, 0x08, 144 + 10, 0},
        {"DIVU #9 of $90000 overflows", 0xE40, 0x90000, 0, 0x15, 0x90000, 0x17, 144 + 10, 0},
        {"DIVU #0", 0xE80, 0x1234, 0, 0x04, 0x1234, 0x04, 144 + 34, 0xE84},
        {"DIVS D1,D0 by 0", 0xEC0, 0x1234, 0, 0x11, 0x1234, 0x11, 158 + 34, 0xEC2},
        {"DIVS D1,D0 of -65536 by 2: a quotient of -32768 fits", 0xEC0, 0xFFFF0000, 2, 0x13, 0x8000, 0x18,
         158 + 10, 0},
        {"DIVS D1,D0 of 32768 by 1 overflows", 0xEC0, 0x8000, 1, 0x04, 0x8000, 0x06, 158 + 10, 0},
        {"DIVS #2 of -65536: -32768 fits", 0xEE0, 0xFFFF0000, 0, 0x03, 0x8000, 0x08, 162 + 10, 0},
        {"DIVS #2 of -65538 overflows", 0xEE0, 0xFFFEFFFE, 0, 0x10, 0xFFFEFFFE, 0x12, 162 + 10, 0},
    };
    // A quotient that fits goes in the low word and the remainder in the high word: 1000 / 9 is
    // 111 remainder 1, or 0x1006F. 0x8FFFF / 9 is 0xFFFF remainder 8, which happens to equal the
    // dividend; there the N flag shows that the division took place.
    for (const divide_case& c : cases) {
        // Supervisor mode with interrupt mask 7, plus the case's condition codes. Starting with
        // flags set shows which ones a divide keeps: an overflow from 0x1D adds only V and gives
        // 0x1F.
        cpu_set_sr(static_cast<uint16_t>(0x2700 | c.ccr_before));
        cpu_a[7] = TEST_STACK;
        cpu_d[0] = c.d0;
        cpu_d[1] = c.d1;
        const call_result r = call(c.routine, c.routine, 1000);
        EXPECT_EQ(cpu_d[0], c.d0_after) << c.what;
        EXPECT_EQ(cpu_compose_sr() & 0x1F, c.ccr_after) << c.what;
        // A division by zero costs the divide's full time plus 34 for the exception, in place of
        // the 10 of the JMP that follows a normal divide.
        EXPECT_EQ(r.cycles, c.cycles) << c.what;
        // On a division by zero the call ends with the divide itself; otherwise the JMP to 0x700
        // is the second instruction.
        EXPECT_EQ(r.instructions, c.stacked ? 1u : 2u) << c.what;
        if (c.stacked) {
            EXPECT_EQ(r.pc, 0xF00u) << c.what;
            // The frame is the SR word at A7 with the PC long above it. The stacked PC is that of
            // the next instruction: 0xE02 after the two-byte register form, 0xE84 after the
            // four-byte immediate form.
            EXPECT_EQ(peek32(cpu_a[7] + 2), c.stacked) << c.what;
        } else {
            EXPECT_EQ(r.pc, 0x700u) << c.what;
        }
    }
}

TEST_F(recompiler_routine_contract, exceptions_clear_t_and_stack_the_sr_they_interrupted) {
    struct exception_case {
        const char* what;
        uint32_t routine;
        uint16_t sr;       // before the instruction, and stacked
        uint32_t stacked;  // the PC stacked for the handler at $000F00
    } cases[] = {
        {"TRAP #0 from SR $A700", 0xF40, 0xA700, 0xF42},
        {"TRAP #0 from user mode with T set", 0xF40, 0x8015, 0xF42},
        {"DIVU #0 from SR $A700", 0xE80, 0xA700, 0xE84},
    };
    for (const exception_case& c : cases) {
        cpu_set_sr(c.sr);
        // The supervisor stack is at TEST_STACK in every case. In user mode it starts as the other
        // pointer, so the exception has to switch to it before stacking.
        cpu_a[7] = c.sr & 0x2000 ? TEST_STACK : 0x10E000;
        cpu_other_sp = c.sr & 0x2000 ? 0x10E000 : TEST_STACK;
        const call_result r = call(c.routine, c.routine, 1000);
        EXPECT_EQ(r.pc, 0xF00u) << c.what;
        // S is set and T cleared, and the rest is kept: 0xA700 becomes 0x2700 and 0x8015 becomes
        // 0x2015.
        EXPECT_EQ(cpu_compose_sr(), (c.sr | 0x2000) & 0x7FFF) << c.what << ": supervisor, T clear";
        // The frame is six bytes, the SR word below the PC long, and the stacked SR must be the
        // old one with T still set.
        EXPECT_EQ(cpu_a[7], TEST_STACK - 6) << c.what;
        EXPECT_EQ(peek16(TEST_STACK - 6), c.sr) << c.what;
        EXPECT_EQ(peek32(TEST_STACK - 4), c.stacked) << c.what;
    }
}

}  // namespace
