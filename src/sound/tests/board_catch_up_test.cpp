// The catch-up runs the sound CPU many instructions at a time; what comes
// out must be what stepping one instruction at a time gives: the interrupt
// line set from the timer flags before every step, the timers brought up to
// date after it, and every port seeing the sound time at the start of its
// instruction.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/cpu_state.h"
#include "common/machine_types.h"
#include "sound/tests/board_fixture.h"

namespace {

using SoundCatchUp = SoundBoard;

// The catch-up as single steps, to compare with.
void step_to(int64_t target) {
    while (sound_now < target) {
        sound_cpu.int_request = (chip_shadow.ym_timer_status & 3) != 0;
        const uint64_t before = sound_cpu.t_states;
        z80core_step(&sound_cpu);
        sound_now += int64_t(sound_cpu.t_states - before);
        sound_update_timers();
    }
}

template <typename T>
void put(std::vector<uint8_t> &out, const T &value) {
    const size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

// Everything of the board that a catch-up can change, and the frames made.
std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> out;
    z80core_state cpu = sound_cpu;
    cpu.run_until = 0;  // the one field that only runs use
    put(out, cpu);
    put(out, sound_ram);
    put(out, sound_banks);
    put(out, chip_shadow.ym_address_latch);
    put(out, chip_shadow.ym_registers);
    put(out, chip_shadow.ym_timer_control);
    put(out, chip_shadow.ym_timer_status);
    put(out, chip_shadow.ym_timer_a_deadline);
    put(out, chip_shadow.ym_timer_b_deadline);
    put(out, command_latch);
    put(out, reply_latch);
    put(out, command_pending);
    put(out, nmi_enabled);
    put(out, nmi_asserted);
    put(out, sound_now);
    put(out, sound_frames_produced);
    std::vector<sound_frame> frames(OUTPUT_RING_FRAMES);
    frames.resize(sound_read_frames(frames.data(), frames.size()));
    for (const sound_frame &f : frames) put(out, f);
    return out;
}

enum class action { sync, command, reply };

struct event {
    int64_t at;  // sound time
    action what;
    uint8_t value;
};

// The test driver under commands that start timer A (interrupts every 4,608
// cycles, whose handler writes register 0x27), write chip tables, read the
// end flags and switch banks, with catch-ups that end anywhere.
constexpr event SCRIPT[] = {
    {1000, action::sync, 0},      {1200, action::command, 0x40}, {1201, action::reply, 0},
    {3100, action::command, 0x51}, {3101, action::sync, 0},      {4000, action::command, 0x50},
    {9000, action::sync, 0},      {9217, action::command, 0x10}, {9218, action::reply, 0},
    {9300, action::reply, 0},     {14000, action::command, 0x23}, {16001, action::command, 0x35},
    {20000, action::reply, 0},    {30011, action::command, 0x60}, {30500, action::sync, 0},
    {40000, action::command, 0x77}, {40003, action::sync, 0},     {120000, action::command, 0x10},
    {150001, action::sync, 0},    {150002, action::reply, 0},     {200000, action::sync, 0},
};

// The benchmark's busy driver (timer-B interrupts, FM and ADPCM playing, a
// chip write every few hundred cycles) over 18 video frames with a command
// and a reply read in each, as the frame loop and the 68000 would.
std::vector<event> busy_script() {
    constexpr int64_t FRAME = CYCLES_PER_FRAME / SOUND_CLOCK_DIVIDER;
    std::vector<event> script;
    for (int64_t f = 0; f < 18; f++) {
        script.push_back({f * FRAME + FRAME / 2, action::reply, 0});
        script.push_back({f * FRAME + FRAME / 2 + 1, action::command, uint8_t(f)});
        script.push_back({(f + 1) * FRAME, action::sync, 0});
    }
    return script;
}

std::vector<uint8_t> busy_program() {
    std::ifstream file(BOARD_BENCH_BIN, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(bytes.empty()) << "cannot read " << BOARD_BENCH_BIN;
    return bytes;
}

std::vector<std::vector<uint8_t>> play(const std::vector<event> &script, bool single_steps) {
    std::vector<std::vector<uint8_t>> states;
    for (const event &e : script) {
        cycle_count = e.at * SOUND_CLOCK_DIVIDER;
        // Caught up already, the board's own calls below run nothing more.
        if (single_steps) step_to(e.at);
        uint8_t reply = 0;
        switch (e.what) {
        case action::sync: sound_sync(); break;
        case action::command: sound_write_command(e.value); break;
        case action::reply: reply = sound_read_reply(); break;
        }
        states.push_back(snapshot());
        states.back().push_back(reply);
    }
    return states;
}

void expect_same(const std::vector<std::vector<uint8_t>> &stepped, const std::vector<std::vector<uint8_t>> &ran,
                 const std::vector<event> &script) {
    ASSERT_EQ(stepped.size(), ran.size());
    for (size_t i = 0; i < ran.size(); i++) EXPECT_TRUE(stepped[i] == ran[i]) << "after event " << i << " at " << script[i].at;
}

TEST_F(SoundCatchUp, RunsGiveWhatSingleStepsGive) {
    const std::vector<event> script(std::begin(SCRIPT), std::end(SCRIPT));
    start(board_rom::driver);
    const std::vector<std::vector<uint8_t>> stepped = play(script, true);
    start(board_rom::driver);
    const std::vector<std::vector<uint8_t>> ran = play(script, false);
    expect_same(stepped, ran, script);

    // The script did reach what it is about. Timer A, started a little after
    // 1,200, has expired every 4,608 cycles since: 25 times by 120,000 (the
    // count the driver answered then) and 43 times by the end.
    EXPECT_EQ(reply_latch, 25);
    EXPECT_EQ(sound_ram[0], 43);
    EXPECT_EQ(sound_banks[3], 3 * 0x4000u);
    EXPECT_EQ(sound_banks[0], 5 * 0x800u);
}

TEST_F(SoundCatchUp, RunsGiveWhatSingleStepsGiveUnderTheBusyDriver) {
    const std::vector<event> script = busy_script();
    const std::vector<uint8_t> program = busy_program();
    ASSERT_FALSE(program.empty());
    std::vector<std::vector<uint8_t>> results[2];
    for (bool single_steps : {true, false}) {
        start(board_rom::nops);
        std::copy(program.begin(), program.end(), game_rom.begin());
        results[single_steps ? 0 : 1] = play(script, single_steps);
    }
    expect_same(results[0], results[1], script);

    // Timer B, started at the end of the driver's set-up (within the first
    // half frame), went off every 294,912 cycles: four times by the end, so
    // its next deadline is the fifth. Every command was answered.
    EXPECT_GT(chip_shadow.ym_timer_b_deadline, 5 * 294912);
    EXPECT_LT(chip_shadow.ym_timer_b_deadline, 5 * 294912 + CYCLES_PER_FRAME / SOUND_CLOCK_DIVIDER / 2);
    EXPECT_EQ(reply_latch, uint8_t(~17));
}

// The samples of the frames made wait, with the chip writes between them,
// until the frames are read; when they are read must not change them: once
// per video frame, or every eighth (more than the board lets wait at once).
TEST_F(SoundCatchUp, FramesAreTheSameHoweverOftenTheyAreRead) {
    const std::vector<uint8_t> program = busy_program();
    ASSERT_FALSE(program.empty());
    constexpr int64_t FRAME = CYCLES_PER_FRAME / SOUND_CLOCK_DIVIDER;
    std::vector<sound_frame> heard[2];
    for (int every : {1, 8}) {
        start(board_rom::nops);
        std::copy(program.begin(), program.end(), game_rom.begin());
        std::vector<sound_frame> &out = heard[every == 1 ? 0 : 1];
        std::vector<sound_frame> pulled(OUTPUT_RING_FRAMES);
        for (int64_t f = 0; f < 40; f++) {
            cycle_count = (f * FRAME + FRAME / 2) * SOUND_CLOCK_DIVIDER;
            sound_write_command(uint8_t(f));
            cycle_count = (f + 1) * FRAME * SOUND_CLOCK_DIVIDER;
            sound_sync();
            if ((f + 1) % every) continue;
            const uint64_t n = sound_read_frames(pulled.data(), pulled.size());
            out.insert(out.end(), pulled.begin(), pulled.begin() + int64_t(n));
        }
    }
    ASSERT_EQ(heard[0].size(), heard[1].size());
    ASSERT_GT(heard[0].size(), 30000u);
    size_t sounding = 0;
    for (size_t i = 0; i < heard[0].size(); i++) {
        ASSERT_EQ(heard[0][i].left, heard[1][i].left) << "frame " << i;
        ASSERT_EQ(heard[0][i].right, heard[1][i].right) << "frame " << i;
        sounding += heard[0][i].left != 0;
    }
    EXPECT_GT(sounding, heard[0].size() / 2);
}

// A timer loaded by a port write starts at the time of its instruction,
// however far the CPU has run before it without a stop.
TEST_F(SoundCatchUp, APortSeesTheTimeAtTheStartOfItsInstruction) {
    start(board_rom::nops);
    const uint8_t program[] = {
        0x00, 0x00,  // NOP; NOP            0, 4
        0x3E, 0x27,  // LD A,27h            8
        0xD3, 0x04,  // OUT (4),A           15
        0x3E, 0x01,  // LD A,1              26
        0xD3, 0x05,  // OUT (5),A           33: timer A loaded
    };
    std::memcpy(game_rom.data(), program, sizeof program);
    run_to(1000);
    EXPECT_EQ(chip_shadow.ym_timer_a_deadline, 33 + 1024 * 72);
    EXPECT_EQ(sound_now, 1000);
}

}  // namespace
