// The kit's operations and the behaviour the single-instruction vectors
// cannot show: register hand-over, STOP, interrupt entry, time slices, the
// order and split of memory callbacks, run-time costs, the decimal rules for
// every operand and the cost table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "m68k/m68k.h"
#include "../m68k_decode.h"
#include "test_memory.h"

namespace {

// The vector table fills the first 256 bytes, then come the code, the two stacks growing down from
// their tops, and the handlers. All of it lies below $20000, the range that `SetUp` clears.
constexpr uint32_t CODE = 0x1000;
constexpr uint32_t SSP = 0x8000;
constexpr uint32_t USP = 0x6000;
constexpr uint32_t HANDLERS = 0x10000;  // vector n points at HANDLERS + 16 n
constexpr uint16_t NOP = 0x4E71;

// Handlers sit 16 bytes apart, so the PC after an exception tells which vector was taken: vector
// 25 leads to $10000 + 400 = $10190.
uint32_t handler_of(uint32_t vector) { return HANDLERS + 16 * vector; }

// The CPU, the test memory, the access log and the hook are globals that all tests share. `SetUp`
// therefore rebuilds the whole starting state, and tests that loop over cases call it again at the
// top of the loop so that nothing leaks from one case to the next.
class kit : public testing::Test {
protected:
    void SetUp() override {
        std::memset(test_ram, 0, 0x20000);  // every address the tests use
        // Vectors are big-endian longs, written as a high and a low word.
        for (uint32_t v = 0; v < 64; ++v) {
            test_poke16(v * 4, static_cast<uint16_t>(handler_of(v) >> 16));
            test_poke16(v * 4 + 2, static_cast<uint16_t>(handler_of(v)));
        }
        // With handlers made of NOPs, one instruction run after an exception adds exactly 4 cycles
        // and moves the PC by 2. That is where the `+ 4` and `+ 2` in the interrupt tests come
        // from.
        for (uint32_t a = HANDLERS; a < HANDLERS + 16 * 64; a += 2) test_poke16(a, NOP);
        test_logging = false;
        test_log.clear();
        test_on_access = nullptr;
        interp_init();
        interp_set_cpu_model(1);
        // The SR has to go first. With S set, the write to A7 below reaches the supervisor stack
        // pointer and USP the saved one; with S clear they would land differently. Mask 7 holds
        // off interrupts of levels 1 to 6 until a test lowers it.
        interp_set_reg(INTERP_REG_SR, 0x2700);
        interp_set_reg(INTERP_REG_A0 + 7, SSP);
        interp_set_reg(INTERP_REG_USP, USP);
        interp_set_reg(INTERP_REG_PC, CODE);
    }
    // The log switch and the hook outlive the fixture object, and the plain `TEST` cases in this
    // file do not run `SetUp`.
    void TearDown() override {
        test_logging = false;
        test_on_access = nullptr;
    }

    // Takes an initializer list, so it serves literal code only. Cases that keep their words in a
    // vector poke them in a loop of their own, which also leaves `at` on the address after the
    // code.
    static void program(std::initializer_list<uint16_t> words, uint32_t at = CODE) {
        for (uint16_t w : words) {
            test_poke16(at, w);
            at += 2;
        }
    }

    // Runs one interp_execute call with the data accesses logged.
    static int logged_execute(int cycles) {
        test_log.clear();
        test_logging = true;
        int used = interp_execute(cycles);
        test_logging = false;
        return used;
    }

    // Drops the instruction fetches from the log and keeps the order of the rest. PC-relative data
    // reads have a kind of their own and stay in.
    static std::vector<test_access> data_accesses() {
        std::vector<test_access> out;
        for (const test_access& a : test_log)
            if (a.kind != ACCESS_FETCH) out.push_back(a);
        return out;
    }

    static uint32_t reg(int r) { return interp_get_reg(nullptr, r); }
};

// ---- Register hand-over ------------------------------------------------------------------

TEST_F(kit, stack_pointer_registers_follow_the_supervisor_bit) {
    // S = 1: A7 is the SSP; 19 reaches the saved USP.
    interp_set_reg(INTERP_REG_SR, 0x2000);
    interp_set_reg(INTERP_REG_A0 + 7, 0x1111);
    interp_set_reg(INTERP_REG_USP, 0x2222);
    EXPECT_EQ(reg(INTERP_REG_A0 + 7), 0x1111u);
    EXPECT_EQ(reg(INTERP_REG_SSP), 0x1111u);
    EXPECT_EQ(reg(INTERP_REG_USP), 0x2222u);
    // In supervisor mode A7 and the SSP are two names for one register, so a write through either
    // must show in the other.
    interp_set_reg(INTERP_REG_SSP, 0x3333);
    EXPECT_EQ(reg(INTERP_REG_A0 + 7), 0x3333u);

    // Writing the SR moves no stack pointer: A7 keeps its value, now as the USP.
    interp_set_reg(INTERP_REG_SR, 0x0000);
    EXPECT_EQ(reg(INTERP_REG_A0 + 7), 0x3333u);
    EXPECT_EQ(reg(INTERP_REG_USP), 0x3333u);
    // S = 0: 20 reaches the saved SSP, 19 reaches A7.
    interp_set_reg(INTERP_REG_SSP, 0x4444);
    // The saved SSP has changed, but A7 is the user stack pointer now and must not follow it.
    EXPECT_EQ(reg(INTERP_REG_A0 + 7), 0x3333u);
    EXPECT_EQ(reg(INTERP_REG_SSP), 0x4444u);
    interp_set_reg(INTERP_REG_USP, 0x5555);
    EXPECT_EQ(reg(INTERP_REG_A0 + 7), 0x5555u);
    EXPECT_EQ(reg(INTERP_REG_SR), 0x0000u);
}

TEST_F(kit, registers_round_trip_and_the_sr_keeps_only_its_bits) {
    // Registers 0 to 14 are D0-D7 and A0-A6. A7 is left out because its meaning depends on the S
    // bit. Each value repeats its own byte, such as $03030303 for register 2, so both a mix-up of
    // registers and a lost byte show.
    for (int r = 0; r < 15; ++r) interp_set_reg(r, 0x01010101u * static_cast<uint32_t>(r + 1));
    for (int r = 0; r < 15; ++r) EXPECT_EQ(reg(r), 0x01010101u * static_cast<uint32_t>(r + 1)) << r;
    // The register interface keeps all 32 bits of the PC, although memory addresses are cut to 24.
    interp_set_reg(INTERP_REG_PC, 0xFF123456);
    EXPECT_EQ(reg(INTERP_REG_PC), 0xFF123456u);
    // Of the sixteen bits, T (15), S (13), the mask (8-10) and X, N, Z, V, C (0-4) survive: $8000
    // + $2000 + $0700 + $001F = $A71F.
    interp_set_reg(INTERP_REG_SR, 0xFFFF);
    EXPECT_EQ(reg(INTERP_REG_SR), 0xA71Fu);
}

// ---- STOP and interrupts -------------------------------------------------------------------

TEST_F(kit, stop_ends_the_call_and_a_stopped_cpu_uses_the_whole_budget) {
    program({0x4E72, 0x2000, NOP});  // STOP #$2000
    // The call returns the 4 cycles STOP used, not the 1000 offered: stopping ends it at once.
    // Only later calls, made while the CPU is already stopped, use up their budget.
    EXPECT_EQ(interp_execute(1000), 4);
    EXPECT_EQ(interp_cpu.stop_state, INTERP_STOPPED);
    EXPECT_EQ(reg(INTERP_REG_SR), 0x2000u);
    EXPECT_EQ(reg(INTERP_REG_PC), CODE + 4);
    test_log.clear();
    EXPECT_EQ(logged_execute(500), 500);
    EXPECT_TRUE(test_log.empty()) << "a stopped CPU touches no memory";

    // An interrupt above the mask wakes it: 44 cycles, then one instruction.
    interp_set_irq_level(1);
    // The entry alone exceeds the budget of 1, yet the first handler instruction still runs. Level
    // n arrives through vector 24 + n, here 25.
    EXPECT_EQ(interp_execute(1), 44 + 4);
    EXPECT_EQ(interp_cpu.stop_state, 0u);
    EXPECT_EQ(reg(INTERP_REG_PC), handler_of(25) + 2);
    // The frame is six bytes: the SR at SSP - 6 and the long PC at SSP - 4. The word at SSP - 2 is
    // the low half of that PC, enough for code below $10000.
    EXPECT_EQ(test_peek16(SSP - 6), 0x2000);  // stacked SR
    EXPECT_EQ(test_peek16(SSP - 2), CODE + 4);  // stacked PC: after the STOP
}

TEST_F(kit, a_halted_cpu_takes_no_interrupt) {
    interp_cpu.stop_state = INTERP_HALTED;
    // Mask 0 would let level 3 through, so it is the halted state alone that holds the interrupt
    // back while the budget is used up.
    interp_set_reg(INTERP_REG_SR, 0x2000);
    interp_set_irq_level(3);
    EXPECT_EQ(interp_execute(300), 300);
    EXPECT_EQ(reg(INTERP_REG_PC), CODE);
}

TEST_F(kit, execute_one_enters_the_interrupt_then_runs_exactly_one_instruction) {
    interp_set_reg(INTERP_REG_SR, 0x2100);
    program({NOP, NOP});
    interp_set_irq_level(2);
    // A budget of 1 is how these tests ask for a single instruction: the loop starts one and
    // finishes it, whatever it costs.
    EXPECT_EQ(logged_execute(1), 44 + 4);
    EXPECT_EQ(reg(INTERP_REG_PC), handler_of(26) + 2);
    // The mask goes from 1 to 2, the level taken, so another level 2 request would have to wait
    // until the handler lowers it.
    EXPECT_EQ(reg(INTERP_REG_SR), 0x2200u);  // S set, mask raised to the level
    EXPECT_EQ(interp_cpu.irq_level, 0u) << "the kit drops its input when it takes an interrupt";
    // The vector is read before the frame is written.
    std::vector<test_access> want = {
        {ACCESS_READ, 32, 26 * 4, handler_of(26)},
        {ACCESS_WRITE, 32, SSP - 4, CODE},
        {ACCESS_WRITE, 16, SSP - 6, 0x2100},
    };
    EXPECT_EQ(data_accesses(), want);
    // Nothing pending any more: the next call runs one NOP.
    EXPECT_EQ(interp_execute(1), 4);
}

TEST_F(kit, interrupts_below_or_at_the_mask_wait) {
    interp_set_reg(INTERP_REG_SR, 0x2300);
    program({NOP, NOP});
    // Level and mask are equal here; an interrupt needs a level strictly above the mask, level 7
    // apart.
    interp_set_irq_level(3);
    EXPECT_EQ(interp_execute(1), 4);
    EXPECT_EQ(reg(INTERP_REG_PC), CODE + 2);
}

TEST_F(kit, level_seven_is_taken_on_each_new_rise_even_under_mask_seven) {
    program({NOP, NOP, NOP});
    // Starting at level 6 shows that a step from 6 to 7 counts as a rise, and that a level held
    // off by the mask costs nothing extra.
    interp_set_irq_level(6);
    EXPECT_EQ(interp_execute(1), 4);  // mask 7 holds off level 6
    interp_set_irq_level(7);
    EXPECT_EQ(interp_execute(1), 44 + 4);
    EXPECT_EQ(reg(INTERP_REG_PC), handler_of(31) + 2);
    EXPECT_EQ(interp_execute(1), 4) << "taken once per rise";
    interp_set_irq_level(7);  // the input was dropped to 0, so this is a new rise
    EXPECT_EQ(interp_execute(1), 44 + 4);
}

TEST_F(kit, an_sr_write_enters_a_due_interrupt_inside_the_same_instruction_step) {
    struct sr_case {
        const char* name;
        std::vector<uint16_t> code;
        int cycles;  // of the SR-writing instruction
    };
    // Each of the three turns $2700 into $2000: by loading it, by clearing the mask with $F8FF, or
    // by flipping its set bits with $0700. The last two also show that the read-modify-write forms
    // make the check.
    const sr_case cases[] = {
        {"MOVE #$2000,SR", {0x46FC, 0x2000}, 16},
        {"ANDI #$F8FF,SR", {0x027C, 0xF8FF}, 20},
        {"EORI #$0700,SR", {0x0A7C, 0x0700}, 20},
    };
    for (const sr_case& c : cases) {
        SetUp();
        uint32_t at = CODE;
        for (uint16_t w : c.code) {
            test_poke16(at, w);
            at += 2;
        }
        interp_set_irq_level(2);  // held off by mask 7 until the write
        // The entry belongs to the step of the instruction that wrote the SR, so the budget is
        // spent when it ends and no handler instruction runs. That is why the PC is at the handler
        // itself and not 2 beyond it.
        EXPECT_EQ(interp_execute(1), c.cycles + 44) << c.name;
        EXPECT_EQ(reg(INTERP_REG_PC), handler_of(26)) << c.name;
        // `at` was advanced past the code by the loop above, so it is the address the frame must
        // hold.
        EXPECT_EQ(test_peek16(SSP - 2), at) << c.name << ": the frame holds the next instruction";
    }
}

TEST_F(kit, rte_and_stop_look_at_interrupts_at_once) {
    // RTE to a frame with mask 0 while level 1 is pending.
    interp_set_reg(INTERP_REG_A0 + 7, SSP - 6);
    test_poke16(SSP - 6, 0x2000);
    test_poke16(SSP - 4, 0);
    test_poke16(SSP - 2, 0x3000);
    program({0x4E73});
    interp_set_irq_level(1);
    EXPECT_EQ(interp_execute(1), 20 + 44);
    EXPECT_EQ(reg(INTERP_REG_PC), handler_of(25));
    EXPECT_EQ(test_peek16(SSP - 2), 0x3000);

    // STOP with a due interrupt: the handler is entered and the call ends.
    SetUp();
    // STOP loads mask 0 while level 4 waits, so the CPU leaves the stopped state in the same step.
    // The remaining budget is not used for the handler: the call returns 4 + 44 with the PC on its
    // first instruction.
    program({0x4E72, 0x2000, NOP});
    interp_set_irq_level(4);
    EXPECT_EQ(interp_execute(1000), 4 + 44);
    EXPECT_EQ(interp_cpu.stop_state, 0u);
    EXPECT_EQ(reg(INTERP_REG_PC), handler_of(28));
}

TEST_F(kit, an_interrupt_raised_by_a_callback_is_taken_after_that_instruction) {
    interp_set_reg(INTERP_REG_SR, 0x2000);
    interp_set_reg(INTERP_REG_A0, 0x5000);
    program({0x3010, NOP, NOP, NOP});  // MOVE.W (A0),D0
    // The hook fires on the data read, in the middle of the MOVE. The instruction still completes
    // before the interrupt is looked at, so the stacked PC is the one after it.
    test_on_access = [](const test_access& a) {
        if (a.kind == ACCESS_READ && a.address == 0x5000) interp_set_irq_level(1);
    };
    test_logging = true;
    // The budget is the exact sum of the MOVE (8), the entry (44) and one handler NOP (4), so a
    // late or missing entry changes where the PC ends.
    int used = interp_execute(8 + 44 + 4);
    test_logging = false;
    EXPECT_EQ(used, 8 + 44 + 4);
    EXPECT_EQ(reg(INTERP_REG_PC), handler_of(25) + 2);
    EXPECT_EQ(test_peek16(SSP - 2), CODE + 2);
}

// ---- Time slices ---------------------------------------------------------------------------

TEST_F(kit, execute_runs_whole_instructions_and_may_overrun_the_budget) {
    program({NOP, 0x303C, 0x0001, NOP, NOP});  // NOP; MOVE.W #1,D0; NOP
    // After the NOP 2 of the 6 cycles are left, so the 8-cycle MOVE may still start: 4 + 8 = 12. A
    // caller has to subtract the returned count, not the budget it asked for.
    EXPECT_EQ(interp_execute(6), 12) << "the MOVE that crosses the budget completes";
    EXPECT_EQ(reg(INTERP_REG_PC), CODE + 6);
    EXPECT_EQ(interp_execute(0), 4) << "at least one instruction";
}

TEST_F(kit, end_timeslice_from_a_callback_ends_the_call_after_that_instruction) {
    interp_set_reg(INTERP_REG_A0, 0x5000);
    program({NOP, NOP, 0x3010, NOP, NOP});  // MOVE.W (A0),D0 third
    test_on_access = [](const test_access& a) {
        if (a.kind == ACCESS_READ && a.address == 0x5000) interp_end_timeslice();
    };
    test_logging = true;
    int used = interp_execute(1000);
    test_logging = false;
    // Two NOPs and the MOVE that made the read. The return value is the cycles really used, not
    // the 1000 asked for.
    EXPECT_EQ(used, 4 + 4 + 8);
    EXPECT_EQ(reg(INTERP_REG_PC), CODE + 6);
    // The next call runs its full budget again.
    test_on_access = nullptr;
    // Two NOPs fill a budget of 8, which shows that the shortened slice does not carry over into
    // the next call.
    EXPECT_EQ(interp_execute(8), 8);
}

// ---- Memory order and split ------------------------------------------------------------------

struct order_case {
    const char* name;
    std::vector<uint16_t> code;
    std::vector<test_access> accesses;
    // Stands last with a default, so that a row names it only to test odd addresses or address
    // bits above 24.
    uint32_t a0 = 0x2000;
};

TEST_F(kit, memory_callbacks_come_in_the_documented_order_and_split) {
    using A = test_access;
    // Expected values follow from the registers set in the loop below. In the MOVEM to -(A7), A0 =
    // $00002000 goes first as $2000 and then $0000, followed by D1 and D0, each low word first, so
    // the block reads as ordinary longs in ascending memory. For 6(PC), the base is the extension
    // word at CODE + 2, which gives CODE + 8. Reads expect 0 because `SetUp` clears memory.
    const order_case cases[] = {
        {"MOVE.L D0,-(A1): low word first", {0x2300},
         {A{ACCESS_WRITE, 16, 0x2FFE, 0x3344}, A{ACCESS_WRITE, 16, 0x2FFC, 0x1122}}},
        {"MOVE.L D0,(A1): one long write", {0x2280}, {A{ACCESS_WRITE, 32, 0x3000, 0x11223344}}},
        {"ADD.L D0,(A0): long read, long write", {0xD190},
         {A{ACCESS_READ, 32, 0x2000, 0}, A{ACCESS_WRITE, 32, 0x2000, 0x11223344}}},
        {"MOVEM.L D0/D1/A0,-(A7): A0 first, low words first", {0x48E7, 0xC080},
         {A{ACCESS_WRITE, 16, SSP - 2, 0x2000}, A{ACCESS_WRITE, 16, SSP - 4, 0x0000},
          A{ACCESS_WRITE, 16, SSP - 6, 0x7788}, A{ACCESS_WRITE, 16, SSP - 8, 0x5566},
          A{ACCESS_WRITE, 16, SSP - 10, 0x3344}, A{ACCESS_WRITE, 16, SSP - 12, 0x1122}}},
        {"MOVEM.L (A0)+,D0/D1: long reads", {0x4CD8, 0x0003},
         {A{ACCESS_READ, 32, 0x2000, 0}, A{ACCESS_READ, 32, 0x2004, 0}}},
        {"MOVEM.W D0/A1,(A0): word writes", {0x4890, 0x0201},
         {A{ACCESS_WRITE, 16, 0x2000, 0x3344}, A{ACCESS_WRITE, 16, 0x2002, 0x3000}}},
        {"MOVEP.L D0,4(A0): single bytes", {0x01C8, 0x0004},
         {A{ACCESS_WRITE, 8, 0x2004, 0x11}, A{ACCESS_WRITE, 8, 0x2006, 0x22}, A{ACCESS_WRITE, 8, 0x2008, 0x33},
          A{ACCESS_WRITE, 8, 0x200A, 0x44}}},
        {"TRAP #0: frame, then vector", {0x4E40},
         {A{ACCESS_WRITE, 32, SSP - 4, CODE + 2}, A{ACCESS_WRITE, 16, SSP - 6, 0x2700},
          A{ACCESS_READ, 32, 0x80, handler_of(32)}}},
        {"CLR.W (A0): no read", {0x4250}, {A{ACCESS_WRITE, 16, 0x2000, 0}}},
        {"ST (A0): no read", {0x50D0}, {A{ACCESS_WRITE, 8, 0x2000, 0xFF}}},
        {"NBCD (A0) of zero: read only", {0x4810}, {A{ACCESS_READ, 8, 0x2000, 0}}},
        {"BSET #3,(A0): read, write", {0x08D0, 0x0003},
         {A{ACCESS_READ, 8, 0x2000, 0}, A{ACCESS_WRITE, 8, 0x2000, 0x08}}},
        {"MOVE.W 6(PC),D0: PC-relative read", {0x303A, 0x0006}, {A{ACCESS_PCREL, 16, CODE + 8, 0}}},
        {"PEA (A0): one long push", {0x4850}, {A{ACCESS_WRITE, 32, SSP - 4, 0x2000}}},
        {"ADDX.L -(A0),-(A1): reads, one long write", {0xD388},
         {A{ACCESS_READ, 32, 0x1FFC, 0}, A{ACCESS_READ, 32, 0x2FFC, 0}, A{ACCESS_WRITE, 32, 0x2FFC, 0}}},
        {"MOVE.L (A0),D1 at an odd address: the even address below", {0x2210},
         {A{ACCESS_READ, 32, 0x2000, 0}}, 0x2001},
        {"MOVE.W (A0),D1 with high address bits: masked to 24 bits", {0x3210},
         {A{ACCESS_READ, 16, 0x2000, 0}}, 0xFF002000},
        {"MOVE.B (A0),D1 at an odd address: not moved", {0x1210}, {A{ACCESS_READ, 8, 0x2001, 0}}, 0x2001},
    };
    for (const order_case& c : cases) {
        SetUp();
        uint32_t at = CODE;
        for (uint16_t w : c.code) {
            test_poke16(at, w);
            at += 2;
        }
        // The bytes of both values all differ, so the log shows which register, which half and
        // which byte a write carried.
        interp_set_reg(INTERP_REG_D0, 0x11223344);
        interp_set_reg(INTERP_REG_D0 + 1, 0x55667788);
        interp_set_reg(INTERP_REG_A0, c.a0);
        interp_set_reg(INTERP_REG_A0 + 1, 0x3000);
        logged_execute(1);
        // Comparing whole lists catches an extra, missing, split or swapped access as well as a
        // wrong value.
        EXPECT_EQ(data_accesses(), c.accesses) << c.name;
    }
}

TEST_F(kit, rte_reads_the_sr_then_the_pc) {
    interp_set_reg(INTERP_REG_A0 + 7, SSP - 6);
    test_poke16(SSP - 6, 0x0000);
    test_poke16(SSP - 4, 0x0000);
    test_poke16(SSP - 2, 0x1234);
    program({0x4E73});
    logged_execute(1);
    // The two reads differ in width: a word for the SR, then one long for the PC.
    std::vector<test_access> want = {{ACCESS_READ, 16, SSP - 6, 0}, {ACCESS_READ, 32, SSP - 4, 0x1234}};
    EXPECT_EQ(data_accesses(), want);
    EXPECT_EQ(reg(INTERP_REG_PC), 0x1234u);
    EXPECT_EQ(reg(INTERP_REG_SR), 0x0000u);
    EXPECT_EQ(reg(INTERP_REG_SSP), SSP) << "the popped frame leaves the supervisor stack";
    // The popped SR is 0, which clears S, so A7 now names the user stack pointer set up by the
    // fixture.
    EXPECT_EQ(reg(INTERP_REG_A0 + 7), USP);
}

TEST_F(kit, the_instruction_stream_goes_through_the_fetch_callbacks) {
    program({0x207C, 0x1234, 0x5678});  // MOVEA.L #$12345678,A0
    logged_execute(1);
    // Compares the unfiltered log. The opcode comes as one 16-bit fetch and the long immediate as
    // one 32-bit fetch, not as two words, and there is no other access.
    std::vector<test_access> want = {{ACCESS_FETCH, 16, CODE, 0x207C}, {ACCESS_FETCH, 32, CODE + 2, 0x12345678}};
    EXPECT_EQ(test_log, want);
}

// ---- Costs at run time -------------------------------------------------------------------------

struct cost_case {
    const char* name;
    std::vector<uint16_t> code;
    // Values of D0 and D1 before the instruction. D0 is mostly the operand or loop counter, D1 the
    // shift count, multiplier or divisor.
    uint32_t d0, d1;
    uint16_t sr;
    // Sums such as 38 + 32 show the fixed part and the run-time addition. MULU adds 2 for each set
    // bit of the multiplier: $FFFF has 16, so 32. MULS adds 2 for each change between neighbouring
    // bits, with a 0 appended below bit 0: $5555 changes 16 times, $FFFF once.
    int cycles;
};

TEST_F(kit, run_time_costs) {
    // Shifts add 2 per place to 6 for byte and word or 8 for long, with the register count taken
    // modulo 64: 63 gives 6 + 126 = 132, 64 counts as 0 and gives 6. MOVEM.L adds 8 per register,
    // so two of them give 8 + 16 = 24 for the store and 12 + 16 = 28 for the load. Exceptions add
    // 34, 38 for a zero divide and 40 for CHK, to what the table charges for the word.
    const cost_case cases[] = {
        {"BNE.S taken", {0x6602}, 0, 0, 0x2700, 10},
        {"BEQ.S not taken", {0x6702}, 0, 0, 0x2700, 8},
        {"BEQ.W not taken", {0x6700, 0x0010}, 0, 0, 0x2700, 12},
        {"BRA.W", {0x6000, 0x0010}, 0, 0, 0x2700, 10},
        {"BSR.W", {0x6100, 0x0010}, 0, 0, 0x2700, 18},
        {"DBRA looping", {0x51C8, 0xFFFE}, 5, 0, 0x2700, 10},
        {"DBRA expiring", {0x51C8, 0xFFFE}, 0, 0, 0x2700, 14},
        {"DBEQ with Z set", {0x57C8, 0xFFFE}, 5, 0, 0x2704, 12},
        {"LSL.W #3,D0", {0xE748}, 0, 0, 0x2700, 12},
        {"LSR.B #4,D1", {0xE809}, 0, 0, 0x2700, 14},
        {"LSL.W D1,D0 by 63", {0xE368}, 0, 63, 0x2700, 132},
        {"LSL.W D1,D0 by 64", {0xE368}, 0, 64, 0x2700, 6},
        {"LSL.W D1,D0 by 3", {0xE368}, 0, 3, 0x2700, 12},
        {"LSL.L D1,D0 by 63", {0xE3A8}, 0, 63, 0x2700, 134},
        {"MOVEM.L D0-D1,-(A7)", {0x48E7, 0xC000}, 0, 0, 0x2700, 24},
        {"MOVEM.L (A7)+,D0-D1", {0x4CDF, 0x0003}, 0, 0, 0x2700, 28},
        {"MULU.W D1,D0 by $FFFF", {0xC0C1}, 0, 0xFFFF, 0x2700, 38 + 32},
        {"MULU.W D1,D0 by 0", {0xC0C1}, 0, 0, 0x2700, 38},
        {"MULS.W D1,D0 by $5555", {0xC1C1}, 0, 0x5555, 0x2700, 38 + 32},
        {"MULS.W D1,D0 by $FFFF", {0xC1C1}, 0, 0xFFFF, 0x2700, 38 + 2},
        {"DIVU.W #0,D0", {0x80FC, 0x0000}, 0, 0, 0x2700, 144 + 38},
        {"DIVU.W D1,D0", {0x80C1}, 100000, 3, 0x2700, 140},
        {"CHK.W #5,D0 trapping", {0x41BC, 0x0005}, 6, 0, 0x2700, 14 + 40},
        {"CHK.W #5,D0 passing", {0x41BC, 0x0005}, 5, 0, 0x2700, 14},
        {"TRAP #5", {0x4E45}, 0, 0, 0x2700, 4 + 34},
        {"TRAPV with V set", {0x4E76}, 0, 0, 0x2702, 4 + 34},
        {"ILLEGAL", {0x4AFC}, 0, 0, 0x2700, 4 + 34},
        {"line A", {0xA123}, 0, 0, 0x2700, 4 + 34},
        {"line F, reserved", {0xF080}, 0, 0, 0x2700, 0 + 34},
        {"undefined opcode", {0x4E74}, 0, 0, 0x2700, 0 + 34},
        {"privilege violation: MOVE #imm,SR in user mode", {0x46FC, 0x2700}, 0, 0, 0x0000, 16 + 34},
        {"ST D0", {0x50C0}, 0, 0, 0x2700, 6},
        {"SF D0", {0x51C0}, 0, 0, 0x2700, 4},
        {"RESET", {0x4E70}, 0, 0, 0x2700, 132},
        {"RESET in user mode: privilege violation", {0x4E70}, 0, 0, 0x0000, 0 + 34},
    };
    for (const cost_case& c : cases) {
        SetUp();
        uint32_t at = CODE;
        for (uint16_t w : c.code) {
            test_poke16(at, w);
            at += 2;
        }
        interp_set_reg(INTERP_REG_SR, c.sr);
        interp_set_reg(INTERP_REG_D0, c.d0);
        interp_set_reg(INTERP_REG_D0 + 1, c.d1);
        // The budget of 1 still lets the instruction run to its end, including the exception it
        // raises, but nothing of the handler.
        EXPECT_EQ(interp_execute(1), c.cycles) << c.name;
    }
}

// ---- Results the vectors do not reach ---------------------------------------------------------

TEST_F(kit, divs_at_the_ends_of_the_quotient_range) {
    struct divs_case {
        const char* name;
        uint32_t dividend;
        uint16_t divisor;
        uint16_t sr_before;
        uint32_t d0;
        uint16_t sr;
    };
    // The quotient goes to the low half of D0, the remainder to the high half. -65536 / 2 = -32768
    // just fits and gives $00008000 with N set, while -65538 / 2 = -32769 does not. On overflow D0
    // stays as it was and V is set with the other flags kept: $2714 becomes $2716. The first row
    // has an answer of its own, zero with Z set, instead of an overflow.
    const divs_case cases[] = {
        {"$80000000 by -1 gives zero", 0x80000000, 0xFFFF, 0x271B, 0, 0x2714},  // X kept; N 0, Z 1, V 0, C 0
        {"-65536 by 2: a quotient of -32768 fits", 0xFFFF0000, 2, 0x2713, 0x00008000, 0x2718},
        {"-32768 by 1 fits", 0xFFFF8000, 1, 0x2707, 0x00008000, 0x2708},
        {"32768 by 1 overflows: V alone", 0x00008000, 1, 0x2714, 0x00008000, 0x2716},
        {"-65538 by 2 overflows", 0xFFFEFFFE, 2, 0x2700, 0xFFFEFFFE, 0x2702},
    };
    for (const divs_case& c : cases) {
        SetUp();
        program({0x81C1});  // DIVS.W D1,D0
        interp_set_reg(INTERP_REG_D0, c.dividend);
        interp_set_reg(INTERP_REG_D0 + 1, c.divisor);
        interp_set_reg(INTERP_REG_SR, c.sr_before);
        interp_execute(1);
        EXPECT_EQ(reg(INTERP_REG_D0), c.d0) << c.name;
        EXPECT_EQ(reg(INTERP_REG_SR), c.sr) << c.name;
    }
}

// Words that are no 68000 instruction, one of each of the decoder's classes
// (most of them instructions of later processors): each traps to vector 4
// with its own address. tools/recompiler/tests/programs/families.s runs the
// same words natively.
struct no_instruction_word {
    // The first word is enough for a form that would have extension words: the exception must come
    // from the opcode alone.
    uint16_t word;
    const char* form;
};
const no_instruction_word NO_INSTRUCTION_WORDS[] = {
    {0x4AFC, "ILLEGAL"},
    {0x4A48, "TST.W A0"},
    {0x4A7C, "TST.W #imm"},
    {0xE8D0, "line E, size 3, bit 11 set (BFTST (A0))"},
    {0xE0C0, "memory shift of a data register"},
    {0x4808, "NBCD A0 (LINK.L)"},
    {0x42C0, "MOVE CCR,D0"},
    {0x4AC8, "TAS A0"},
    {0x4E74, "RTD"},
    {0x4E7A, "MOVEC"},
    {0x4E00, "line 4, sub-line E, size 0"},
    {0x4C00, "MULL"},
    {0x4CA0, "MOVEM -(A0),list"},
    {0x4898, "MOVEM list,(A0)+"},
    {0x41C0, "LEA D0"},
    {0x4188, "CHK A0,D0"},
    {0x4100, "line 4, bit 8, size 0"},
    {0x4EC0, "JMP D0"},
    {0x4858, "PEA (A0)+"},
    {0x0E00, "MOVES"},
    {0x00C0, "line 0, size 3 (CMP2)"},
    {0x00BC, "ORI.L #imm,#imm"},
    {0x0808, "BTST #n,A0"},
    {0x01FC, "BSET D0,#imm"},
    {0x0C3A, "CMPI.B #imm,d16(PC)"},
    {0x1008, "MOVE.B A0,D0"},
    {0x39C0, "MOVE.W D0,#imm"},
    {0x50FC, "TRAPT (Scc #imm)"},
    {0x5008, "ADDQ.B #8,A0"},
    {0x7100, "MOVEQ with bit 8 set"},
    {0x80C8, "DIVU A0,D0"},
    {0x8140, "PACK"},
    {0xC048, "AND.W A0,D0"},
    {0xD0FD, "ADDA.W with mode 7, register 5"},
    {0xB17C, "EOR.W D0,#imm"},
};

TEST_F(kit, exceptions_stack_the_documented_pc) {
    // Two groups of exceptions differ in `stacked_pc`. TRAP, TRAPV, CHK and a zero divide stack
    // the address after the whole instruction, so CODE + 4 where there is an immediate word.
    // Illegal words, lines A and F and privilege violations stack the address of the word itself,
    // so that a handler can look at it.
    struct exception_case {
        const char* name;
        std::vector<uint16_t> code;
        uint16_t sr;
        uint32_t vector;
        uint32_t stacked_pc;
        uint16_t stacked_sr;  // the flags the instruction set before trapping included
    };
    // The CHK row shows flags changed before the trap: from $271B, X is kept, N, V and C are
    // cleared and Z is set, which gives $2714 in the frame. The zero divide leaves $1F untouched.
    std::vector<exception_case> cases = {
        {"TRAP #15", {0x4E4F}, 0x2700, 47, CODE + 2, 0x2700},
        {"TRAP #0 with T set: the handler runs with T clear", {0x4E40}, 0xA700, 32, CODE + 2, 0xA700},
        {"TRAP #0 from user mode with T set", {0x4E40}, 0x8000, 32, CODE + 2, 0x8000},
        {"DIVU.W #0,D0", {0x80FC, 0x0000}, 0x271F, 5, CODE + 4, 0x271F},
        {"CHK.W #-1,D0 with D0 = 0", {0x41BC, 0xFFFF}, 0x271B, 6, CODE + 4, 0x2714},
        {"line A", {0xA000}, 0x2700, 10, CODE, 0x2700},
        {"line F", {0xF9DC}, 0x2700, 11, CODE, 0x2700},
        {"privilege violation", {0x4E73}, 0x0700, 8, CODE, 0x0700},
        {"TRAPV", {0x4E76}, 0x2702, 7, CODE + 2, 0x2702},
    };
    // Adds one row per word, all with the same expectation: vector 4, the word's own address and
    // an unchanged SR.
    for (const no_instruction_word& w : NO_INSTRUCTION_WORDS)
        cases.push_back({w.form, {w.word}, 0x2700, 4, CODE, 0x2700});
    for (const exception_case& c : cases) {
        SetUp();
        uint32_t at = CODE;
        for (uint16_t w : c.code) {
            test_poke16(at, w);
            at += 2;
        }
        interp_set_reg(INTERP_REG_SR, c.sr);
        // Must follow the SR write, which decides which stack A7 names.
        interp_set_reg(INTERP_REG_A0 + 7, c.sr & 0x2000 ? SSP : USP);
        // In user mode A7 is the USP, so the saved SSP is set under its own number. The frame has
        // to land there for the checks below to find it.
        if (!(c.sr & 0x2000)) interp_set_reg(INTERP_REG_SSP, SSP);
        interp_execute(1);
        EXPECT_EQ(reg(INTERP_REG_PC), handler_of(c.vector)) << c.name;
        // Holds for the user-mode rows too: the exception switches to the supervisor stack before
        // it pushes its six bytes.
        EXPECT_EQ(reg(INTERP_REG_A0 + 7), SSP - 6) << c.name;
        EXPECT_EQ(test_peek16(SSP - 6), c.stacked_sr) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(test_peek16(SSP - 4)) << 16 | test_peek16(SSP - 2), c.stacked_pc) << c.name;
        // Setting bit 13 and clearing bit 15 turns $8000 into $2000 and $A700 into $2700. The mask
        // stays, since only interrupts raise it.
        EXPECT_EQ(reg(INTERP_REG_SR), (c.stacked_sr | 0x2000u) & 0x7FFFu) << c.name << ": supervisor, trace off";
    }
}

// ---- Decimal rules ------------------------------------------------------------------------------

// The byte and flags that ABCD, SBCD and NBCD leave, step by step as the
// decimal rules define them; any byte goes through the steps, decimal digits
// or not. `z` comes in as the Z before the instruction (it is sticky).
struct decimal_outcome {
    // `result` is a byte and each flag is 0 or 1, ready to be shifted into its place in the SR.
    uint32_t result, x, n, z, v, c;
};

// $28 + $19: the low digits give 17, corrected to 23, and $20 + $10 + 23 = $47. $99 + $01: the low
// digits give 10, corrected to 16, the sum is $A0, above $99, so $A0 comes off and leaves 0 with
// carry. A zero result passes the old Z on; anything else clears it.
decimal_outcome abcd_rule(uint32_t s, uint32_t d, uint32_t x, uint32_t z) {
    const uint32_t lo = (s & 0x0F) + (d & 0x0F) + x;
    const uint32_t t = lo > 9 ? lo + 6 : lo;
    uint32_t r = (s & 0xF0) + (d & 0xF0) + t;
    const uint32_t carry = r > 0x99;
    if (carry) r -= 0xA0;
    // `lo` is at most 15 + 15 + 1 = 31 and has no bit 7, so V comes out equal to N for this
    // instruction.
    const uint32_t v = (~lo & r) >> 7 & 1, n = r >> 7 & 1;
    r &= 0xFF;
    return {r, carry, n, r ? 0 : z, v, carry};
}

decimal_outcome sbcd_rule(uint32_t s, uint32_t d, uint32_t x, uint32_t z) {
    // The arithmetic is unsigned on purpose: a borrow wraps to a huge number, which the tests
    // against 9 and $99 then catch. $20 - $01: `lo` wraps to -1, becomes -7, and $20 - 7 = $19.
    // $00 - $01: the total is -7, counts as a borrow, and adding $A0 gives $99.
    const uint32_t lo = (d & 0x0F) - (s & 0x0F) - x;
    const uint32_t t = lo > 9 ? lo - 6 : lo;
    uint32_t r = (d & 0xF0) - (s & 0xF0) + t;
    const uint32_t carry = r > 0x99;
    if (carry) r += 0xA0;
    r &= 0xFF;
    // After a low-digit borrow `lo` has bit 7 set, which forces V to 0. Without one, V equals bit
    // 7 of the result.
    return {r, carry, r >> 7 & 1, r ? 0 : z, (~lo & r) >> 7 & 1, carry};
}

// NBCD has one operand: s is unused.
decimal_outcome nbcd_rule(uint32_t, uint32_t d, uint32_t x, uint32_t z) {
    // $9A is decimal 100 before its low digit is carried, so this is 100 - d - x: $01 gives $99.
    uint32_t r = (0x9A - d - x) & 0xFF;
    // Reached when d + x is 0 modulo 256: d = 0 without X, or d = $FF with X. The operand stays, X
    // and C are cleared and N is set.
    if (r == 0x9A) return {d, 0, 1, z, 0, 0};  // nothing written
    const uint32_t r0 = r;
    // A low digit of $A stands for ten and carries into the high digit. $20 gives $7A, then $80;
    // bit 7 appears only through this step, so V is set. $10 gives $8A, then $90, and V stays 0.
    if ((r & 0x0F) == 0x0A) r = ((r & 0xF0) + 0x10) & 0xFF;
    return {r, 1, r >> 7 & 1, r ? 0 : z, (~r0 & r) >> 7 & 1, 1};
}

TEST_F(kit, decimal_instructions_follow_the_rules_for_every_byte_pair) {
    // The rule is a plain function pointer, so one loop serves all three instructions: 256 x 256 x
    // 4 combinations for ABCD and for SBCD, 256 x 4 for NBCD.
    struct decimal_case {
        const char* name;
        uint16_t opcode;  // source D1 (ABCD, SBCD), destination D0
        decimal_outcome (*rule)(uint32_t s, uint32_t d, uint32_t x, uint32_t z);
        uint32_t sources;  // 256, or 1 for NBCD
    };
    const decimal_case cases[] = {
        {"ABCD D1,D0", 0xC101, abcd_rule, 256},
        {"SBCD D1,D0", 0x8101, sbcd_rule, 256},
        {"NBCD D0", 0x4800, nbcd_rule, 1},
    };
    // The upper 24 bits hold a pattern because a byte operation must leave them alone; a result
    // written as a word or long would disturb it.
    constexpr uint32_t D0_HIGH = 0xA5A5A500, D1_HIGH = 0x5A5A5A00;
    for (const decimal_case& c : cases) {
        program({c.opcode});
        unsigned failures = 0;
        for (uint32_t s = 0; s < c.sources; ++s)
            for (uint32_t d = 0; d < 256; ++d)
                for (uint32_t xz = 0; xz < 4; ++xz) {
                    const uint32_t x = xz & 1, z = xz >> 1;
                    // N, V and C before the instruction vary with the operands,
                    // so a flag the instruction failed to set shows.
                    const uint32_t nvc = (s ^ d ^ d >> 3) & 0xB;
                    // `SetUp` is not repeated in this loop. The SR, both data registers and the PC
                    // are all that the instruction under test can change, so setting these four is
                    // enough to start afresh.
                    interp_set_reg(INTERP_REG_SR, 0x2700 | x << 4 | z << 2 | nvc);
                    interp_set_reg(INTERP_REG_D0, D0_HIGH | d);
                    interp_set_reg(INTERP_REG_D0 + 1, D1_HIGH | s);
                    interp_set_reg(INTERP_REG_PC, CODE);
                    interp_execute(1);
                    const decimal_outcome w = c.rule(s, d, x, z);
                    const uint32_t want_sr = 0x2700 | w.x << 4 | w.n << 3 | w.z << 2 | w.v << 1 | w.c;
                    const uint32_t got_d0 = reg(INTERP_REG_D0), got_d1 = reg(INTERP_REG_D0 + 1);
                    const uint32_t got_sr = reg(INTERP_REG_SR);
                    // D1 is compared as well: the source must come through unchanged, and for
                    // NBCD, which has no source, it must not be touched at all.
                    if (got_d0 == (D0_HIGH | w.result) && got_d1 == (D1_HIGH | s) && got_sr == want_sr) continue;
                    // A wrong rule could fail for thousands of combinations, so only the first
                    // eight are printed; the total is checked after the loops.
                    if (failures++ < 8)
                        ADD_FAILURE() << c.name << std::hex << " s=" << s << " d=" << d << " X=" << x << " Z=" << z
                                      << ": D0=" << got_d0 << " D1=" << got_d1 << " SR=" << got_sr << ", want D0="
                                      << (D0_HIGH | w.result) << " SR=" << want_sr;
                }
        EXPECT_EQ(failures, 0u) << c.name;
    }
}

// ---- The cost table ------------------------------------------------------------------------------

TEST(cost_table, holds_the_cost_of_every_listed_form) {
    // This test runs without the fixture, so it must initialise the interpreter itself before it
    // reads the table.
    interp_init();
    struct entry {
        uint16_t opcode;
        unsigned cycles;
        const char* form;
    };
    // These are the costs before any run-time addition, so some differ from the totals in
    // `run_time_costs`: LSL.W #3 is 6 here and 12 when run, and DBcc is 12 here but 10 when it
    // loops and 14 when its counter expires.
    const entry table[] = {
        {0x7005, 4, "MOVEQ"}, {0xD441, 4, "ADD.W Dn,Dn"}, {0x4A43, 4, "TST.W Dn"}, {0x5644, 4, "ADDQ.W #n,Dn"},
        {0x4E60, 4, "MOVE An,USP"}, {0x5048, 4, "ADDQ.W #8,A0"},
        {0x303C, 8, "MOVE.W #imm,Dn"}, {0x0241, 8, "ANDI.W #imm,Dn"}, {0x0002, 8, "ORI.B #imm,Dn"},
        {0x0C03, 8, "CMPI.B #imm,Dn"}, {0x43E8, 8, "LEA d16(An),An"}, {0xD4C0, 8, "ADDA.W Dn,An"},
        {0x4A13, 8, "TST.B (An)"}, {0xBA1C, 8, "CMP.B (An)+,Dn"}, {0x1218, 8, "MOVE.B (An)+,Dn"},
        {0x10C1, 8, "MOVE.B Dn,(An)+"}, {0x3411, 8, "MOVE.W (An),Dn"}, {0x01C1, 8, "BSET Dn,Dn"},
        {0x1742, 12, "MOVE.B Dn,d16(An)"}, {0x207C, 12, "MOVEA.L #imm,An"},
        {0xB3FC, 14, "CMPA.L #imm,An"}, {0x1430, 14, "MOVE.B d8(An,Xn),Dn"}, {0x363B, 14, "MOVE.W d8(PC,Xn),Dn"},
        {0x317C, 16, "MOVE.W #imm,d16(An)"}, {0x4229, 16, "CLR.B d16(An)"}, {0x16AA, 16, "MOVE.B d16(An),(An)"},
        {0xD16C, 16, "ADD.W Dn,d16(An)"}, {0x0015, 16, "ORI.B #imm,(An)"}, {0x2348, 16, "MOVE.L An,d16(An)"},
        {0x46FC, 16, "MOVE #imm,SR"}, {0x227B, 18, "MOVEA.L d8(PC,Xn),An"},
        {0x4290, 20, "CLR.L (An)"}, {0x22FC, 20, "MOVE.L #imm,(An)+"}, {0x027C, 20, "ANDI #imm,SR"},
        {0x007C, 20, "ORI #imm,SR"}, {0x4E73, 20, "RTE"},
        {0xE748, 6, "LSL.W #3,Dn"}, {0xE368, 6, "LSL.W Dn,Dy"}, {0xE3A8, 8, "LSL.L Dn,Dy"},
        {0x48E7, 8, "MOVEM.L list,-(An)"}, {0x4CDF, 12, "MOVEM.L (An)+,list"},
        {0xC0C1, 38, "MULU.W Dn"}, {0xC0FC, 42, "MULU.W #imm"}, {0xC0FA, 46, "MULU.W d16(PC)"},
        {0xC0E8, 46, "MULU.W d16(An)"}, {0x80C1, 140, "DIVU.W Dn"}, {0x80FC, 144, "DIVU.W #imm"},
        {0x81C1, 158, "DIVS.W Dn"}, {0x81F0, 168, "DIVS.W d8(An,Xn)"}, {0x41BC, 14, "CHK.W #imm,Dn"},
        {0x6600, 10, "Bcc"}, {0x6000, 10, "BRA"}, {0x6100, 18, "BSR"}, {0x51C8, 12, "DBcc"},
        {0x4ED0, 8, "JMP (An)"}, {0x4EE8, 10, "JMP d16(An)"}, {0x4EF0, 14, "JMP d8(An,Xn)"},
        {0x4EF8, 10, "JMP abs.W"}, {0x4EF9, 12, "JMP abs.L"}, {0x4EFA, 10, "JMP d16(PC)"},
        {0x4EFB, 14, "JMP d8(PC,Xn)"}, {0x4E90, 16, "JSR (An)"}, {0x4EA8, 18, "JSR d16(An)"},
        {0x4EB0, 22, "JSR d8(An,Xn)"}, {0x4EB8, 18, "JSR abs.W"}, {0x4EB9, 20, "JSR abs.L"},
        {0x4EBA, 18, "JSR d16(PC)"}, {0x4EBB, 22, "JSR d8(PC,Xn)"}, {0x4E75, 16, "RTS"}, {0x4E45, 4, "TRAP"},
        {0xD081, 6, "ADD.L Dn,Dn"}, {0xD088, 6, "ADD.L An,Dn"}, {0xD1C1, 6, "ADDA.L Dn,An"},
        {0x907C, 10, "SUB.W #imm,Dn"}, {0xD0FC, 14, "ADDA.W #imm,An"}, {0xB081, 6, "CMP.L Dn,Dn"},
        {0x50C0, 4, "ST Dn"}, {0x4E70, 0, "RESET (its 132 cycles are charged when it runs)"},
    };
    for (const entry& e : table) EXPECT_EQ(interp_cycle_table_value(e.opcode), e.cycles) << e.form;
}

TEST(cost_table, special_words) {
    interp_init();
    EXPECT_EQ(interp_cycle_table_value(0x4AFC), 4u) << "ILLEGAL";
    // Covers all 4096 line-A words. ASSERT stops at the first wrong one instead of reporting
    // thousands.
    for (uint32_t w = 0xA000; w <= 0xAFFF; ++w) ASSERT_EQ(interp_cycle_table_value(static_cast<uint16_t>(w)), 4u) << w;
    // The reserved line-F patterns, one word of each, and their complement.
    for (uint16_t w : {0xF080, 0xF1FF, 0xF000, 0xF040, 0xF1C0, 0xF200, 0xF3FF, 0xF048, 0xF078, 0xF620, 0xF627, 0xF518})
        EXPECT_EQ(interp_cycle_table_value(w), 0u) << std::hex << w;
    // Line-F words outside the reserved patterns carry a base cost of 4, though they too end in an
    // exception.
    for (uint16_t w : {0xF9DC, 0xF530, 0xFD62, 0xF519})
        EXPECT_EQ(interp_cycle_table_value(w), 4u) << std::hex << w;
    // Words that are no 68000 instruction.
    for (uint16_t w : {0x4E74, 0x4E7A, 0x7100, 0x00C0, 0x0E00, 0x4AFB, 0x4AC8, 0x4200 | 0xC0, 0x4808, 0x4C00, 0xE8C0,
                       0x4E78, 0x01FC})
        EXPECT_EQ(interp_cycle_table_value(static_cast<uint16_t>(w)), 0u) << std::hex << w;
}

// ---- Disassembly --------------------------------------------------------------------------------

TEST_F(kit, disassembles_one_line_through_its_own_callbacks) {
    struct line {
        std::vector<uint16_t> code;
        const char* text;
        unsigned length;
    };
    // The expected length counts opcode and extension words in bytes, so a long immediate with a
    // long address gives 2 + 4 + 4 = 10. Branch targets are absolute: the DBcc rows have
    // displacement -2 from $1002, which is $1000.
    const line lines[] = {
        {{0x4E71}, "NOP", 2},
        {{0x3219}, "MOVE.W  (A1)+,D1", 2},
        {{0x23FC, 0x1234, 0x5678, 0x00FF, 0x8000}, "MOVE.L  #$12345678,$FF8000.L", 10},
        {{0x48E7, 0xC080}, "MOVEM.L D0-D1/A0,-(A7)", 4},
        {{0x6602}, "BNE.S   $1004", 2},
        {{0xE368}, "LSL.W   D1,D0", 2},
        {{0x4AFC}, "ILLEGAL", 2},
        {{0x1430, 0x1004}, "MOVE.B  $4(A0,D1.W),D2", 4},
        // The 16 condition names, by DBcc (Bcc has no T or F), then in Bcc and Scc.
        {{0x50C8, 0xFFFE}, "DBT     D0,$1000", 4},
        {{0x51C8, 0xFFFE}, "DBF     D0,$1000", 4},
        {{0x52C8, 0xFFFE}, "DBHI    D0,$1000", 4},
        {{0x53C8, 0xFFFE}, "DBLS    D0,$1000", 4},
        {{0x54C8, 0xFFFE}, "DBCC    D0,$1000", 4},
        {{0x55C8, 0xFFFE}, "DBCS    D0,$1000", 4},
        {{0x56C8, 0xFFFE}, "DBNE    D0,$1000", 4},
        {{0x57C8, 0xFFFE}, "DBEQ    D0,$1000", 4},
        {{0x58C8, 0xFFFE}, "DBVC    D0,$1000", 4},
        {{0x59C8, 0xFFFE}, "DBVS    D0,$1000", 4},
        {{0x5AC8, 0xFFFE}, "DBPL    D0,$1000", 4},
        {{0x5BC8, 0xFFFE}, "DBMI    D0,$1000", 4},
        {{0x5CC8, 0xFFFE}, "DBGE    D0,$1000", 4},
        {{0x5DC8, 0xFFFE}, "DBLT    D0,$1000", 4},
        {{0x5EC8, 0xFFFE}, "DBGT    D0,$1000", 4},
        {{0x5FC8, 0xFFFE}, "DBLE    D0,$1000", 4},
        {{0x6E02}, "BGT.S   $1004", 2},
        {{0x6F00, 0x0010}, "BLE     $1012", 4},
        {{0x5EC0}, "SGT     D0", 2},
        {{0x5FC0}, "SLE     D0", 2},
    };
    for (const line& l : lines) {
        uint32_t at = CODE;
        for (uint16_t w : l.code) {
            test_poke16(at, w);
            at += 2;
        }
        // Left uninitialised, so the comparison below holds only if the disassembler writes its
        // own terminator.
        char text[INTERP_DISASM_SIZE];
        test_log.clear();
        test_logging = true;
        unsigned length = interp_disassemble(text, CODE, 1);
        test_logging = false;
        EXPECT_EQ(length, l.length) << l.text;
        EXPECT_STREQ(text, l.text);
        // The disassembler must not use the fetch or data callbacks, which could have side effects
        // in a running machine.
        for (const test_access& a : test_log) EXPECT_EQ(a.kind, ACCESS_DISASM) << l.text;
        // Without this an empty log would let the loop above pass with nothing checked.
        EXPECT_FALSE(test_log.empty());
    }
}

TEST_F(kit, every_opcode_word_disassembles_to_one_bounded_line) {
    // Extension words of all ones exercise the widest operands.
    for (uint32_t a = CODE + 2; a < CODE + 12; a += 2) test_poke16(a, 0xFFFF);
    for (uint32_t w = 0; w < 65536; ++w) {
        test_poke16(CODE, static_cast<uint16_t>(w));
        char text[INTERP_DISASM_SIZE];
        unsigned length = interp_disassemble(text, CODE, 1);
        // Two bytes are a bare opcode; ten are an opcode with two long operands, the longest form
        // on this processor.
        ASSERT_TRUE(length >= 2 && length <= 10 && length % 2 == 0) << std::hex << w << ": " << length;
        // `strnlen` stops at the end of the buffer, so a missing terminator is reported by the
        // next check and not read past.
        size_t size = strnlen(text, sizeof text);
        ASSERT_LT(size, sizeof text) << std::hex << w;
        // The shortest lines are three characters, such as NOP or RTS.
        ASSERT_GT(size, 2u) << std::hex << w;
        ASSERT_EQ(strchr(text, '\n'), nullptr) << std::hex << w;
    }
}

// Words the cost table charges nothing for are exactly the ones that trap as
// illegal (line F: as line F), and every instruction but RESET, whose cost
// comes when it runs, costs something.
TEST_F(kit, zero_cost_words_are_the_illegal_ones) {
    constexpr uint32_t RESET = 0x4E70;
    unsigned zero = 0;
    for (uint32_t w = 0; w < 65536; ++w) {
        const bool free = interp_cycle_table_value(static_cast<uint16_t>(w)) == 0;
        // $4AFC is excluded because the decoder gives it the illegal kind while the table charges
        // 4 for it.
        const bool illegal = m68k_decode::decode(static_cast<uint16_t>(w)).kind == m68k_decode::K_ILLEGAL && w != 0x4AFC;
        const bool line_f = (w >> 12) == 0xF;
        // Line F is left out of this comparison because its words are split between costs of 0 and
        // 4. Those that cost 0 still go through the execution check below.
        if (!line_f) {
            ASSERT_EQ(free, illegal || w == RESET) << std::hex << w;
        }
        if (!free || w == RESET) continue;
        ++zero;
        test_poke16(CODE, static_cast<uint16_t>(w));
        // The word before this one has trapped, leaving A7 below its frame and the PC in a
        // handler, so the state is put back. The SR goes first, since it decides what A7 means.
        interp_set_reg(INTERP_REG_SR, 0x2700);
        interp_set_reg(INTERP_REG_A0 + 7, SSP);
        interp_set_reg(INTERP_REG_PC, CODE);
        // With nothing charged for the word itself, the 34 cycles of the exception are the whole
        // cost.
        ASSERT_EQ(interp_execute(1), 34) << std::hex << w;
        ASSERT_EQ(reg(INTERP_REG_PC), handler_of(line_f ? 11 : 4)) << std::hex << w;
        ASSERT_EQ(test_peek16(SSP - 2), CODE) << std::hex << w << ": the frame holds the word's own address";
    }
    // Guards against a table full of non-zero values, with which the loop would skip the execution
    // checks and still pass.
    EXPECT_GT(zero, 10000u);
}

// The disassembler and the interpreter walk the extension words separately;
// for every instruction that falls through they must agree on its length.
TEST_F(kit, disassembled_length_matches_the_executed_length) {
    using namespace m68k_decode;
    // Kinds left out because the PC after them need not be the next address: they jump, trap or
    // may do so. The divides belong here since the registers are zeroed below, which makes a zero
    // divisor common. STOP would also leave the CPU stopped for the words that follow.
    const std::vector<int> jumps = {K_ILLEGAL, K_LINE_A, K_LINE_F, K_TRAP, K_TRAPV, K_CHK, K_DIVU, K_DIVS,
                                    K_JMP, K_JSR, K_BCC, K_BRA, K_BSR, K_DBCC, K_RTS, K_RTE, K_RTR, K_STOP};
    unsigned checked = 0;
    for (uint32_t w = 0; w < 65536; ++w) {
        int k = decode(static_cast<uint16_t>(w)).kind;
        if (std::find(jumps.begin(), jumps.end(), k) != jumps.end()) continue;
        test_poke16(CODE, static_cast<uint16_t>(w));
        // Rewritten for each word, since the instruction before may have stored into memory. The
        // small even value serves as displacement, immediate and register list alike.
        for (uint32_t a = CODE + 2; a < CODE + 12; a += 2) test_poke16(a, 0x0002);
        char text[INTERP_DISASM_SIZE];
        unsigned length = interp_disassemble(text, CODE, 1);
        for (int r = 0; r < 15; ++r) interp_set_reg(r, 0);
        // Some words load the SR from an operand: MOVE #imm,SR takes $0002 here and drops to user
        // mode. S must be set again before the A7 write below, or that would change the wrong
        // stack pointer.
        interp_set_reg(INTERP_REG_SR, 0x2700);
        interp_set_reg(INTERP_REG_A0 + 7, SSP);
        interp_set_reg(INTERP_REG_PC, CODE);
        interp_execute(1);
        // Falling through means that the PC stops right after the last extension word the
        // interpreter consumed, so it can be compared directly with the length the disassembler
        // returned.
        ASSERT_EQ(reg(INTERP_REG_PC), CODE + length) << std::hex << w << " " << text;
        ++checked;
    }
    // Makes sure that the skip list has not swallowed most of the opcode space.
    EXPECT_GT(checked, 40000u);
}

}  // namespace
