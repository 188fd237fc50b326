// The frame loop on the whole machine (bus, executor, interpreter, video,
// I/O, sound board), with recording stand-ins for the outputs. The CPU runs
// a small system-ROM program that waits in STOP, so every stretch ends
// exactly at its target and the cycle counts below are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "common/cpu_state.h"
#include "cpu/exec.h"
#include "host/machine.h"
#include "host/script.h"
#include "host/tests/frame_fake_outputs.h"
#include "video/io.h"
#include "video/rtc.h"
#include "video/video.h"

namespace {

constexpr uint32_t VBLANKS = 0x0;  // work-RAM offsets of the program's traces
constexpr uint32_t TIMERS = 0x4;
constexpr uint32_t LINES = 0x8;
constexpr uint32_t PROGRAM_RESET = 0xC00400;
constexpr int64_t LAST_LINE_START = (LINES_PER_FRAME - 1) * CYCLES_PER_LINE;

const game_descriptor TEST_GAME = {
    "frametest", "Frame test", 0x100000, {}, 0x1000, {}, "fix", "sound", {},
};

rom_image zeros(uint64_t size) {
    rom_image image;
    image.data = std::make_unique<uint8_t[]>(size);
    image.size = size;
    return image;
}

uint32_t work_long(uint32_t offset) {
    return static_cast<uint32_t>(work_ram[offset] << 24 | work_ram[offset + 1] << 16 | work_ram[offset + 2] << 8 |
                                 work_ram[offset + 3]);
}

uint16_t work_word(uint32_t offset) { return static_cast<uint16_t>(work_ram[offset] << 8 | work_ram[offset + 1]); }

// The ROM images live as long as the machine that maps them.
loaded_roms roms;

// A fresh machine, as a run's set-up builds it, with the outputs' records emptied.
void new_run(const run_options& options) {
    fake = fake_outputs{};
    std::ifstream file(FRAME_PROGRAM, std::ios::binary);
    const std::vector<char> program{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(program.empty()) << FRAME_PROGRAM;

    roms = loaded_roms{};
    roms.program_rom = zeros(TEST_GAME.program_rom_size);
    roms.system_rom = zeros(0x20000);
    std::memcpy(roms.system_rom.data.get(), program.data(), program.size());  // already in 68000 byte order
    roms.system_fix_rom = zeros(0x20000);
    roms.system_sound_rom = zeros(0x20000);
    roms.zoom_rom = zeros(0x10000);
    roms.sprite_image = zeros(TEST_GAME.sprite_rom_size);
    roms.fix_rom = zeros(0x1000);
    roms.sound_rom = zeros(0x1000);
    roms.sample_roms[0] = zeros(0x100);
    roms.sample_rom_count = 1;
    std::memset(work_ram, 0, sizeof work_ram);
    ASSERT_EQ(machine_setup(options, TEST_GAME, roms, nullptr, 0), 0);
    EXPECT_FALSE(roms.sprite_image) << "the sprite image is released once its tiles are converted";
}

void run(const run_options& options, const script_events& script = {}) {
    machine_frame_loop(options, script);
    machine_end_run(options);
}

run_options frames(int64_t count) {
    run_options options;
    options.headless = true;
    options.frames = count;
    return options;
}

TEST(FrameLoop, HandsOverOnePictureMoreThanItRunsFrames) {
    for (const int64_t count : {0, 1, 3}) {
        SCOPED_TRACE(count);
        const run_options options = frames(count);
        new_run(options);
        std::memset(framebuffer, 0, sizeof framebuffer);
        const uint64_t untouched = picture_checksum(framebuffer);
        run(options);

        ASSERT_EQ(fake.pictures.size(), static_cast<size_t>(count + 1));
        EXPECT_EQ(fake.pictures.front().present, count == 0) << "frame 0 is handed over without a picture";
        EXPECT_TRUE(fake.pictures.back().present);
        if (count == 0) { EXPECT_EQ(fake.pictures.back().checksum, untouched); }
        EXPECT_EQ(fake.audio_counts.size(), static_cast<size_t>(count));
        EXPECT_EQ(fake.closes, 1);
        EXPECT_EQ(cycle_count, count * CYCLES_PER_FRAME);
        EXPECT_EQ(frame_start, count * CYCLES_PER_FRAME);

        // One sound frame per 72 sound-CPU cycles, pulled after every frame.
        uint64_t sound_frames = 0;
        for (const uint64_t n : fake.audio_counts) sound_frames += n;
        EXPECT_EQ(sound_frames, static_cast<uint64_t>(count * CYCLES_PER_FRAME / 3 / 72));
    }
}

TEST(FrameLoop, AQuitAtFrameKHandsFrameKMinus1OverTwice) {
    const run_options options = frames(-1);
    new_run(options);
    fake.quit_at_call = 5;
    run(options);

    EXPECT_EQ(fake.audio_counts.size(), 5u) << "frames 0 to 4 ran";
    EXPECT_EQ(cycle_count, 5 * CYCLES_PER_FRAME);
    ASSERT_EQ(fake.pictures.size(), 7u);
    EXPECT_EQ(fake.pictures[6].checksum, fake.pictures[5].checksum);
    // The backdrop alternates, so frame 3's picture differs from frame 4's.
    EXPECT_NE(fake.pictures[5].checksum, fake.pictures[4].checksum);
}

struct watchdog_case {
    const char* what;
    int64_t deadline;      // cycles after the frame start
    int64_t restart;       // where the machine is reset, after the frame start
    int rows_drawn;
    uint32_t vblanks_taken;
};

// Filled at the hand-overs of the expired frame and the one after it.
struct watchdog_trace {
    int64_t deadline_offset = 0;
    uint32_t vblanks_before = 0;
    uint32_t vblanks_after = 0;
    int rows_drawn = -1;
    uint8_t pending_after = 0;
    uint32_t pc_after = 0;
};
watchdog_trace trace;

constexpr uint32_t SENTINEL = 0x12345678;

void arm_watchdog_in_frame_2(int64_t call) {
    if (call == 2) {
        watchdog_deadline = frame_start + trace.deadline_offset;
        for (uint32_t& pixel : framebuffer) pixel = SENTINEL;
        trace.vblanks_before = work_long(VBLANKS);
    } else if (call == 3) {
        trace.vblanks_after = work_long(VBLANKS);
        trace.pending_after = pending_irqs;
        trace.pc_after = cpu_pc;
        int rows = 0;
        while (rows < SCREEN_HEIGHT && framebuffer[rows * SCREEN_WIDTH] != SENTINEL) ++rows;
        for (int row = rows; row < SCREEN_HEIGHT; ++row) {
            EXPECT_EQ(framebuffer[row * SCREEN_WIDTH], SENTINEL) << "row " << row << " drawn after the reset";
        }
        trace.rows_drawn = rows;
    }
}

TEST(FrameLoop, AWatchdogExpiryResetsTheMachineAndDropsTheRestOfTheFrame) {
    const watchdog_case cases[] = {
        {"in line 100", 100 * CYCLES_PER_LINE + 5, 101 * CYCLES_PER_LINE, 85, 0},
        {"after the vertical blank, before the next test", 240 * CYCLES_PER_LINE + VBLANK_OFFSET + 10,
         241 * CYCLES_PER_LINE, SCREEN_HEIGHT, 1},
        {"in the last line", LAST_LINE_START + 10, CYCLES_PER_FRAME, SCREEN_HEIGHT, 1},
    };
    for (const watchdog_case& c : cases) {
        SCOPED_TRACE(c.what);
        const run_options options = frames(4);
        new_run(options);
        trace = watchdog_trace{};
        trace.deadline_offset = c.deadline;
        fake.on_hand_over = arm_watchdog_in_frame_2;
        run(options);

        ASSERT_EQ(fake.pictures.size(), 5u);
        const int64_t expired_frame_start = fake.pictures[2].start;
        EXPECT_EQ(fake.pictures[3].start, expired_frame_start + c.restart);
        EXPECT_EQ(fake.pictures[3].cycle, expired_frame_start + c.restart) << "nothing ran after the reset";
        EXPECT_EQ(trace.pending_after, 4) << "level 3 alone";
        EXPECT_EQ(trace.pc_after, PROGRAM_RESET);
        EXPECT_EQ(trace.rows_drawn, c.rows_drawn);
        EXPECT_EQ(trace.vblanks_after - trace.vblanks_before, c.vblanks_taken);
        // The expired frame still pulls its sound, and the next one starts at the reset.
        EXPECT_EQ(fake.audio_counts.size(), 4u);
        EXPECT_EQ(fake.pictures[4].start, fake.pictures[3].start + CYCLES_PER_FRAME);
    }
}

// The calendar's pins at $380051: bit 0 DATA, bit 1 CLK, bit 2 STB. The
// first bit clocked in ends up in bit 0 of the command.
void latch_calendar_command(int command) {
    constexpr uint8_t CLK = 2, STB = 4;
    for (int i = 0; i < 4; ++i) {
        const auto data = static_cast<uint8_t>(command >> i & 1);
        io_write8(0x380051, data);
        io_write8(0x380051, data | CLK);
    }
    io_write8(0x380051, 0);
    io_write8(0x380051, STB);
    io_write8(0x380051, 0);
}

// Saturday 9 March 2024 05:05:07 UTC: the seconds end in 7 in any time zone.
time_t calendar_time() { return 1'709'960'707; }

constexpr int64_t CALENDAR_HALF_PERIOD = 2'929;  // command 6: 2,048 Hz

struct calendar_read {
    int64_t cycle = 0;
    uint8_t port = 0;  // the byte at $320001: bit 7 data output, bit 6 time pulse
};
calendar_read calendar_reads[2];

void latch_calendar_then_expire_in_frame_1(int64_t call) {
    if (call == 1) {
        latch_calendar_command(6);  // the pulse at 2,048 Hz
        latch_calendar_command(3);  // the time word loaded
        latch_calendar_command(1);  // shift mode: the data output shows its bit 0
        watchdog_deadline = frame_start + 100 * CYCLES_PER_LINE + 5;
    } else if (call == 2 || call == 3) {
        calendar_reads[call - 2] = {cycle_count, io_read8(0x320001)};
    }
}

TEST(FrameLoop, AWatchdogResetLeavesTheCalendarAsItIs) {
    const run_options options = frames(3);
    rtc_set_clock_source(calendar_time);
    new_run(options);
    fake.on_hand_over = latch_calendar_then_expire_in_frame_1;
    run(options);
    rtc_set_clock_source(nullptr);

    ASSERT_EQ(fake.pictures.size(), 4u);
    ASSERT_EQ(fake.pictures[2].start, fake.pictures[1].start + 101 * CYCLES_PER_LINE) << "the watchdog reset the machine";
    EXPECT_EQ(int(rtc_command), 1);
    EXPECT_EQ(rtc_pulse_half_period, CALENDAR_HALF_PERIOD);
    for (const calendar_read& read : calendar_reads) {
        SCOPED_TRACE(read.cycle);
        // A calendar reset with the machine would show the 1 Hz signal, 0 in
        // the first second, and the pulse at 64 Hz, which here reads otherwise.
        ASSERT_LT(read.cycle, 6'000'000);
        ASSERT_NE(read.cycle / CALENDAR_HALF_PERIOD & 1, read.cycle / 93'750 & 1);
        EXPECT_EQ(read.port >> 7 & 1, 1) << "bit 0 of the seconds, 7";
        EXPECT_EQ(read.port >> 6 & 1, read.cycle / CALENDAR_HALF_PERIOD & 1);
    }
}

// The chip numbers raster lines 0-255 as 0x100-0x1FF and the last eight as 0xF8-0xFF.
uint16_t chip_line(int64_t line) { return static_cast<uint16_t>(line + 0x100 <= 0x1FF ? line + 0x100 : line - 8); }

int64_t timer_period;

void start_repeating_timer_in_frame_1(int64_t call) {
    if (call != 1) return;
    video_reg_write(0x3C0006, TIMER_RAISES_IRQ | TIMER_REPEATS | TIMER_START_ON_LOAD);
    video_reg_write(0x3C0008, 0);
    video_reg_write(0x3C000A, static_cast<uint16_t>(timer_period / 2 - 1));
}

TEST(FrameLoop, RasterTimerEventsAreTakenInTheLineTheyFallIn) {
    // 768: every event falls on a stretch's target; 1,152: every other one
    // falls in the middle of a stretch, which must be split there.
    for (const int64_t period : {768, 1152}) {
        SCOPED_TRACE(period);
        timer_period = period;
        const run_options options = frames(3);
        new_run(options);
        fake.on_hand_over = start_repeating_timer_in_frame_1;
        run(options);

        // Started at frame 1's start; the interrupts of frames 1 and 2 are
        // taken, the one due at the very end of frame 2 is not.
        const int64_t events = (2 * CYCLES_PER_FRAME - 1) / period;
        ASSERT_EQ(work_long(TIMERS), static_cast<uint32_t>(events));
        for (int64_t k = 1; k <= events; ++k) {
            const int64_t in_frame = k * period % CYCLES_PER_FRAME;
            // In the last line the frame start has already moved on: line 0.
            const int64_t line = in_frame >= LAST_LINE_START ? 0 : in_frame / CYCLES_PER_LINE;
            const uint16_t word = work_word(LINES + 2 * static_cast<uint32_t>(k - 1));
            ASSERT_EQ(word >> 7, chip_line(line)) << "event " << k << " at frame cycle " << in_frame;
        }
    }
}

void start_timer_at_each_vblank_from_frame_1(int64_t call) {
    if (call != 1) return;
    video_reg_write(0x3C0006, TIMER_RAISES_IRQ | TIMER_START_ON_VBLANK);
    video_reg_write(0x3C0008, 0);
    video_reg_write(0x3C000A, static_cast<uint16_t>(timer_period / 2 - 1));
}

TEST(FrameLoop, TheVerticalBlankIsRaisedLateInLine240) {
    // A timer started by the vertical blank, 574 cycles into line 240, and
    // running 294 cycles ends 100 cycles into line 241.
    timer_period = 294;
    const run_options options = frames(3);
    new_run(options);
    fake.on_hand_over = start_timer_at_each_vblank_from_frame_1;
    run(options);

    ASSERT_EQ(work_long(TIMERS), 2u);
    EXPECT_EQ(work_word(LINES) >> 7, chip_line(241));
    EXPECT_EQ(work_word(LINES + 2) >> 7, chip_line(241));
}

int64_t vblank_timer_deadline;

void start_long_timer_at_the_vblank_of_frame_1(int64_t call) {
    if (call == 1) {
        video_reg_write(0x3C0006, TIMER_START_ON_VBLANK);
        video_reg_write(0x3C0008, 0);
        video_reg_write(0x3C000A, static_cast<uint16_t>(timer_period / 2 - 1));
    } else if (call == 2) {
        vblank_timer_deadline = raster_timer_deadline;
    }
}

TEST(FrameLoop, TheVerticalBlankIsRaisedAtCycle574OfLine240) {
    // The timer starts at the vertical blank itself and runs past the
    // frame's end, so its deadline shows the cycle of the blank exactly.
    timer_period = 40000;
    const run_options options = frames(3);
    new_run(options);
    vblank_timer_deadline = 0;
    fake.on_hand_over = start_long_timer_at_the_vblank_of_frame_1;
    run(options);

    ASSERT_EQ(fake.pictures.size(), 4u);
    EXPECT_EQ(vblank_timer_deadline - fake.pictures[1].start, 240 * CYCLES_PER_LINE + 574 + timer_period);
}

TEST(FrameLoop, SetUpOpensTheOutputsAsTheOptionsAsk) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        run_options options = frames(1);
        options.headless = !on;
        options.scale = on ? 5 : 1;
        options.fullscreen = on;
        options.mute = on;
        options.record_path = on ? "run.mp4" : nullptr;
        new_run(options);
        EXPECT_EQ(fake.opened.title, "Frame test");
        EXPECT_EQ(fake.opened.scale, options.scale);
        EXPECT_EQ(fake.opened.headless, !on);
        EXPECT_EQ(fake.opened.record_path, on ? "run.mp4" : "");
        EXPECT_EQ(fake.opened.fullscreen, on);
        EXPECT_EQ(fake.opened.muted, on);
    }
}

TEST(FrameLoop, SetUpGivesTheIoPortsSystemType1) {
    new_run(frames(1));
    EXPECT_EQ(io_read8(0x380000), 0xFF) << "bit 7 of the start byte is the system type";
}

TEST(FrameLoop, AnEmptyEntryTableRunsEverythingInTheInterpreter) {
    const run_options options = frames(2);
    ASSERT_FALSE(options.interp);
    testing::internal::CaptureStderr();
    new_run(options);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("[morvath] frametest: 0 recompiled entry points, interpreter only\n"), std::string::npos)
        << messages;
    run(options);
    // Native dispatch would have recorded the program's addresses as misses.
    EXPECT_EQ(miss_count, 0u);
    EXPECT_GT(work_long(VBLANKS), 0u) << "the program ran";
}

TEST(FrameLoop, ScriptedEventsAreOredIntoTheLiveInput) {
    const run_options options = frames(3);
    new_run(options);
    input_state p1_up_start = {};
    p1_up_start.p1_buttons = BUTTON_UP;
    p1_up_start.start1 = 1;
    input_state p1_a = {};
    p1_a.p1_buttons = BUTTON_A;
    fake.live_input = {p1_up_start, p1_a};  // frame 2: nothing held

    script_events script(4);
    script[0] = {0, 1, {}};
    script[0].buttons.p1_buttons = BUTTON_A;
    script[0].buttons.coin1 = 1;
    script[1] = {1, 1, {}};
    script[1].buttons.start2 = 1;
    script[2] = {5, 3, {}};  // a range that never applies
    script[2].buttons.test_button = 1;
    script[3] = {2, 7, {}};
    script[3].buttons.p2_buttons = BUTTON_D;
    run(options, script);

    input_state frame0 = {};
    frame0.p1_buttons = BUTTON_UP | BUTTON_A;
    frame0.start1 = 1;
    frame0.coin1 = 1;
    input_state frame1 = {};
    frame1.p1_buttons = BUTTON_A;  // held and scripted at once
    frame1.coin1 = 1;
    frame1.start2 = 1;
    input_state frame2 = {};
    frame2.p2_buttons = BUTTON_D;
    const input_state expected[] = {frame0, frame1, frame2};
    ASSERT_EQ(fake.pictures.size(), 4u);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Each hand-over sees the inputs the previous frame latched.
        EXPECT_EQ(std::memcmp(&fake.pictures[frame + 1].latched, &expected[frame], sizeof(input_state)), 0);
    }
}

// The ports that read switches, and which of their bits do: each bit reads
// 0 while its control is pressed (the coin byte's top bits are the
// calendar's, the start byte's top bit the system type).
struct switch_port {
    uint32_t address;
    uint8_t switches;
};
constexpr switch_port SWITCH_PORTS[] = {
    {0x300000, 0xFF}, {0x340000, 0xFF}, {0x380000, 0x0F}, {0x320001, 0x07}, {0x300081, 0x80},
};
constexpr size_t PORT_COUNT = std::size(SWITCH_PORTS);

uint8_t port_reads[PORT_COUNT];

void read_ports_after_frame_0(int64_t call) {
    if (call != 1) return;
    for (size_t i = 0; i < PORT_COUNT; ++i) port_reads[i] = io_read8(SWITCH_PORTS[i].address);
}

TEST(FrameLoop, EachScriptedControlReachesThePortBitItDrives) {
    struct scripted_control {
        const char* name;
        uint32_t port;
        uint8_t bit;
    };
    const scripted_control controls[] = {
        {"up", 0x300000, 0x01},    {"down", 0x300000, 0x02},   {"left", 0x300000, 0x04},
        {"right", 0x300000, 0x08}, {"a", 0x300000, 0x10},      {"b", 0x300000, 0x20},
        {"c", 0x300000, 0x40},     {"d", 0x300000, 0x80},      {"p2up", 0x340000, 0x01},
        {"p2down", 0x340000, 0x02}, {"p2left", 0x340000, 0x04}, {"p2right", 0x340000, 0x08},
        {"p2a", 0x340000, 0x10},   {"p2b", 0x340000, 0x20},    {"p2c", 0x340000, 0x40},
        {"p2d", 0x340000, 0x80},   {"start", 0x380000, 0x01},  {"start2", 0x380000, 0x04},
        {"select", 0x380000, 0x02}, {"coin", 0x320001, 0x01},  {"coin2", 0x320001, 0x02},
        {"service", 0x320001, 0x04}, {"test", 0x300081, 0x80},
    };
    // Every name a script may use is here.
    for (const script_button& button : button_table) {
        EXPECT_TRUE(std::any_of(std::begin(controls), std::end(controls),
                                [&](const scripted_control& c) { return std::strcmp(c.name, button.name) == 0; }))
            << button.name;
    }

    for (const scripted_control& c : controls) {
        SCOPED_TRACE(c.name);
        std::string text = std::string("0 ") + c.name + "\n";
        std::FILE* file = fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(file, nullptr);
        script_events script;
        script_failure failure;
        const int read = host_read_script(file, script, failure);
        std::fclose(file);
        ASSERT_EQ(read, 0);

        const run_options options = frames(1);
        new_run(options);
        fake.on_hand_over = read_ports_after_frame_0;
        std::memset(port_reads, 0, sizeof port_reads);
        run(options, script);

        for (size_t i = 0; i < PORT_COUNT; ++i) {
            const switch_port& port = SWITCH_PORTS[i];
            const uint8_t pressed = port.address == c.port ? c.bit : 0;
            EXPECT_EQ(port_reads[i] & port.switches, port.switches & ~pressed) << std::hex << port.address;
        }
    }
}

TEST(FrameLoop, ScreenshotsAreTakenInOrderAndAFailureDoesNotStopTheRun) {
    run_options options = frames(3);
    const screenshot_request requests[] = {
        {1, "a.png"}, {0, "/unwritable/c.png"}, {1, "b.png"}, {2, "d.png"}, {3, "beyond.png"},
    };
    for (const screenshot_request& r : requests) options.screenshots[options.screenshot_count++] = r;
    new_run(options);
    testing::internal::CaptureStderr();
    run(options);
    const std::string messages = testing::internal::GetCapturedStderr();

    EXPECT_EQ(messages.rfind("error: cannot write /unwritable/c.png\n"
                             "[morvath] frame 1 -> a.png\n"
                             "[morvath] frame 1 -> b.png\n"
                             "[morvath] frame 2 -> d.png\n",
                             0),
              0u)
        << messages;
    ASSERT_EQ(fake.pngs.size(), 4u);
    EXPECT_EQ(fake.pngs[0].path, "/unwritable/c.png");
    EXPECT_EQ(fake.pngs[1].path, "a.png");
    EXPECT_EQ(fake.pngs[2].path, "b.png");
    EXPECT_EQ(fake.pngs[3].path, "d.png");
    // A screenshot is the frame's own picture, the one handed over next.
    ASSERT_EQ(fake.pictures.size(), 4u);
    EXPECT_EQ(fake.pngs[1].checksum, fake.pictures[2].checksum);
    EXPECT_EQ(fake.pngs[2].checksum, fake.pictures[2].checksum);
    EXPECT_EQ(fake.pngs[3].checksum, fake.pictures[3].checksum);
    EXPECT_NE(fake.pngs[3].checksum, fake.pngs[1].checksum);
}

}  // namespace
