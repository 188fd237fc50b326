// The video chip's register window, raster timer, animation counter and line counter.
#include <gtest/gtest.h>

#include "common/cpu_state.h"
#include "common/machine_types.h"
#include "cpu/exec.h"
#include "video/tests/video_exec_fakes.h"
#include "video/video.h"

namespace {

constexpr uint32_t REG_ADDRESS = 0x3C0000;
constexpr uint32_t REG_DATA = 0x3C0002;
constexpr uint32_t REG_MODULO = 0x3C0004;
// One address with two meanings: a write sets the mode, a read returns the line counter.
constexpr uint32_t REG_MODE = 0x3C0006;
constexpr uint32_t REG_LINE = 0x3C0006;
constexpr uint32_t REG_RELOAD_HIGH = 0x3C0008;
constexpr uint32_t REG_RELOAD_LOW = 0x3C000A;
constexpr uint32_t REG_ACK = 0x3C000C;

class VideoRegisters : public ::testing::Test {
protected:
    void SetUp() override {
        reset_exec_fakes();
        cycle_count = 0;
        frame_start = 0;
        video_reset();
    }

    // The high half goes first because writing the low half is what can start the timer. In the
    // other order it would start with the old high half.
    void set_reload(uint32_t reload) {
        video_reg_write(REG_RELOAD_HIGH, static_cast<uint16_t>(reload >> 16));
        video_reg_write(REG_RELOAD_LOW, static_cast<uint16_t>(reload));
    }
};

TEST_F(VideoRegisters, ResetClearsEverything) {
    vram[0x1234] = 0xAAAA;
    vram[0xFFFF] = 0xBBBB;  // unreachable, cleared all the same
    video_reg_write(REG_ADDRESS, 0x4321);
    video_reg_write(REG_MODULO, 0x20);
    video_reg_write(REG_MODE, 0x05F8);
    video_reg_write(REG_RELOAD_HIGH, 0x1234);
    anim_counter = 9;
    anim_countdown = 3;
    raster_timer_deadline = 5000;

    video_reset();

    EXPECT_EQ(vram[0x1234], 0);
    EXPECT_EQ(vram[0xFFFF], 0);
    EXPECT_EQ(vram_address, 0);
    // The modulo starts at 1, not 0, so data writes step through consecutive words straight after
    // a reset.
    EXPECT_EQ(vram_modulo, 1);
    EXPECT_EQ(anim_speed, 0);
    EXPECT_EQ(anim_countdown, 0);
    EXPECT_EQ(anim_counter, 0);
    EXPECT_EQ(anim_disable, 0);
    EXPECT_EQ(raster_timer_mode, 0);
    EXPECT_EQ(raster_timer_reload, 0u);
    EXPECT_EQ(video_next_timer_event(), NO_EVENT);
}

// Addresses below 0x8000 map to themselves. Above that only the low 11 bits count: 0x9234 keeps
// 0x234 and becomes 0x8234.
TEST(VideoFold, UpperRegionRepeatsEvery2048Words) {
    struct fold_case {
        uint16_t address;
        uint32_t word;
    };
    const fold_case cases[] = {
        {0x0000, 0x0000}, {0x7FFF, 0x7FFF}, {0x8000, 0x8000}, {0x87FF, 0x87FF},
        {0x8800, 0x8000}, {0x9234, 0x8234}, {0xFFFF, 0x87FF},
    };
    for (const fold_case& c : cases) {
        EXPECT_EQ(vram_fold(c.address), c.word) << std::hex << c.address;
    }
}

// The next address keeps bit 15 of the old one and takes the low 15 bits of address + modulo. For
// 0x0010 and 0x7FFF the sum is 0x800F, which leaves 0x000F, so a modulo of 0x7FFF steps back by
// one.
TEST_F(VideoRegisters, DataWriteStoresAtFoldedAddressAndAdvancesWithinItsHalf) {
    struct advance_case {
        uint16_t address;
        uint16_t modulo;
        uint32_t stored_at;
        uint16_t next;
    };
    const advance_case cases[] = {
        {0x0010, 0x0001, 0x0010, 0x0011},
        {0x0010, 0x7FFF, 0x0010, 0x000F},  // one word down
        {0x7FFF, 0x0001, 0x7FFF, 0x0000},  // wraps within the lower half
        {0x87FF, 0x0001, 0x87FF, 0x8800},  // 0x8800 is word 0x8000 again
        {0xFFFF, 0x0001, 0x87FF, 0x8000},  // wraps within the upper half, bit 15 kept
        {0x8000, 0x7FFF, 0x8000, 0xFFFF},
        {0x1000, 0x8020, 0x1000, 0x1020},  // the modulo's bit 15 cannot leave the half
    };
    for (const advance_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "address " << c.address << " modulo " << c.modulo);
        video_reset();
        video_reg_write(REG_ADDRESS, c.address);
        video_reg_write(REG_MODULO, c.modulo);
        video_reg_write(REG_DATA, 0x1212);  // also what a byte 0x12 at $3C0003 delivers
        EXPECT_EQ(vram[c.stored_at], 0x1212);
        EXPECT_EQ(vram_address, c.next);
        // A second write proves that the advanced address is really used, and that it is folded on
        // access: after 0x87FF the address is 0x8800, but the word lands at 0x8000.
        video_reg_write(REG_DATA, 0x3434);
        EXPECT_EQ(vram[vram_fold(c.next)], 0x3434);
    }
}

TEST_F(VideoRegisters, ReadsReturnTheWordWithoutMovingTheAddress) {
    vram[0x87FF] = 0xBEEF;
    // The register keeps the unfolded 0xFFFF while the access goes to word 0x87FF. Reading the
    // address register gives the VRAM word, not the address.
    video_reg_write(REG_ADDRESS, 0xFFFF);
    EXPECT_EQ(video_reg_read(REG_ADDRESS), 0xBEEF);
    EXPECT_EQ(video_reg_read(REG_DATA), 0xBEEF);
    EXPECT_EQ(video_reg_read(REG_DATA + 8), 0xBEEF);  // reads repeat every 8 bytes
    EXPECT_EQ(vram_address, 0xFFFF);

    video_reg_write(REG_MODULO, 0x0123);
    EXPECT_EQ(video_reg_read(REG_MODULO), 0x0123);
    EXPECT_EQ(video_reg_read(REG_MODULO + 8), 0x0123);
}

TEST_F(VideoRegisters, WriteSlotsRepeatEvery16BytesAndSlotEIsIgnored) {
    video_reg_write(0x3DFFF0, 0x0100);  // the address register at the window's end
    EXPECT_EQ(vram_address, 0x0100);
    // Offset 0x1E is slot 0xE of the second 16-byte block. The checks show that it reaches neither
    // the address, the data nor the modulo register.
    video_reg_write(0x3C001E, 0x5555);
    EXPECT_EQ(vram_address, 0x0100);
    EXPECT_EQ(vram[0x0100], 0);
    EXPECT_EQ(vram_modulo, 1);
}

TEST_F(VideoRegisters, ModeRegisterSplitsIntoSpeedTimerModeAndDisable) {
    // The high byte is the speed, bits 7-4 stay in place as the timer mode, and bit 3 is the
    // disable flag: 0x05F8 gives 5, 0xF0 and 1.
    video_reg_write(REG_MODE, 0x05F8);
    EXPECT_EQ(anim_speed, 5);
    EXPECT_EQ(raster_timer_mode, 0xF0);
    EXPECT_EQ(anim_disable, 1);

    video_reg_write(REG_MODE, 0xFF27);  // bits 2-0 mean nothing
    EXPECT_EQ(anim_speed, 0xFF);
    EXPECT_EQ(raster_timer_mode, 0x20);
    EXPECT_EQ(anim_disable, 0);
}

TEST_F(VideoRegisters, TimerModesFireEveryPeriodOrOnce) {
    struct mode_case {
        uint16_t mode;
        bool raises;
        bool repeats;
    };
    // The three modes share bit 5, which starts the timer on a reload. 0xA0 lacks bit 4 and raises
    // no interrupt; 0x30 lacks bit 7 and does not repeat.
    const mode_case cases[] = {{0xB0, true, true}, {0xA0, false, true}, {0x30, true, false}};
    for (const mode_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mode " << c.mode);
        video_reset();
        reset_exec_fakes();
        cycle_count = 1000;
        video_reg_write(REG_MODE, c.mode);
        set_reload(383);  // 768 cycles: once per line
        ASSERT_EQ(video_next_timer_event(), 1000 + 768);
        EXPECT_EQ(recorded_exec_calls.last_limit, 1000 + 768);

        int64_t deadline = video_next_timer_event();
        for (int period = 0; period < 3 && deadline != NO_EVENT; ++period) {
            pending_irqs = 0;
            // The next deadline builds on the old deadline, not on cycle_count: a timer due at
            // 1768 and fired at 1805 is next due at 2536, not 2573.
            cycle_count = deadline + 37;  // fired late: later periods must not drift
            video_fire_timer();
            // The timer's interrupt is bit 1 of pending_irqs; the vertical blank uses bit 0.
            EXPECT_EQ(pending_irqs, c.raises ? 2 : 0);
            const int64_t expected = c.repeats ? deadline + 768 : NO_EVENT;
            EXPECT_EQ(video_next_timer_event(), expected);
            if (c.repeats) {
                EXPECT_EQ(recorded_exec_calls.last_limit, expected);
            }
            deadline = video_next_timer_event();
        }
    }
}

TEST_F(VideoRegisters, TimerPeriodIsReloadPlusOneTimesTwoIn64Bits) {
    struct period_case {
        uint32_t reload;
        int64_t period;
    };
    // The last case needs the wider type: (0xFFFFFFFE + 1) * 2 is 0x1FFFFFFFE, which does not fit
    // in 32 bits.
    const period_case cases[] = {{0, 2}, {383, 768}, {0x00010000, 0x20002}, {0xFFFFFFFE, 0x1FFFFFFFE}};
    video_reg_write(REG_MODE, TIMER_START_ON_LOAD);
    cycle_count = 50;
    for (const period_case& c : cases) {
        set_reload(c.reload);
        EXPECT_EQ(video_next_timer_event(), 50 + c.period) << std::hex << c.reload;
    }
}

TEST_F(VideoRegisters, OnlyTheLowHalfWithStartOnLoadSchedules) {
    cycle_count = 100;
    set_reload(383);  // mode 0: loading alone starts nothing
    EXPECT_EQ(video_next_timer_event(), NO_EVENT);

    video_reg_write(REG_MODE, 0xB0);
    // The high half alone changes the reload value, and the low half keeps the 0x017F (383) loaded
    // before. No deadline results, so the executor is not asked to shorten its timeslice.
    video_reg_write(REG_RELOAD_HIGH, 0x0001);
    EXPECT_EQ(video_next_timer_event(), NO_EVENT);
    EXPECT_EQ(recorded_exec_calls.limit_calls, 0);
    EXPECT_EQ(raster_timer_reload, 0x0001017Fu);
}

TEST_F(VideoRegisters, ReloadAllOnesCancelsAndSchedulesNothing) {
    video_reg_write(REG_MODE, 0xB0);
    set_reload(383);
    ASSERT_NE(video_next_timer_event(), NO_EVENT);
    const int limits = recorded_exec_calls.limit_calls;

    // A reload of all ones means no timer: the running deadline is dropped, and the unchanged call
    // count shows that no new limit was requested.
    set_reload(0xFFFFFFFF);
    EXPECT_EQ(video_next_timer_event(), NO_EVENT);
    EXPECT_EQ(recorded_exec_calls.limit_calls, limits);

    // Nor does a repeating timer restart with it.
    raster_timer_deadline = 2000;
    video_fire_timer();
    EXPECT_EQ(video_next_timer_event(), NO_EVENT);
}

TEST_F(VideoRegisters, VerticalBlankStartsTheTimerWhenAsked) {
    set_reload(99);
    cycle_count = 5000;
    // Mode 0 does not start the timer here although a reload value is loaded. With the start bit
    // set, the deadline is 5000 + (99 + 1) * 2.
    video_vblank_event();
    EXPECT_EQ(video_next_timer_event(), NO_EVENT);

    video_reg_write(REG_MODE, TIMER_START_ON_VBLANK);
    video_vblank_event();
    EXPECT_EQ(video_next_timer_event(), 5000 + 200);
    EXPECT_EQ(recorded_exec_calls.last_limit, 5000 + 200);
    EXPECT_EQ(pending_irqs, 1);
}

TEST_F(VideoRegisters, AnimationCounterFollowsSpeedAndDisable) {
    // Countdown starts at 0, so the first vertical blank always steps.
    struct anim_case {
        uint16_t mode;
        int vblanks;
        uint8_t counter;
    };
    // A step reloads the countdown with the speed, and the blanks that count it down do not step.
    // Speed 5 therefore steps on blanks 1, 7 and 13.
    const anim_case cases[] = {
        {0x0000, 1, 1}, {0x0000, 3, 3}, {0x0000, 256, 0},  // speed 0: every blank, wrapping at 256
        {0x0500, 1, 1}, {0x0500, 6, 1}, {0x0500, 7, 2}, {0x0500, 13, 3},  // speed 5: every sixth
        {0x0008, 10, 0},                                                   // disabled
    };
    for (const anim_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mode " << c.mode << std::dec << ", " << c.vblanks
                                        << " blanks");
        video_reset();
        video_reg_write(REG_MODE, c.mode);
        for (int i = 0; i < c.vblanks; ++i) video_vblank_event();
        EXPECT_EQ(anim_counter, c.counter);
    }
}

TEST_F(VideoRegisters, DisablingFreezesTheCountdownToo) {
    video_reg_write(REG_MODE, 0x0500);
    for (int i = 0; i < 3; ++i) video_vblank_event();  // counter 1, two of five blanks waited
    video_reg_write(REG_MODE, 0x0508);
    for (int i = 0; i < 10; ++i) video_vblank_event();
    EXPECT_EQ(anim_counter, 1);
    EXPECT_EQ(pending_irqs, 1);  // the blank itself is still raised
    video_reg_write(REG_MODE, 0x0500);
    // The countdown was reloaded with 5 on the first blank and stood at 3 when it was frozen.
    // These three blanks bring it to 0, and the one after them steps, so writing the mode register
    // does not restart the wait.
    for (int i = 0; i < 3; ++i) video_vblank_event();
    EXPECT_EQ(anim_counter, 1);
    video_vblank_event();
    EXPECT_EQ(anim_counter, 2);
}

TEST_F(VideoRegisters, LineCounterCountsFromFrameStart) {
    struct line_case {
        int64_t offset;  // cycle_count - frame_start
        uint16_t line;   // bits 15-7
    };
    const line_case cases[] = {
        {0, 0x100},
        {767, 0x100},
        {768, 0x101},
        {240 * 768 + 574, 0x1F0},  // the vertical blank
        {255 * 768 + 767, 0x1FF},
        {256 * 768, 0xF8},
        {263 * 768 + 767, 0xFF},
        {-1, 0x100},  // the frame loop moves frame_start early: still line 0
        {-767, 0x100},
        {-768, 0xFF},
    };
    // A later frame keeps cycle_count positive for the negative offsets and shows that the line
    // depends on the difference, not on the absolute cycle.
    frame_start = 3 * CYCLES_PER_FRAME;
    anim_counter = 0x0D;
    for (const line_case& c : cases) {
        cycle_count = frame_start + c.offset;
        const uint16_t word = video_reg_read(REG_LINE);
        EXPECT_EQ(word >> 7, c.line) << "offset " << c.offset;
        EXPECT_EQ(word & 0x7F, 5) << "offset " << c.offset;  // bits 6-3 zero, 2-0 the counter
        EXPECT_EQ(video_reg_read(REG_LINE + 8), word);
    }
}

TEST_F(VideoRegisters, AcknowledgeClearsTheNamedLevels) {
    struct ack_case {
        uint16_t value;
        uint8_t left;
    };
    // The acknowledge bits run opposite to pending_irqs: bit 0 clears bit 2 (level 3), bit 1
    // clears bit 1, and bit 2 clears bit 0. So 0x0001 turns 7 into 3.
    const ack_case cases[] = {
        {0x0007, 0},
        {0x0001, 3},  // level 3 only
        {0x0002, 5},
        {0x0004, 6},
        {0x0707, 0},  // a byte 0x07 at $3C000C arrives in both halves
        {0x0101, 3},  // a byte 0x01 at $3C000D: level 3 only
    };
    for (const ack_case& c : cases) {
        reset_exec_fakes();
        pending_irqs = 7;
        video_reg_write(REG_ACK, c.value);
        EXPECT_EQ(pending_irqs, c.left) << std::hex << c.value;
        // The executor must be told once per acknowledge, because pending_irqs has changed under
        // it.
        EXPECT_EQ(recorded_exec_calls.sync_calls, 1);
    }
}

TEST_F(VideoRegisters, PendingLevelsStayUntilAcknowledged) {
    // Mode 0x90 raises and repeats but lacks the start-on-load bit, so set_reload does not replace
    // the deadline of 100 set by hand.
    video_reg_write(REG_MODE, 0x90);
    raster_timer_deadline = 100;
    set_reload(383);
    video_fire_timer();
    video_vblank_event();
    // A second blank changes nothing: pending levels are bits, not counts, so one acknowledge
    // clears a level however often it was raised.
    video_vblank_event();
    EXPECT_EQ(pending_irqs, 3);
    video_reg_write(REG_ACK + 0x10, 0x0002);  // acknowledge in the next mirror
    EXPECT_EQ(pending_irqs, 1);
}

}  // namespace
