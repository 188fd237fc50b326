// Sound time, the YM2610 timer model, the catch-up, the ROM switch and the
// output ring. The CPU runs NOPs here (4 cycles each, interrupts off).
#include <algorithm>
#include <vector>

#include "common/cpu_state.h"
#include "common/machine_types.h"
#include "sound/tests/board_fixture.h"

namespace {

// Drives the chip through register writes and moves sound_now by hand, so a timer can be checked
// at an exact cycle without the Z80 running up to it.
class SoundTiming : public SoundBoard {
protected:
    // Timer A's value is ten bits wide, the upper eight in register 0x24 and the lower two in
    // 0x25: 1023 goes out as 0xFF and 3. Writing the values starts nothing; they count when a
    // timer is loaded or expires.
    static void set_timers(int ta, int tb) {
        ym_write(0, 0x24, uint8_t(ta >> 2));
        ym_write(0, 0x25, uint8_t(ta & 3));
        ym_write(0, 0x26, uint8_t(tb));
    }
    // Bits 0 and 1 run timers A and B, bits 2 and 3 let their expiries set the flags, and bits 4
    // and 5 clear the flags. So 0x05 runs A with its flag, and 0x15 also clears that flag.
    static void control(uint8_t value) { ym_write(0, 0x27, value); }
    // No instruction runs here, so flags and deadlines change but the CPU's interrupt line does
    // not follow; tests of the line use run_to instead.
    static void update_at(int64_t now) {
        sound_now = now;
        sound_update_timers();
    }
};

// Timer A counts in steps of 72 cycles and timer B in steps of 1,152, sixteen times as long. Both
// values here leave 64 steps.
constexpr int64_t PERIOD_A = (1024 - 960) * 72;  // TA 960: 4,608 cycles
constexpr int64_t PERIOD_B = (256 - 192) * 1152;  // TB 192: 73,728 cycles

// ---- Timer control ----------------------------------------------------------------

struct control_step {
    int64_t now;
    uint8_t value;
    // Expected after the write; NO_EVENT stands for a stopped timer.
    int64_t deadline_a, deadline_b;
};

// The rows build on each other: a run bit loads its timer only when it goes from 0 to 1, so the
// write at 2000 leaves A's deadline at 5608 instead of moving it to 6608. All the writes come
// before 5608, so no expiry interferes.
TEST_F(SoundTiming, RegisterTwentySevenLoadsKeepsAndStopsTheTimers) {
    start(board_rom::nops);
    set_timers(960, 192);
    const control_step steps[] = {
        {1000, 0x03, 1000 + PERIOD_A, 1000 + PERIOD_B},  // both loaded
        {2000, 0x03, 1000 + PERIOD_A, 1000 + PERIOD_B},  // loaded again: they run on
        {3000, 0x02, NO_EVENT, 1000 + PERIOD_B},         // A stopped, B untouched
        {3500, 0x00, NO_EVENT, NO_EVENT},                // both stopped
        {4000, 0x01, 4000 + PERIOD_A, NO_EVENT},         // A restarted from now
    };
    for (const control_step &s : steps) {
        SCOPED_TRACE(s.now);
        sound_now = s.now;
        control(s.value);
        EXPECT_EQ(chip_shadow.ym_timer_a_deadline, s.deadline_a);
        EXPECT_EQ(chip_shadow.ym_timer_b_deadline, s.deadline_b);
        EXPECT_EQ(chip_shadow.ym_timer_control, s.value);
    }
}

TEST_F(SoundTiming, TheShortestAndLongestPeriods) {
    start(board_rom::nops);
    set_timers(1023, 255);
    control(0x03);
    // Time is still 0, so each deadline equals the period: (1024 - 1023) * 72 here, and 1024 * 72
    // = 73,728 for the longest.
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline, 72);
    EXPECT_EQ(chip_shadow.ym_timer_b_deadline, 1152);
    // The timers must stop first, because a write that finds them running would keep the old
    // deadlines and ignore the new values.
    control(0x00);
    set_timers(0, 0);
    control(0x03);
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline, 73728);
    EXPECT_EQ(chip_shadow.ym_timer_b_deadline, 294912);
}

TEST_F(SoundTiming, ClearingBothFlagsKeepsTheDeadlines) {
    start(board_rom::nops);
    set_timers(1023, 255);
    control(0x0F);
    // By 5000 both timers have expired several times, leaving the deadlines at 70 * 72 = 5040 and
    // 5 * 1152 = 5760.
    update_at(5000);
    ASSERT_EQ(chip_shadow.ym_timer_status, 0x03);
    const int64_t a = chip_shadow.ym_timer_a_deadline, b = chip_shadow.ym_timer_b_deadline;
    // This is 0x0F with both clear bits added. The run bits stay 1, so nothing is loaded again.
    control(0x3F);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0);
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline, a);
    EXPECT_EQ(chip_shadow.ym_timer_b_deadline, b);
}

TEST_F(SoundTiming, ClearingOneFlagLeavesTheOther) {
    start(board_rom::nops);
    set_timers(1023, 255);
    control(0x0F);
    update_at(5000);
    // No time passes between the two clears, so neither flag can be set again in between.
    control(0x1F);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0x02);
    control(0x2F);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0x00);
}

TEST_F(SoundTiming, RegisterTwentySevenOfBankOneIsNoTimerControl) {
    start(board_rom::nops);
    set_timers(1023, 255);
    ym_write(1, 0x27, 0x15);
    EXPECT_EQ(chip_shadow.ym_timer_control, 0);
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline, NO_EVENT);
    EXPECT_EQ(chip_shadow.ym_registers[1][0x27], 0x15);
    // In bank 0 the value 0x15 would run timer A with its flag enabled, and by this time the flag
    // would be set.
    update_at(100000);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0);
}

// ---- Expiry ---------------------------------------------------------------------------

TEST_F(SoundTiming, TheShortestTimerASetsItsFlagSeventyTwoCyclesAfterTheWrite) {
    start(board_rom::nops);
    set_timers(1023, 0);
    sound_now = 1000;
    control(0x05);
    // The deadline is 1000 + 72, and the expiry belongs to that very cycle: 1071 is too early,
    // 1072 is enough.
    update_at(1071);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0);
    update_at(1072);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0x01);
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline, 1144);
    update_at(1500);  // later expiries leave the flag as it is
    EXPECT_EQ(chip_shadow.ym_timer_status, 0x01);
    // This is 1000 + 7 * 72. Deadlines stay on the grid laid down at the start and do not restart
    // from the time of the update, which would give 1572.
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline, 1504);

    // The interrupt line follows the flag from the next step on.
    run_to(1504);
    EXPECT_EQ(sound_cpu.int_request, 1);
}

TEST_F(SoundTiming, ARunningTimerWithItsFlagDisabledNeverRaisesTheLine) {
    start(board_rom::nops);
    set_timers(960, 0);
    // Only the run bit is set. The timer must still move its deadline on at each expiry, although
    // no flag records it.
    control(0x01);
    run_to(10 * PERIOD_A + 10);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0);
    EXPECT_EQ(sound_cpu.int_request, 0);
    EXPECT_GT(chip_shadow.ym_timer_a_deadline, sound_now);
    EXPECT_LE(chip_shadow.ym_timer_a_deadline, sound_now + PERIOD_A);
    // The timer started at 0, so its deadlines remain multiples of the period; after ten periods
    // the next one is 11 * 4608 = 50,688.
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline % PERIOD_A, 0);
}

TEST_F(SoundTiming, TwoPeriodsInOneUpdateSetTheFlagOnceAndLeaveTheDeadlineAhead) {
    start(board_rom::nops);
    set_timers(1023, 0);
    sound_now = 1000;
    control(0x05);
    // Time 1154 lies past the expiries at 1072 and 1144, so the next deadline is 1216.
    update_at(1000 + 2 * 72 + 10);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0x01);
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline, 1000 + 3 * 72);
    control(0x15);  // cleared: nothing of the two periods is left over
    update_at(1000 + 3 * 72 - 1);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0);
}

TEST_F(SoundTiming, ThePeriodIsTakenAtExpiryNotAtTheStart) {
    start(board_rom::nops);
    set_timers(960, 0);
    control(0x05);
    // The running timer keeps its first deadline of 4608; the new value gives only the period
    // after it, which ends at 4680.
    set_timers(1023, 0);
    update_at(PERIOD_A);
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline, PERIOD_A + 72);
}

TEST_F(SoundTiming, BothTimersExpiringInOneUpdateSetBothFlags) {
    start(board_rom::nops);
    set_timers(1023, 255);
    control(0x0F);
    // 1152 is 16 * 72, so timer A's sixteenth expiry and timer B's first fall on the same cycle.
    update_at(1152);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0x03);
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline, 1152 + 72);
    EXPECT_EQ(chip_shadow.ym_timer_b_deadline, 2 * 1152);
}

TEST_F(SoundTiming, TimerBSetsOnlyItsOwnFlagAndStoppingKeepsIt) {
    start(board_rom::nops);
    set_timers(0, 255);
    // Bits 1 and 3: timer B runs and may set its flag, while timer A stays stopped.
    control(0x0A);
    update_at(1152);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0x02);
    control(0x08);  // stopped, flag kept
    EXPECT_EQ(chip_shadow.ym_timer_b_deadline, NO_EVENT);
    update_at(1000000);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0x02);
}

TEST_F(SoundTiming, AFlagThatIsSetHoldsTheLineWhateverTheEnableBitsSay) {
    start(board_rom::nops);
    set_timers(1023, 0);
    control(0x05);
    run_to(100);
    control(0x00);  // stopped and its flag disabled, the flag itself kept
    // Two NOPs give the CPU steps in which to pick up the state of the flag.
    run_to(sound_now + 8);
    EXPECT_EQ(sound_cpu.int_request, 1);
    control(0x10);
    run_to(sound_now + 8);
    EXPECT_EQ(sound_cpu.int_request, 0);
}

// ---- Catch-up -----------------------------------------------------------------------

TEST_F(SoundTiming, CatchUpAimsAtTheCycleCountDividedByThree) {
    start(board_rom::nops);
    cycle_count = 2;
    sound_sync();
    EXPECT_EQ(sound_cpu.t_states, 0u);
    EXPECT_EQ(sound_now, 0);
    cycle_count = 3;
    sound_sync();
    EXPECT_EQ(sound_cpu.t_states, 4u);  // one NOP
    EXPECT_EQ(sound_now, 4);
    cycle_count = 3 * 5;
    sound_sync();  // target 5: one more NOP carries it past
    EXPECT_EQ(sound_now, 8);
    cycle_count = 3 * 8 + 2;
    sound_sync();
    EXPECT_EQ(sound_now, 8);
    cycle_count = 3 * 13;
    sound_sync();  // 12 is still short of 13
    EXPECT_EQ(sound_now, 16);
}

TEST_F(SoundTiming, BeforeSetUpTheCatchUpHasNothingToRun) {
    start(board_rom::nops);
    z80core_init(&sound_cpu);  // the CPU as it is before the first reset: no callbacks
    cycle_count = 3 * 1000;
    // With nothing to run, time stays at 0, yet the command must still reach the latch.
    sound_write_command(0x01);
    EXPECT_EQ(sound_read_reply(), 0);
    EXPECT_EQ(sound_now, 0);
    EXPECT_EQ(command_latch, 0x01);
}

TEST_F(SoundTiming, TheCommandAndReplyCallsCatchUpFirst) {
    start(board_rom::nops);
    // 40 and 80 are multiples of a NOP's 4 cycles, so the catch-up lands exactly on its target.
    cycle_count = 3 * 40;
    sound_write_command(1);
    EXPECT_EQ(sound_now, 40);
    cycle_count = 3 * 80;
    sound_read_reply();
    EXPECT_EQ(sound_now, 80);
    EXPECT_EQ(sound_read_reply(), 0);  // never written
}

TEST_F(SoundTiming, ResetStartsTheBoardAtThePresent) {
    start(board_rom::nops);
    cycle_count = 3 * 1000 + 2;
    command_latch = 0x12;
    reply_latch = 0x34;
    sound_reset();
    EXPECT_EQ(command_latch, 0x12);  // a reset keeps both latches; only set-up clears them
    EXPECT_EQ(reply_latch, 0x34);
    EXPECT_EQ(sound_now, 1000);
    // The 13 whole frames before cycle 1000 count as already made, so the next one is due at 14 *
    // 72 = 1008.
    EXPECT_EQ(sound_frames_produced, 1000 / 72);
    // The CPU's own counter restarts at 0 while sound_now stands at 1000, so the two are not
    // interchangeable after a reset.
    EXPECT_EQ(sound_cpu.t_states, 0u);
    EXPECT_EQ(sound_cpu.z80_pc, 0);
    EXPECT_EQ(sound_read_frames(nullptr, 0), 0u);
    sound_init(game_rom.data(), game_rom.size(), system_rom.data(), nullptr, nullptr, 0);
    EXPECT_EQ(command_latch, 0);
    EXPECT_EQ(reply_latch, 0);
}

// ---- Sound-ROM switch -------------------------------------------------------------

TEST_F(SoundTiming, SelectingTheMappedRomDoesNothingAtAll) {
    start(board_rom::nops, 1);
    sound_ram[5] = 0x77;
    cycle_count = 3 * 1000;
    sound_select_rom(1);
    EXPECT_EQ(sound_now, 0);  // not even a catch-up
    EXPECT_EQ(sound_ram[5], 0x77);
}

TEST_F(SoundTiming, ASwitchKeepsTheLatchValuesAndResetsEverythingElse) {
    start(board_rom::pattern, 1);
    out(0x08, 0);
    sound_write_command(0x33);
    reply_latch = 0x44;
    sound_ram[5] = 0x77;
    ym_write(0, 0x24, 0xFF);
    // Sets the CPU up as if it had just run IN A,(0x0B) from RAM at 0xF800: PC stands past the
    // two-byte instruction, whose opcode is 0xDB, and A holds 7.
    sound_cpu.z80_pc = 0xF802;
    sound_cpu.z80_a = 7;
    sound_mem_write(nullptr, 0xF800, 0xDB);
    in(0x0B);
    cycle_count = 3 * 1000;
    sound_now = 1000;  // already caught up: the patterned ROM is no program to run

    sound_select_rom(0);
    EXPECT_EQ(sound_rom_select, 0);
    EXPECT_EQ(command_latch, 0x33);
    EXPECT_EQ(reply_latch, 0x44);
    // The command byte survives but its pending mark does not, so the restarted driver gets no NMI
    // for an old command.
    EXPECT_EQ(command_pending, 0);
    EXPECT_EQ(nmi_asserted, 0);
    EXPECT_EQ(nmi_enabled, 0);
    EXPECT_EQ(sound_cpu.nmi_pending, 0);
    EXPECT_EQ(sound_ram[5], 0);
    EXPECT_EQ(chip_shadow.ym_registers[0][0x24], 0);
    EXPECT_EQ(sound_cpu.z80_pc, 0);
    EXPECT_EQ(sound_now, 1000);
    EXPECT_EQ(sound_frames_produced, 1000 / 72);
    EXPECT_EQ(sound_mem_read(nullptr, 0x8000), pattern_byte(0x8000, false));
    EXPECT_EQ(sound_mem_read(nullptr, 0x0000), pattern_byte(0x0000, false));
}

// ---- Output ring ----------------------------------------------------------------------

TEST_F(SoundTiming, FramesAreDueByWholeSeventyTwoCycleSpans) {
    // The expected count is now / 72 rounded down: 143 cycles hold one whole frame, 144 hold two.
    const struct {
        int64_t now, frames;
    } cases[] = {{0, 0}, {71, 0}, {72, 1}, {143, 1}, {144, 2}, {72 * 1000 - 1, 999}};
    for (const auto &c : cases) {
        start(board_rom::nops);
        sound_now = c.now;
        EXPECT_EQ(sound_read_frames(nullptr, 0), 0u);  // max 0 still makes the due frames
        EXPECT_EQ(sound_frames_produced, c.frames) << c.now;
        EXPECT_EQ(output_ring_fill, c.frames) << c.now;
    }
}

// A call that returns fewer frames than asked for marks the end; if the frames divide evenly, a
// last call returning 0 does so. max_per_call must be at least 1, as with 0 the loop would not
// end.
std::vector<sound_frame> read_all(uint64_t max_per_call) {
    std::vector<sound_frame> frames;
    std::vector<sound_frame> buffer(max_per_call);
    for (;;) {
        const uint64_t n = sound_read_frames(buffer.data(), max_per_call);
        frames.insert(frames.end(), buffer.begin(), buffer.begin() + int64_t(n));
        if (n < max_per_call) return frames;
    }
}

bool same(const sound_frame &x, const sound_frame &y) { return x.left == y.left && x.right == y.right; }

TEST_F(SoundTiming, AnOverfullRingKeepsTheNewestFramesInOrder) {
    // More frames than the ring holds, so the run that does not read loses its oldest ones.
    static constexpr int64_t MADE = 16394;
    // Both runs make the same writes and advance in the same steps of 3,000 frames, the last being
    // 1,394. They differ only in when the frames are read, so their frames can be compared one by
    // one.
    auto make = [this](bool read_as_they_come) {
        start(board_rom::nops);
        ym_write(0, 0x06, 0x01);  // noise on channel A: frames that differ all along
        // The mixer's enable bits are active low: 0x37 clears only bit 3, noise on A, and keeps
        // the three tones off.
        ym_write(0, 0x07, 0x37);
        ym_write(0, 0x08, 0x0F);
        std::vector<sound_frame> frames;
        for (int64_t made = 0; made < MADE;) {
            made = std::min<int64_t>(made + 3000, MADE);
            sound_now = made * 72;
            if (read_as_they_come) {
                std::vector<sound_frame> part = read_all(4096);
                frames.insert(frames.end(), part.begin(), part.end());
            } else {
                sound_produce_frames();
            }
        }
        if (!read_as_they_come) {
            EXPECT_EQ(output_ring_fill, OUTPUT_RING_FRAMES);
            // Dropping the oldest frames moves the read position forward by the number lost.
            EXPECT_EQ(output_ring_read, MADE - OUTPUT_RING_FRAMES);
            frames = read_all(4096);
        }
        return frames;
    };
    const std::vector<sound_frame> every = make(true);
    ASSERT_EQ(every.size(), size_t(MADE));
    const std::vector<sound_frame> newest = make(false);
    ASSERT_EQ(newest.size(), size_t(OUTPUT_RING_FRAMES));
    int differing = 0;
    for (size_t i = 0; i < newest.size(); i++) {
        // Frame i of the full ring is frame i + MADE - OUTPUT_RING_FRAMES of the whole sequence.
        ASSERT_TRUE(same(newest[i], every[i + MADE - OUTPUT_RING_FRAMES])) << i;
        differing += !same(every[i], every[i + 1]);
    }
    EXPECT_GT(differing, 1000);  // the comparison would see a shift
    EXPECT_EQ(output_ring_fill, 0);
}

TEST_F(SoundTiming, FramesBeforeAChipWriteAreMadeWithTheChipAsItWas) {
    start(board_rom::nops);
    // Ten frames are due but not yet made. The first register write has to make them before it
    // changes the chip, and the next two writes, at the same time, add none.
    sound_now = 720;
    ym_write(0, 0x00, 0x40);  // SSG tone A, full volume
    ym_write(0, 0x07, 0x3E);
    ym_write(0, 0x08, 0x0F);
    EXPECT_EQ(sound_frames_produced, 10);
    sound_now = 72 * 200;
    std::vector<sound_frame> frames(200);
    ASSERT_EQ(sound_read_frames(frames.data(), 200), 200u);
    for (int i = 0; i < 10; i++) EXPECT_TRUE(same(frames[i], {0, 0})) << i;
    int sounding = 0;
    for (int i = 10; i < 200; i++) sounding += !same(frames[i], {0, 0});
    EXPECT_GT(sounding, 50);
}

TEST_F(SoundTiming, FramesWaitingAtAResetOrSwitchAreMadeWithTheChipAsItWas) {
    for (bool by_switch : {false, true}) {
        SCOPED_TRACE(by_switch ? "ROM switch" : "reset");
        start(board_rom::nops, 1);
        ym_write(0, 0x00, 0x40);  // SSG tone A, full volume
        ym_write(0, 0x07, 0x3E);
        ym_write(0, 0x08, 0x0F);
        sound_now = 72 * 100;
        sound_produce_frames();  // made, but no one has looked at them yet
        // A reset takes its time from cycle_count / 3, so this makes sound time go on from 7200
        // with no instructions to catch up on.
        cycle_count = 3 * sound_now;
        if (by_switch) {
            sound_select_rom(0);
        } else {
            sound_reset();
        }
        sound_now = 72 * 200;
        std::vector<sound_frame> frames(200);
        // The ring must keep its 100 unread frames through the reset, followed by 100 made by the
        // reset chip.
        ASSERT_EQ(sound_read_frames(frames.data(), 200), 200u);
        int sounding = 0;
        for (int i = 0; i < 100; i++) sounding += !same(frames[i], {0, 0});
        EXPECT_GT(sounding, 30);  // the tone's high halves
        // The reset chip has none of the writes made before the reset.
        int leaked = 0;
        for (int i = 100; i < 200; i++) leaked += !same(frames[i], {0, 0});
        EXPECT_EQ(leaked, 0);
    }
}

TEST_F(SoundTiming, ReadsTakeTheOldestFramesAndCrossTheRingsEnd) {
    start(board_rom::nops);
    // Twelve frames starting here fill the last five places and then places 0 to 6. The first read
    // takes five and three, leaving the position at 3 with four frames waiting.
    output_ring_read = OUTPUT_RING_FRAMES - 5;
    sound_now = 72 * 12;
    std::vector<sound_frame> out(8);
    EXPECT_EQ(sound_read_frames(out.data(), 8), 8u);
    EXPECT_EQ(output_ring_read, 3);
    EXPECT_EQ(output_ring_fill, 4);
    EXPECT_EQ(sound_read_frames(out.data(), 8), 4u);
    EXPECT_EQ(output_ring_read, 7);
    EXPECT_EQ(output_ring_fill, 0);
}

}  // namespace
