// Hand-over between cpu_state and the interpreter kit, and the kit's
// memory callbacks on their normal paths.
#include <gtest/gtest.h>

#include "common/cpu_state.h"
#include "cpu/exec.h"
#include "cpu/interp_bridge.h"
#include "cpu/kit.h"
#include "test_machine.h"

namespace {

// Gives each register a value of its own, so a hand-over that mixes up two of them shows, and sets
// X, Z, C and mask 5 for a recognisable SR.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        test_machine_reset();
        rom_write32(program_rom, 0x64, 0x000600);  // level 1 autovector
        rom_write16(program_rom, 0x600, 0x4E71);   // NOP
        test_machine_start();
        exec_init(nullptr, 0, 0);
        for (int r = 0; r < 8; r++) {
            cpu_d[r] = 0x11111111u * r;
            cpu_a[r] = 0x10000000u + r;
        }
        cpu_pc = 0x00C00400;
        flag_x = flag_z = flag_c = 1;
        irq_mask = 5;
    }
};

// Runs once with A7 as the user pointer and once as the supervisor pointer, since the register
// that carries the other pointer depends on the mode.
TEST_F(Bridge, PushAndPullRoundTripInBothModes) {
    for (uint8_t s : {0, 1}) {
        SCOPED_TRACE(int(s));
        flag_s = s;
        cpu_a[7] = 0x10E000;
        cpu_other_sp = 0x10F000;
        interp_push_state();
        EXPECT_EQ(interp_active, 1);
        EXPECT_EQ(interp_get_reg(nullptr, INTERP_REG_A0 + 7), 0x10E000u);
        // The other pointer travels through the register of its own mode.
        EXPECT_EQ(interp_get_reg(nullptr, s ? INTERP_REG_USP : INTERP_REG_SSP), 0x10F000u);
        // Wiped so that the checks below can pass only if the pull brings both pointers back.
        cpu_a[7] = cpu_other_sp = 0;
        interp_pull_state();
        EXPECT_EQ(interp_active, 0);
        EXPECT_EQ(cpu_a[7], 0x10E000u);
        EXPECT_EQ(cpu_other_sp, 0x10F000u);
        // Mask 5 gives $0500 and X, Z and C give $10 + $04 + $01, hence $0515, with $2000 added in
        // supervisor mode.
        EXPECT_EQ(cpu_compose_sr(), (s ? 0x2000 : 0) | 0x0515);
        EXPECT_EQ(cpu_d[7], 0x77777777u);
        EXPECT_EQ(cpu_a[6], 0x10000006u);
        EXPECT_EQ(cpu_pc, 0x00C00400u);
        EXPECT_EQ(cpu_stopped, 0);
    }
}

TEST_F(Bridge, AStoppedCpuUsesTheWholeBudgetUntilAnInterruptIsDue) {
    flag_s = 1;
    cpu_a[7] = TEST_STACK;
    irq_mask = 0;
    cpu_stopped = 1;
    interp_push_state();
    EXPECT_EQ(interp_is_stopped(), 1);
    // A stopped kit reports the full budget as used although it runs no instruction.
    EXPECT_EQ(interp_execute(100), 100);
    interp_pull_state();
    EXPECT_EQ(cpu_stopped, 1);

    pending_irqs = 1;  // handed over with the next push
    interp_push_state();
    // Here the kit enters the interrupt itself; take_interrupt has no part in it.
    interp_execute(1);  // the interrupt, then the handler's first instruction
    interp_pull_state();
    EXPECT_EQ(cpu_stopped, 0);
    EXPECT_EQ(flag_s, 1);
    EXPECT_EQ(irq_mask, 1);
    // The handler at $000600 is a two-byte NOP, so one instruction leaves the PC at $000602.
    EXPECT_EQ(cpu_pc, 0x000602u);
    EXPECT_EQ(peek32(TEST_STACK - 4), 0x00C00400u);
}

// The accessors write the kit's stop state directly, so no push is needed around them.
TEST_F(Bridge, StopAccessorsReachTheKit) {
    interp_set_stopped();
    EXPECT_EQ(interp_is_stopped(), 1);
    interp_clear_stopped();
    EXPECT_EQ(interp_is_stopped(), 0);
}

TEST_F(Bridge, LongAccessesAreTwoWordAccessesHighWordFirst) {
    interp_write32(0x400010, 0x12345678);  // palette space: the slow path
    ASSERT_EQ(device_log.size(), 2u);
    EXPECT_EQ(device_log[0].address, 0x400010u);
    EXPECT_EQ(device_log[0].value, 0x1234u);
    EXPECT_EQ(device_log[1].address, 0x400012u);
    EXPECT_EQ(device_log[1].value, 0x5678u);
    device_log.clear();
    // The long lies across two words of device space, and the log shows one read for each, the
    // lower address first.
    interp_read32(0x3C0002);
    ASSERT_EQ(device_log.size(), 2u);
    EXPECT_EQ(device_log[0].address, 0x3C0002u);
    EXPECT_EQ(device_log[1].address, 0x3C0004u);
}

// Word and long accesses drop bit 0 of the address, while byte accesses keep it to pick the half
// of the word.
TEST_F(Bridge, CallbacksUseTheEvenAddressAndIgnoreBitsAbove24) {
    interp_write32(0x100000, 0xA1B2C3D4);
    EXPECT_EQ(interp_read16(0x100001), 0xA1B2u);
    EXPECT_EQ(interp_read16(0xFF100002), 0xC3D4u);
    EXPECT_EQ(interp_read8(0x100003), 0xD4u);
    EXPECT_EQ(interp_read32(0x100001), 0xA1B2C3D4u);
    EXPECT_EQ(interp_fetch32(0x100000), 0xA1B2C3D4u);
    EXPECT_EQ(interp_fetch16(0x100002), 0xC3D4u);
    EXPECT_EQ(interp_read_pcrel8(0x100001), 0xB2u);
    EXPECT_EQ(interp_read_pcrel16(0x100002), 0xC3D4u);
    EXPECT_EQ(interp_read_pcrel32(0x100000), 0xA1B2C3D4u);
    EXPECT_EQ(interp_disasm_read16(0x100000), 0xA1B2u);
    EXPECT_EQ(interp_disasm_read32(0x100000), 0xA1B2C3D4u);
    // Only the low byte $FF lands at $100001. The word aimed at $100003 goes to $100002, so the
    // long becomes $A1FFBEEF.
    interp_write8(0x100001, 0x1FF);
    interp_write16(0x100003, 0xBEEF);
    EXPECT_EQ(peek32(0x100000), 0xA1FFBEEFu);
    EXPECT_EQ(interp_read16(0x800000), 0xFFFFu);  // unmapped
}

}  // namespace
