// The executor against the scripted kit: interrupt entry, STOP, slicing,
// the step-mode miss rule, the miss list, the profile and native dispatch
// through hand-written routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "bus/bus.h"
#include "cpu/exec.h"
#include "cpu/interp_bridge.h"
#include "scripted_kit.h"
#include "test_machine.h"
#include "test_routines.h"

namespace {

constexpr uint32_t IDLE_PC = 0x001000;
// Indexed by interrupt level; entry 0 is a filler, as level 0 means that nothing is pending.
constexpr uint32_t HANDLER_PC[4] = {0, 0x002000, 0x002100, 0x002200};
// Even and inside the first range, so it has a slot and counts as a miss when the interpreter
// starts there.
constexpr uint32_t NO_ROUTINE_PC = 0x003000;

// With stay, a handler loops at its own address until the slice ends. The other two modes return
// at once, and only ack_and_return clears the pending level first, so return_only leaves the
// interrupt due again.
enum class handler_mode { stay, ack_and_return, return_only };
handler_mode mode;
std::vector<int> handled;  // levels, in the order their handlers were entered
std::vector<uint16_t> handler_srs;  // the SR each handler was entered with

// Compares the whole PC as generated routines do, so a PC that was not made canonical fails
// loudly. The cycle counts expected below rest on a loop pass of 10 cycles.
void idle_routine() {
    if (cpu_pc != IDLE_PC) exec_report_bad_entry(cpu_pc);
    idle_loop(IDLE_PC);
}

// A template, so that each level gets a plain function of its own for the table while sharing one
// body.
template <int level>
void handler_routine() {
    if (cpu_pc != HANDLER_PC[level]) exec_report_bad_entry(cpu_pc);
    handled.push_back(level);
    handler_srs.push_back(cpu_compose_sr());
    if (mode == handler_mode::stay) return idle_loop(HANDLER_PC[level]);
    if (mode == handler_mode::ack_and_return) {
        charge(16);
        // The acknowledge bits follow pending_irqs: level 3 writes 4.
        cpu_bus_write16(TEST_ACK_REGISTER, 1u << (level - 1));
    }
    return_from_exception();
}

// Entries $000400 and $000410: MOVEQ #1,D0 / MOVEQ #2,D1 / JMP $001000.
void two_entry_routine() {
    switch (cpu_pc) {
        case 0x000400: goto at_400;
        case 0x000410: goto at_410;
        default: exec_report_bad_entry(cpu_pc);
    }
// Falls through into the second entry, so starting here costs 20 cycles and sets both registers,
// while starting at $000410 costs 16 and sets only D1.
at_400:
    charge(4);
    cpu_d[0] = 1;
at_410:
    charge(4);
    cpu_d[1] = 2;
    charge(12);
    cpu_pc = IDLE_PC;
}

// The addresses the recording routines may be entered at.
constexpr uint32_t RECORDING_ENTRIES[] = {0x000000, 0x000400, 0x0FFFFE, 0x200000, 0x200400, 0x2FFFFE,
                                          0xC00000, 0xC00400, 0xC10400, 0xC1FFFE};
uint32_t entered_at;
int entered_routine;
// The id tells two records apart that differ only in which routine they name. The PC is noted
// before it is checked, so entered_at holds what the executor passed in.
template <int id>
void recording_routine() {
    entered_at = cpu_pc;
    entered_routine = id;
    if (std::find(std::begin(RECORDING_ENTRIES), std::end(RECORDING_ENTRIES), cpu_pc) == std::end(RECORDING_ENTRIES))
        exec_report_bad_entry(cpu_pc);
    charge(12);
    cpu_pc = IDLE_PC;
}

// Builds a fresh machine, scripted kit and dispatch table, then leaves the CPU in supervisor mode
// at the idle loop. Tests with a table of rows call SetUp again for each row, since the framework
// runs it only once per test.
class Executor : public ::testing::Test {
protected:
    void SetUp() override {
        test_machine_reset(0x200000);
        // Levels 1 to 3 have their vectors at $64, $68 and $6C.
        for (int level = 1; level <= 3; level++) rom_write32(program_rom, 0x60 + 4 * level, HANDLER_PC[level]);
        test_machine_start();
        scripted_kit_reset();
        mode = handler_mode::stay;
        handled.clear();
        handler_srs.clear();
        init({});
        flag_s = 1;
        cpu_a[7] = TEST_STACK;
        cpu_pc = IDLE_PC;
    }

    // The fixture's routines plus `more` (kept sorted by the caller's order of addresses).
    void init(std::vector<entry_record> more, int interpreter_only = 0) {
        table = {{0x000400, two_entry_routine},
                 {0x000410, two_entry_routine},
                 {IDLE_PC, idle_routine},
                 {HANDLER_PC[1], handler_routine<1>},
                 {HANDLER_PC[2], handler_routine<2>},
                 {HANDLER_PC[3], handler_routine<3>}};
        // A non-empty list takes the place of the whole table, so a test that passes its own
        // records must name the idle routine or a handler again if it wants them native.
        if (!more.empty()) table = more;
        exec_init(table.data(), table.size(), interpreter_only);
    }

    // Runs from pc and returns the entry that a recording routine saw, or 0xFFFFFFFF.
    uint32_t entry_reached_from(uint32_t pc) {
        cpu_pc = pc;
        cycle_count = 0;
        entered_at = 0xFFFFFFFF;
        // A target of 1 lets exactly one dispatch through, because the 12 cycles of the recording
        // routine already pass it.
        exec_run_until(1);
        return entered_at;
    }

    std::vector<entry_record> table;
};

TEST_F(Executor, InitSelectsThe68000) {
    EXPECT_EQ(kit.init_calls, 1);
    EXPECT_EQ(kit.model, 1u);
}

// The pending interrupt is bait: the early return has to come before interrupts are looked at, or
// the PC would move to the handler.
TEST_F(Executor, TargetAtOrBelowTheCountOnlyStoresIt) {
    cycle_count = 1000;
    pending_irqs = 1;
    for (int64_t target : {1000, 900}) {
        exec_run_until(target);
        EXPECT_EQ(cycle_target, target);
        EXPECT_EQ(cycle_count, 1000);
        EXPECT_EQ(cpu_pc, IDLE_PC);
        EXPECT_EQ(native_block_count, 0u);
    }
}

// The count jumps straight to the target, without a call to the kit or a routine.
TEST_F(Executor, StoppedCpuBurnsTheSlice) {
    cpu_stopped = 1;
    pending_irqs = 1;
    irq_mask = 1;  // level 1 is not above the mask
    exec_run_until(5000);
    EXPECT_EQ(cycle_count, 5000);
    EXPECT_EQ(cpu_stopped, 1);
    EXPECT_TRUE(kit.requests.empty());
    EXPECT_EQ(native_block_count, 0u);
}

// Each handler acknowledges its level and returns, so the order of entries shows how the executor
// ranks levels that are pending together.
TEST_F(Executor, PendingLevelsAgainstTheMask) {
    struct row {
        uint8_t pending;
        uint8_t mask;
        std::vector<int> handled;
        std::vector<uint16_t> srs;  // the mask becomes the level, whatever it was
    };
    // The first column is a set of bits, not a level: 4 is level 3 alone, and 6 is levels 2 and 3.
    // In the row with pending 3 and mask 1, level 2 is handled while level 1 stays pending, since
    // a level must be above the mask.
    const row rows[] = {
        {4, 2, {3}, {0x2300}},
        {4, 3, {}, {}},
        {3, 0, {2, 1}, {0x2200, 0x2100}},
        {3, 1, {2}, {0x2200}},
        {1, 0, {1}, {0x2100}},
        {1, 1, {}, {}},
        {7, 7, {}, {}},
        {6, 0, {3, 2}, {0x2300, 0x2200}},
        {6, 1, {3, 2}, {0x2300, 0x2200}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "pending " << int(r.pending) << " mask " << int(r.mask));
        SetUp();
        mode = handler_mode::ack_and_return;
        pending_irqs = r.pending;
        irq_mask = r.mask;
        exec_run_until(2000);
        EXPECT_EQ(handled, r.handled);
        EXPECT_EQ(handler_srs, r.srs);
        EXPECT_EQ(irq_mask, r.mask);  // back after each RTE
        EXPECT_EQ(cpu_pc, IDLE_PC);
        EXPECT_EQ(cpu_a[7], TEST_STACK);
    }
}

// The executor leaves pending_irqs alone, so a handler that returns without acknowledging finds
// the interrupt due again as soon as the old mask is back.
TEST_F(Executor, UnacknowledgedLevelIsTakenAgainAfterReturn) {
    mode = handler_mode::return_only;
    pending_irqs = 1;
    exec_run_until(500);
    ASSERT_GE(handled.size(), 2u);
    // Compares with a list of the same length filled with 1, so the number of entries may vary but
    // not their level.
    EXPECT_EQ(handled, std::vector<int>(handled.size(), 1));
    EXPECT_EQ(pending_irqs, 1);
}

// Starts with the user stack active, so the frame can land on the supervisor stack only if the
// pointers are exchanged before the pushes.
TEST_F(Executor, InterruptFromUserModeStacksPcAndSrOnTheSupervisorStack) {
    flag_s = 0;
    cpu_a[7] = 0x10E000;  // user SP
    cpu_other_sp = TEST_STACK;
    flag_t = 1;
    flag_x = 1;
    flag_c = 1;
    pending_irqs = 2;
    EXPECT_EQ(cycle_count_at_first_page0_read([] { exec_run_until(1); }), 0);  // the vector, before the 44 cycles
    EXPECT_EQ(handled, std::vector<int>{2});
    // The frame is six bytes: the SR word at the bottom and the PC as a long above it.
    EXPECT_EQ(cpu_a[7], TEST_STACK - 6);
    EXPECT_EQ(cpu_other_sp, 0x10E000u);
    EXPECT_EQ(peek16(TEST_STACK - 6), 0x8011);  // T, X and C of before, user mode, mask 0
    EXPECT_EQ(peek32(TEST_STACK - 4), IDLE_PC);
    EXPECT_EQ(flag_s, 1);
    EXPECT_EQ(flag_t, 0);
    EXPECT_EQ(irq_mask, 2);
    EXPECT_EQ(flag_x, 1);
    EXPECT_EQ(flag_c, 1);
    // Interrupt entry, then one pass of the handler's loop, which is where the target of 1 is
    // first tested.
    EXPECT_EQ(cycle_count, 44 + 10);
}

// Taking the interrupt clears the stop and then goes on to dispatch in the same pass, so the
// handler already runs in this slice.
TEST_F(Executor, StoppedCpuWakesForAnInterruptAndStacksThePcAfterStop) {
    cpu_stopped = 1;
    cpu_pc = 0x001004;  // the kit leaves the PC after the STOP instruction
    pending_irqs = 1;
    exec_run_until(100);
    EXPECT_EQ(cpu_stopped, 0);
    EXPECT_EQ(handled, std::vector<int>{1});
    EXPECT_EQ(peek32(TEST_STACK - 4), 0x001004u);
    EXPECT_EQ(cpu_pc, HANDLER_PC[1]);
}

TEST_F(Executor, InterruptReachingTheTargetStillDispatchesANativeHandler) {
    pending_irqs = 1;
    // Entry alone brings the count to 44, the target. The handler still runs, because the target
    // is tested after the dispatch.
    exec_run_until(44);
    EXPECT_EQ(handled, std::vector<int>{1});
    EXPECT_EQ(native_block_count, 1u);
    EXPECT_EQ(cycle_count, 44 + 10);
}

// The counterpart for a handler without a routine: run_interpreter tests the target before each
// step, so the state goes to the kit and back with nothing executed.
TEST_F(Executor, InterruptReachingTheTargetLetsTheInterpreterRunNothing) {
    rom_write32(program_rom, 0x64, NO_ROUTINE_PC);
    test_machine_start();
    pending_irqs = 1;
    exec_run_until(44);
    EXPECT_TRUE(kit.requests.empty());
    EXPECT_EQ(cycle_count, 44);
    EXPECT_EQ(cpu_pc, NO_ROUTINE_PC);
}

TEST_F(Executor, InterpreterOnlyRunsSlicesOfAtMost100000Cycles) {
    init({{IDLE_PC, idle_routine}}, 1);
    kit.on_execute = [](int32_t budget) { return budget + 4; };  // the last instruction overshoots
    exec_run_until(250000);
    // Two slices of 100000 that each overshoot by 4 leave 250000 - 200008 = 49992 for the third,
    // which ends at 250004.
    EXPECT_EQ(kit.requests, (std::vector<int32_t>{100000, 100000, 49992}));
    EXPECT_EQ(cycle_count, 250004);
    // Routines are never called, and nothing is counted or recorded.
    EXPECT_EQ(native_block_count, 0u);
    EXPECT_EQ(interpreted_instruction_count, 0u);
    EXPECT_EQ(miss_count, 0u);
    for (const profile_slot& slot : profile_table) EXPECT_EQ(slot.count, 0u);
}

// The stop comes in the second slice, at 200000 cycles. The interpreter loop ends there, and the
// next pass of the executor burns the rest.
TEST_F(Executor, InterpreterOnlyStopsAskingOnceTheKitStops) {
    init({}, 1);
    kit.on_execute = [](int32_t budget) {
        if (kit.requests.size() == 2) interp_cpu.stop_state = INTERP_STOPPED;
        return budget;
    };
    exec_run_until(300000);
    EXPECT_EQ(kit.requests, (std::vector<int32_t>{100000, 100000}));
    EXPECT_EQ(cpu_stopped, 1);
    EXPECT_EQ(cycle_count, 300000);  // the rest burnt while stopped
}

// Each row scripts where the PC goes, and the expected list starts with $3000, the entry of the
// run, which is recorded before the first step.
TEST_F(Executor, StepModeRecordsEntriesThatAreNotReachedByFallingThrough) {
    struct row {
        const char* what;
        std::vector<uint32_t> pcs;  // the PC after each interpreted instruction
        std::vector<uint32_t> misses;
    };
    // The limit of 10 bytes is inclusive, as the steps to $300A and from $3004 to $300E show. A
    // step that stays at the same PC is not a backward move. Odd addresses and work RAM have no
    // slot, but an odd PC still becomes the point that the next step is measured from. The last
    // row is recorded because the comparison uses all 32 bits, and is listed with the top byte
    // cleared.
    const row rows[] = {
        {"12 bytes ahead", {0x300C}, {0x3000, 0x300C}},
        {"10 bytes ahead", {0x300A}, {0x3000}},
        {"to itself", {0x3000}, {0x3000}},
        {"falling through, then to itself", {0x3002, 0x3002}, {0x3000}},
        {"backward", {0x2FFC}, {0x3000, 0x2FFC}},
        {"odd", {0x3101, 0x3103}, {0x3000}},
        {"odd, then far from it", {0x3101, 0x3120}, {0x3000, 0x3120}},
        {"falling through, then jumping", {0x3002, 0x3004, 0x300E, 0x301A}, {0x3000, 0x301A}},
        {"work RAM", {0x100000, 0x100100}, {0x3000}},
        {"with bits 24-31 set", {0xFF003002}, {0x3000, 0x3002}},  // the kit's PC comes back whole
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        cpu_pc = NO_ROUTINE_PC;
        kit.on_execute = walk_pcs(r.pcs, 4);
        // At 4 cycles a step, the slice ends exactly when the script has run out.
        exec_run_until(4 * static_cast<int64_t>(r.pcs.size()));
        // A budget of 1 for each call is what makes the kit return after every instruction.
        EXPECT_EQ(kit.requests, std::vector<int32_t>(r.pcs.size(), 1));
        EXPECT_EQ(std::vector<uint32_t>(miss_list, miss_list + miss_count), r.misses);
        EXPECT_EQ(interpreted_instruction_count, r.pcs.size());
        EXPECT_EQ(cpu_pc, r.pcs.back());
    }
}

TEST_F(Executor, StepModeHandsOverToTheFirstAddressWithARoutine) {
    // The second address has bits 24-31 set: the slot lookup ignores them, and the executor clears
    // them before it calls the idle routine, which would reject them.
    for (uint32_t routine_pc : {IDLE_PC, 0xFF000000 | IDLE_PC}) {
        SCOPED_TRACE(testing::Message() << std::hex << routine_pc);
        SetUp();
        cpu_pc = NO_ROUTINE_PC;
        kit.on_execute = walk_pcs({0x3002, routine_pc}, 4);
        exec_run_until(1000);
        EXPECT_EQ(kit.requests.size(), 2u);
        EXPECT_EQ(native_block_count, 1u);  // the idle routine took the rest of the slice
        EXPECT_GE(cycle_count, 1000);
        EXPECT_EQ(cpu_pc, IDLE_PC);
        // The run's two instructions are profiled under its entry PC.
        const profile_slot& slot = profile_table[(NO_ROUTINE_PC * 0x9E3779B1u) & 0xFFF];
        EXPECT_EQ(slot.pc, NO_ROUTINE_PC);
        EXPECT_EQ(slot.count, 2u);
    }
}

TEST_F(Executor, StepModeHandsTheKitTheStateAndTheHighestPendingLevel) {
    cpu_pc = NO_ROUTINE_PC;
    // Masks both pending levels, so the executor takes no interrupt itself and the level seen is
    // the one passed on by the push.
    irq_mask = 7;
    pending_irqs = 3;
    cpu_d[3] = 0x12345678;
    kit.on_execute = [](int32_t) {
        EXPECT_EQ(interp_active, 1);
        kit.regs[INTERP_REG_D0 + 3] = 0xCAFEF00D;
        return 8;
    };
    exec_run_until(8);
    // Pending bits 3 mean levels 1 and 2, and only the higher one is handed over.
    EXPECT_EQ(kit.irq_levels, std::vector<int>{2});
    EXPECT_EQ(cpu_d[3], 0xCAFEF00Du);
    EXPECT_EQ(interp_active, 0);
}

TEST_F(Executor, AStopInTheKitEndsItsRunAndTheSliceIsBurntUpToTheCurrentTarget) {
    struct row {
        const char* what;
        int interpreter_only;
        int64_t lowered_to;  // by a device the STOP's instruction stream reached
        int64_t cycle_count;
    };
    // INT64_MAX is above any target, so in the first row the call to lower it changes nothing. In
    // the others the 4 cycles of the STOP are followed by a jump to 500, not to the 1000 that the
    // run was asked for.
    const row rows[] = {
        {"step mode", 0, INT64_MAX, 1000},
        {"step mode, target lowered", 0, 500, 500},
        {"interpreter-only, target lowered", 1, 500, 500},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        init({}, r.interpreter_only);
        cpu_pc = NO_ROUTINE_PC;
        kit.on_execute = [&r](int32_t) {
            exec_limit_timeslice(r.lowered_to);
            kit.regs[INTERP_REG_PC] = NO_ROUTINE_PC + 4;
            interp_cpu.stop_state = INTERP_STOPPED;
            return 4;
        };
        exec_run_until(1000);
        EXPECT_EQ(kit.requests.size(), 1u);
        EXPECT_EQ(cpu_stopped, 1);
        EXPECT_EQ(cpu_pc, NO_ROUTINE_PC + 4);
        EXPECT_EQ(cycle_count, r.cycle_count);
    }
}

// Two ways to have no slot: the record for $200400 holds for bank 0 only, and $000401 is odd. The
// script then moves to $200410, which has a record as well, to show that the handover also
// respects the bank.
TEST_F(Executor, OddAndForeignBankPcsAreInterpretedWithoutRecording) {
    init({{0x200400, recording_routine<0>}, {0x200410, recording_routine<0>}});
    bus_write8_slow(0x2FFFF0, 1);  // bank 1
    for (uint32_t pc : {0x200400u, 0x000401u}) {
        cpu_pc = pc;
        cycle_count = 0;
        kit.on_execute = walk_pcs({0x200410}, 4);
        exec_run_until(8);
        EXPECT_EQ(native_block_count, 0u);
    }
    EXPECT_EQ(miss_count, 0u);
    // With bank 0 back, the same address reaches its routine without a new exec_init, as the bank
    // is checked at each lookup.
    bus_write8_slow(0x2FFFF0, 0);
    cpu_pc = 0x200400;
    cycle_count = 0;
    exec_run_until(8);
    EXPECT_EQ(native_block_count, 1u);
}

// The list keeps the address in the form first seen, so $C20400 stands there and the later
// $C00400, which has the same slot, adds nothing.
TEST_F(Executor, MissesAreRecordedOncePerSlot) {
    exec_record_miss(0xC20400);  // a repeat of the system ROM stands for all of them
    exec_record_miss(0xC00400);
    exec_record_miss(0xFF000500);  // bits 24-31 ignored
    exec_record_miss(0x000500);
    exec_record_miss(0x000501);  // odd
    exec_record_miss(0x100000);  // work RAM has no slot
    exec_record_miss(0x2FFFFE);
    EXPECT_EQ(std::vector<uint32_t>(miss_list, miss_list + miss_count),
              (std::vector<uint32_t>{0xC20400, 0x000500, 0x2FFFFE}));
}

TEST_F(Executor, TheMissListHoldsTheFirst65536) {
    // One address more than the list can hold: 65537 of them, from $000000 to $020000, each with a
    // slot of its own.
    for (uint32_t i = 0; i <= 65536; i++) exec_record_miss(2 * i);
    EXPECT_EQ(miss_count, 65536u);
    EXPECT_EQ(miss_list[65535], 2u * 65535);
    exec_record_miss(2 * 65536);  // not listed, and never offered again
    exec_record_miss(0x000000);
    EXPECT_EQ(miss_count, 65536u);
}

TEST_F(Executor, AFullProfileDropsNewKeysButStillCountsKnownOnes) {
    // These keys differ in their low 12 bits and the multiplier is odd, so each has a home slot of
    // its own and together they fill the table.
    for (uint32_t k = 0; k < 4096; k++) exec_profile_add(0x10000 + k, 1);
    // Probes all 4096 slots, finds neither its key nor a free one and drops the 7, which is why
    // the total below is 4096 + 2.
    exec_profile_add(0xDEAD0, 7);
    exec_profile_add(0x10000, 2);
    uint64_t total = 0;
    for (const profile_slot& slot : profile_table) {
        EXPECT_NE(slot.pc, 0xDEAD0u);
        if (slot.pc == 0x10000) {
            EXPECT_EQ(slot.count, 3u);
        }
        total += slot.count;
    }
    EXPECT_EQ(total, 4096u + 2);
}

// The slots decide the order of tied [profile] lines.
TEST_F(Executor, ProfileKeysHashToTheirSlotAndProbeToTheNext) {
    const uint32_t rows[][2] = {
        // key, the slot it lands in, in the order of insertion
        {0x000001, 0x9B1},    // (1 x 0x9E3779B1) & 0xFFF
        {0x001001, 0x9B2},    // the same hash: the next slot
        {0x000F52, 0x9B3},    // hashes to 0x9B2, taken: the next slot
        {0x0000AF, 0xFFF},    // the last slot
        {0xFF0010AF, 0x000},  // the same hash: wraps round to slot 0
    };
    // The order of insertion matters, since a key that finds its home slot taken lands behind
    // whichever came first.
    for (const auto& r : rows) exec_profile_add(r[0], 3);
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r[0]);
        EXPECT_EQ(profile_table[r[1]].pc, r[0]);
        EXPECT_EQ(profile_table[r[1]].count, 3u);
    }
}

TEST_F(Executor, ARoutineRunsFromTheEntryItIsEnteredAt) {
    cpu_pc = 0x000410;
    exec_run_until(100);
    // D0 is still clear, which shows that the code of the earlier entry was skipped.
    EXPECT_EQ(cpu_d[0], 0u);
    EXPECT_EQ(cpu_d[1], 2u);
    EXPECT_EQ(cpu_pc, IDLE_PC);
    EXPECT_EQ(native_block_count, 2u);  // the routine, then the idle loop
    EXPECT_TRUE(kit.requests.empty());
}

// The recording routine rejects addresses outside its own list, so passing the raw PC through
// would be fatal here.
TEST_F(Executor, NonCanonicalPcsReachTheRoutineOfTheirCanonicalAddress) {
    init({{0x000400, recording_routine<0>},
          {IDLE_PC, idle_routine},
          {0xC00400, recording_routine<0>},
          {0xC10400, recording_routine<0>}});
    // The second 64 KB page of the system ROM has slots of its own.
    const uint32_t rows[][2] = {
        {0xFF000400, 0x000400}, {0x01000400, 0x000400}, {0xC20400, 0xC00400}, {0xCE0400, 0xC00400},
        {0x80C60400, 0xC00400}, {0xC10400, 0xC10400},   {0xC30400, 0xC10400}, {0xFFCF0400, 0xC10400},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r[0]);
        EXPECT_EQ(entry_reached_from(r[0]), r[1]);
        EXPECT_TRUE(kit.requests.empty());
    }
}

// The last row checks the folding at its far end: a record at $CFFFFE fills the last system slot,
// whose routine is entered as $C1FFFE.
TEST_F(Executor, RecordsAtTheEndsOfEachRangeAreDispatched) {
    const uint32_t rows[][2] = {
        // record address, the address its routine is entered at
        {0x000000, 0x000000}, {0x0FFFFE, 0x0FFFFE}, {0x200000, 0x200000},
        {0x2FFFFE, 0x2FFFFE}, {0xC00000, 0xC00000}, {0xCFFFFE, 0xC1FFFE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r[0]);
        SetUp();
        init({{r[0], recording_routine<0>}, {IDLE_PC, idle_routine}});
        EXPECT_EQ(entry_reached_from(r[1]), r[1]);
        EXPECT_TRUE(kit.requests.empty());
    }
}

// Both records fold onto one slot, and exec_init writes them in table order, so the second routine
// stays.
TEST_F(Executor, ALaterRecordForTheSameSlotReplacesAnEarlierOne) {
    init({{0xC00400, recording_routine<1>}, {0xC20400, recording_routine<2>}, {IDLE_PC, idle_routine}});
    EXPECT_EQ(entry_reached_from(0xC00400), 0xC00400u);
    EXPECT_EQ(entered_routine, 2);
}

TEST_F(Executor, ABadEntryIsFatal) {
    init({{0x000402, two_entry_routine}});  // a table that names an address the routine lacks
    cpu_pc = 0x000402;
    // The check runs in a child process, so the exit does not end the test program. The dollar
    // sign is escaped because the expected text is a regular expression.
    EXPECT_DEATH(exec_run_until(100), "fatal: recompiled routine entered at \\$000402, which it does not contain");
}

TEST_F(Executor, AnInterruptIsTakenRightAfterAnSrWriteLowersTheMask) {
    // MOVE #$2100,SR at $000400, then the exit to the next instruction.
    init({{0x000400, [] {
               if (cpu_pc != 0x000400) exec_report_bad_entry(cpu_pc);
               charge(12);
               cpu_set_sr(0x2100);
               cpu_pc = 0x000404;
           }}});
    // Mask 7 holds level 2 back until the routine lowers it to 1. The interrupt is then due on the
    // next pass, before the instruction at $000404.
    irq_mask = 7;
    pending_irqs = 2;
    cpu_pc = 0x000400;
    kit.on_execute = [](int32_t) { return 4; };
    exec_run_until(100);
    EXPECT_EQ(peek32(TEST_STACK - 4), 0x000404u);
    EXPECT_EQ(peek16(TEST_STACK - 6), 0x2100);
    EXPECT_EQ(kit.requests.front(), 1);  // the handler, with no routine, is interpreted
    // The old mask was 1, so an OR with level 2 would give 3.
    EXPECT_EQ(irq_mask, 2) << "the level, not the old mask ORed with it";
}

TEST_F(Executor, DevicesShortenTheSlice) {
    init({}, 1);
    kit.on_execute = [](int32_t budget) {
        if (kit.requests.size() == 1) {
            exec_limit_timeslice(500);
            exec_limit_timeslice(500);  // the same target ends nothing more
            exec_limit_timeslice(700);  // never raises it again
            EXPECT_EQ(kit.end_timeslice_calls, 1);
            return 200;
        }
        return budget;
    };
    // The first call gets a budget of 10000 and returns after 200 cycles with the target at 500,
    // so the second is asked for the remaining 300.
    exec_run_until(10000);
    EXPECT_EQ(kit.requests, (std::vector<int32_t>{10000, 300}));
    EXPECT_EQ(cycle_target, 500);
    EXPECT_EQ(cycle_count, 500);
    // Outside the kit only the target moves.
    exec_limit_timeslice(400);
    EXPECT_EQ(cycle_target, 400);
    EXPECT_EQ(kit.end_timeslice_calls, 1);
}

TEST_F(Executor, ARoutineLeavesAtTheLoweredTarget) {
    on_video_write = [](uint32_t, uint16_t) { exec_limit_timeslice(cycle_count + 30); };
    init({{IDLE_PC, [] {
               if (cpu_pc != IDLE_PC) exec_report_bad_entry(cpu_pc);
               charge(8);
               cpu_bus_write16(0x3C0000, 0);  // the device reached here lowers the target
               idle_loop(IDLE_PC);
           }}});
    exec_run_until(100000);
    // The write happens at cycle 8 and sets the target to 8 + 30. Three loop passes of 10 then end
    // exactly on it, within the same call of the routine.
    EXPECT_EQ(cycle_target, 38);
    EXPECT_EQ(cycle_count, 38);
    EXPECT_EQ(native_block_count, 1u);
}

TEST_F(Executor, SyncIrqReachesTheKitOnlyWhileItHoldsTheCpu) {
    // Levels 2 and 3 are pending. The call that follows must not reach the kit, since no push has
    // handed it the CPU yet.
    pending_irqs = 6;
    interp_sync_irq();
    EXPECT_TRUE(kit.irq_levels.empty());
    cpu_pc = NO_ROUTINE_PC;
    irq_mask = 7;
    kit.on_execute = [](int32_t) {
        pending_irqs = 2;  // level 3 acknowledged during the instruction
        interp_sync_irq();
        return 4;
    };
    exec_run_until(4);
    // The 3 comes from the push at the start of the run, the 2 from the call made during the
    // instruction.
    EXPECT_EQ(kit.irq_levels, (std::vector<int>{3, 2}));
}

}  // namespace
