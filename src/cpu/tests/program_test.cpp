// Assembled 68000 programs run from a program-ROM image through
// exec_run_until with an empty entry table, in interpreter-only mode and in
// step mode, with level 1 and level 2 interrupts raised between slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "test_machine.h"

namespace {

class Program : public ::testing::TestWithParam<int> {
protected:
    void start(const char* name) {
        test_machine_reset();
        load_program(name);
        test_machine_start();
        exec_init(nullptr, 0, GetParam());
    }
};

std::vector<uint32_t> device_writes(char device, uint32_t address) {
    std::vector<uint32_t> values;
    for (const device_access& access : device_log)
        if (access.device == device && access.write && access.address == address) values.push_back(access.value);
    return values;
}

TEST_P(Program, InterruptsBetweenSlices) {
    start("interrupts");
    cpu_reset();
    // One level at a time: the next is raised once the handler has acknowledged the last.
    const int raises[] = {1, 2, 1, 2, 1};
    size_t raised = 0;
    int64_t target = 0;
    for (int slice = 0; slice < 1000 && !cpu_stopped; slice++) {
        if (raised < std::size(raises) && (pending_irqs & 3) == 0) pending_irqs |= 1 << (raises[raised++] - 1);
        target += 700;
        exec_run_until(target);
    }
    ASSERT_EQ(cpu_stopped, 1);
    EXPECT_EQ(raised, std::size(raises));
    EXPECT_EQ(pending_irqs, 0);
    EXPECT_EQ(cpu_compose_sr() & 0xFF00, 0x2700);
    EXPECT_EQ(cpu_d[0], 0u);
    EXPECT_EQ(cpu_d[1], 5050u);
    EXPECT_EQ(cpu_d[2], 0x0000FFFFu);
    EXPECT_EQ(cpu_d[3], 101u);
    EXPECT_EQ(cpu_d[4], 0x2424u);
    EXPECT_EQ(cpu_d[5], 0x0000FFFFu);
    EXPECT_EQ(cpu_a[5], 0x100000u);
    EXPECT_EQ(cpu_a[7], 0x10F000u);
    EXPECT_EQ(peek16(0x100000), 3);
    EXPECT_EQ(peek16(0x100002), 2);
    EXPECT_EQ(peek32(0x100010), 5050u);
    EXPECT_EQ(peek32(0x100014), 0x2424u);
    EXPECT_EQ(device_writes('v', TEST_ACK_REGISTER), (std::vector<uint32_t>{1, 2, 1, 2, 1}));
    EXPECT_EQ(device_writes('i', 0x320000), (std::vector<uint32_t>{0x5A, 0x5A}));

    const std::vector<uint32_t> misses(miss_list, miss_list + miss_count);
    if (GetParam()) {
        EXPECT_TRUE(misses.empty());
        EXPECT_EQ(interpreted_instruction_count, 0u);
    } else {
        for (uint32_t entry : {0x000400u, 0x000500u, 0x000600u, 0x000680u})
            EXPECT_NE(std::find(misses.begin(), misses.end(), entry), misses.end()) << std::hex << entry;
        EXPECT_GT(interpreted_instruction_count, 300u);
    }
}

// From SR $2100 a level 2 handler runs with SR $2200, not with the old mask
// ORed with the level ($2300, which would hold off level 3): once from
// between slices, once from the SR write that lowers the mask under it.
TEST_P(Program, InterruptEntrySetsTheMaskToTheLevel) {
    start("interrupts");
    flag_s = 1;
    irq_mask = 7;
    cpu_a[7] = TEST_STACK;
    cpu_pc = 0x000700;
    exec_run_until(1000);
    ASSERT_EQ(irq_mask, 1);
    pending_irqs = 2;
    exec_run_until(2000);
    EXPECT_EQ(peek16(0x100002), 1) << "the level 2 handler ran";
    EXPECT_EQ(peek16(0x100020), 0x2204) << "between slices";  // Z from the loop's TST
    EXPECT_EQ(peek16(0x100022), 0x2104);
    ASSERT_EQ(peek16(0x100004), 1) << "the program masks all levels";
    poke16(0x100020, 0);

    pending_irqs = 2;
    exec_run_until(3000);
    EXPECT_EQ(peek16(0x100002), 1) << "held off by mask 7";
    poke16(0x100006, 1);
    exec_run_until(4000);
    EXPECT_EQ(peek16(0x100002), 2);
    EXPECT_EQ(peek16(0x100020), 0x2200) << "at the SR write";
    EXPECT_EQ(peek16(0x100022), 0x2100);
    EXPECT_EQ(cpu_stopped, 1);
    EXPECT_EQ(pending_irqs, 0);
}

TEST_P(Program, StopWaitsForAnInterruptAndStacksThePcAfterIt) {
    start("blocks");
    flag_s = 1;
    irq_mask = 7;
    cpu_a[7] = TEST_STACK;
    cpu_pc = 0x000500;  // STOP #$2000
    exec_run_until(1000);
    EXPECT_EQ(cpu_stopped, 1);
    EXPECT_EQ(cpu_pc, 0x000504u);
    EXPECT_EQ(irq_mask, 0);
    EXPECT_EQ(cycle_count, 1000);

    pending_irqs = 1;
    exec_run_until(2000);
    EXPECT_EQ(cpu_stopped, 0);
    EXPECT_EQ(peek32(TEST_STACK - 4), 0x000504u);
    EXPECT_EQ(peek16(TEST_STACK - 6), 0x2000);
    EXPECT_EQ(irq_mask, 1);
    EXPECT_EQ(cpu_pc, 0x001000u);  // spinning in the handler
    EXPECT_GE(cycle_count, 2000);
}

TEST_P(Program, ADeviceEndsTheKitsSliceAfterTheCurrentInstruction) {
    start("blocks");
    flag_s = 1;
    irq_mask = 7;
    cpu_a[7] = TEST_STACK;
    cpu_a[0] = 0x3C0000;  // four word writes to the video chip
    cpu_pc = 0x000420;
    on_video_write = [](uint32_t, uint16_t) { exec_limit_timeslice(50); };
    exec_run_until(100000);
    EXPECT_EQ(cycle_target, 50);
    EXPECT_GE(cycle_count, 50);
    EXPECT_LT(cycle_count, 80);  // one more instruction at most, not the rest of a 100,000-cycle slice
}

INSTANTIATE_TEST_SUITE_P(Modes, Program, ::testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param ? "InterpreterOnly" : "StepMode";
                         });

}  // namespace
