// The board running a real sound driver (tests/z80/board_driver.asm): commands
// by NMI, answers through the reply latch, bank switches, timer-A interrupts
// and chip writes, seen from the 68000's side at the right sound time.
#include <vector>

#include "common/cpu_state.h"
#include "common/machine_types.h"
#include "sound/tests/board_fixture.h"

namespace {

using SoundProgram = SoundBoard;

constexpr int64_t DRIVER_READY = 1000;  // its start-up takes well under 100 cycles

std::vector<sound_frame> take_frames() {
    std::vector<sound_frame> frames(OUTPUT_RING_FRAMES);
    frames.resize(sound_read_frames(frames.data(), frames.size()));
    return frames;
}

int sounding(const std::vector<sound_frame> &frames) {
    int n = 0;
    for (const sound_frame &f : frames) n += f.left != 0 || f.right != 0;
    return n;
}

TEST_F(SoundProgram, ACommandSentBeforeTheDriverEnablesNmisIsAnsweredOnceItDoes) {
    start(board_rom::driver);
    sound_write_command(0x05);
    run_to(DRIVER_READY);
    EXPECT_EQ(sound_read_reply(), 0xFA);
    EXPECT_EQ(command_pending, 0);
    EXPECT_EQ(nmi_asserted, 0);
    EXPECT_EQ(ask(0x06), 0xF9);
}

TEST_F(SoundProgram, TheReplyAppearsWhenTheSoundCpuHasWrittenIt) {
    start(board_rom::driver);
    run_to(DRIVER_READY);
    sound_write_command(0x07);
    const int64_t t0 = sound_now;
    // JR idle (12), the NMI's entry (11), PUSH AF (11) and IN A,(0) (11): the
    // echo's OUT starts at t0 + 45, so a catch-up to t0 + 45 stops just before it.
    cycle_count = 3 * (t0 + 45);
    EXPECT_EQ(sound_read_reply(), 0x00);
    EXPECT_EQ(sound_now, t0 + 45);
    cycle_count = 3 * (t0 + 46);
    EXPECT_EQ(sound_read_reply(), 0x07);
    EXPECT_EQ(sound_read_reply(), 0x07);  // reading leaves it in place
    run_to(t0 + 2000);
    EXPECT_EQ(sound_read_reply(), 0xF8);
}

TEST_F(SoundProgram, TwoCommandsBeforeTheDriverReadsTheFirstGetOneAnswer) {
    start(board_rom::driver);
    run_to(DRIVER_READY);
    sound_write_command(0x01);
    sound_write_command(0x02);  // same sound time: the NMI has not been taken yet
    run_to(sound_now + 2000);
    EXPECT_EQ(sound_read_reply(), 0xFD);
    // One NMI only: the driver's stack is back where it started.
    EXPECT_EQ(sound_cpu.z80_sp, 0x0000);
}

TEST_F(SoundProgram, TheDriverSwitchesBanksWithBothInputForms) {
    const struct {
        uint8_t command;
        uint32_t rom_offset;
    } cases[] = {
        {0x22, 0x8000},                        // IN A,(0x0B), A = 2
        {0x23, 0xC000},                        // IN A,(0x0B), A = 3
        {0x25, 0x14000},                       // the last whole bank
        {0x26, 0x18000 % GAME_ROM_SIZE},       // wrapped
        {0x35, 0x2800},                        // IN E,(C), B = 5, C = 0x08
        {0x3F, (15 * 0x800) % GAME_ROM_SIZE},  // 0x7800
    };
    start(board_rom::driver);
    run_to(DRIVER_READY);
    for (const auto &c : cases)
        EXPECT_EQ(ask(c.command), pattern_byte(c.rom_offset, false)) << std::hex << int(c.command);
}

TEST_F(SoundProgram, TimerAInterruptsAreTakenOncePerPeriod) {
    constexpr int64_t PERIOD = (1024 - 960) * 72;
    start(board_rom::driver);
    run_to(DRIVER_READY);
    EXPECT_EQ(ask(0x40), 0x15);  // register 0x27 as port 5 shows it
    EXPECT_EQ(ask(0x10), 0);
    const int64_t first = chip_shadow.ym_timer_a_deadline;
    ASSERT_GT(first, sound_now);
    run_to(first + 49 * PERIOD + 300);
    EXPECT_EQ(ask(0x10), 50);
    EXPECT_EQ(chip_shadow.ym_timer_status, 0);  // each interrupt cleared its flag
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline, first + 50 * PERIOD);
}

TEST_F(SoundProgram, TheDriversChipWritesMakeSound) {
    start(board_rom::driver);
    run_to(DRIVER_READY);
    EXPECT_EQ(sounding(take_frames()), 0);
    EXPECT_EQ(ask(0x50), 0x50);  // SSG tone A
    run_to(sound_now + 72 * 500);
    EXPECT_GT(sounding(take_frames()), 200);
}

TEST_F(SoundProgram, ReadingTheEndFlagsMakesTheFramesBeforeIt) {
    start(board_rom::driver);
    run_to(DRIVER_READY);
    EXPECT_EQ(ask(0x60), 0);
    EXPECT_EQ(ask(0x51), 0x51);  // a 256-byte ADPCM-A sample: 1,536 frames
    const int64_t keyed = sound_frames_produced;
    run_to(sound_now + 72 * 2000);
    EXPECT_EQ(sound_frames_produced, keyed);  // nothing depended on the frames yet
    EXPECT_EQ(ask(0x60), 0x01);               // channel 0 has reached its end
    EXPECT_GE(sound_frames_produced, keyed + 2000);
}

TEST_F(SoundProgram, OneVideoFrameGivesTheFramesItsSoundTimeCovers) {
    start(board_rom::driver);
    cycle_count = CYCLES_PER_FRAME;
    sound_sync();
    ASSERT_GE(sound_now, CYCLES_PER_FRAME / 3);
    ASSERT_LT(sound_now, CYCLES_PER_FRAME / 3 + 24);  // a JR and an NMI's entry at most
    std::vector<sound_frame> frames(4096);
    EXPECT_EQ(sound_read_frames(frames.data(), 4096), 938u);
}

TEST_F(SoundProgram, ARomSwitchCatchesUpCarriesTheLatchesAndRestartsTheDriver) {
    start(board_rom::driver, 1);
    run_to(DRIVER_READY);
    sound_write_command(0x2F);  // bank 15 of the system ROM: 0x3C000 wraps to 0x1C000
    cycle_count = 3 * (sound_now + 2000);
    sound_select_rom(0);
    EXPECT_EQ(reply_latch, pattern_byte(0x1C000, true));
    EXPECT_EQ(command_latch, 0x2F);
    EXPECT_EQ(sound_cpu.z80_pc, 0);
    run_to(sound_now + DRIVER_READY);
    EXPECT_EQ(sound_read_reply(), pattern_byte(0x1C000, true));  // the old command raised nothing
    EXPECT_EQ(ask(0x22), pattern_byte(0x8000, false));
}

}  // namespace
