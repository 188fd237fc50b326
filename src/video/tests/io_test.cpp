/*
 * Drives io_read8 and io_write8 by address and checks the byte returned or the effect caused.
 * Effects on the bus, sound and video show up in fake_calls, while the calendar is the real one,
 * so its effects are read from the rtc_ globals. That state is global and outlives a case, so the
 * fixture and the table loops reset it before use.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/cpu_state.h"
#include "video/io.h"
#include "video/rtc.h"
#include "video/tests/io_fakes.h"

// The input tables name only the controls a case presses; the rest are zero.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// A constant time, so the time word loaded at a calendar reset does not depend on when the tests
// run.
time_t fixed_clock() { return 1'709'960'707; }

constexpr input_state NOTHING{};
// Pressed inputs read as 0 bits, so a port expected to give 0xFF with these inputs shows that none
// of them leaks into it.
constexpr input_state EVERYTHING{0xFF, 0xFF, 1, 1, 1, 1, 1, 1, 1, 1};

class IoPorts : public testing::Test {
protected:
    // The clock source goes in before io_reset, because the calendar reads it while resetting. The
    // log is cleared last to drop whatever the reset itself recorded.
    void SetUp() override {
        rtc_set_clock_source(fixed_clock);
        cycle_count = 0;
        io_reset(1);
        fake_clear();
    }
    void TearDown() override { rtc_set_clock_source(nullptr); }
};

struct read_case {
    const char* what;
    uint32_t address;
    input_state inputs;
    int32_t system_type;
    int64_t cycle;
    uint8_t expected;
};

// Inputs are active low: buttons 0x11 read as 0xEE. In the coin byte, bits 7 and 6 follow
// cycle_count: at 6,000,000 the 1 Hz signal is 1 and the pulse is 6,000,000 / 93,750 = 64, even,
// so 0, giving 0xBF. One half period later the count is 65 and the byte is 0xFF.
TEST_F(IoPorts, ReadMap) {
    const read_case cases[] = {
        {"player 1, up and A", 0x300000, {.p1_buttons = 0x11}, 1, 0, 0xEE},
        {"player 1 mirror", 0x31FFFE, {.p1_buttons = 0x11}, 1, 0, 0xEE},
        {"odd player 1 with address bit 7 clear", 0x300001, {.test_button = 1}, 1, 0, 0xFF},
        {"test released", 0x300081, NOTHING, 1, 0, 0xBF},
        {"test pressed", 0x300081, {.test_button = 1}, 1, 0, 0x3F},
        {"address bit 7 clear again", 0x300101, {.test_button = 1}, 1, 0, 0xFF},
        {"test byte mirror, released", 0x300181, NOTHING, 1, 0, 0xBF},
        {"test byte mirror, pressed", 0x300181, {.test_button = 1}, 1, 0, 0x3F},
        {"player 2, down and D", 0x340000, {.p2_buttons = 0x82}, 1, 0, 0x7D},
        {"odd player 2", 0x35FFFF, EVERYTHING, 1, 0, 0xFF},
        {"start 1 and select 2", 0x380000, {.start1 = 1, .select2 = 1}, 1, 0, 0xF6},
        {"start 2 and select 1", 0x380000, {.start2 = 1, .select1 = 1}, 1, 0, 0xF9},
        {"no start or select", 0x380000, NOTHING, 1, 0, 0xFF},
        {"system type 0", 0x380000, NOTHING, 0, 0, 0x7F},
        {"odd start and select window", 0x380001, EVERYTHING, 1, 0, 0xFF},
        {"coins at cycle 0", 0x320001, NOTHING, 1, 0, 0x3F},
        {"coins at the 1 Hz rise", 0x320001, NOTHING, 1, 6'000'000, 0xBF},
        {"coins with the 64 Hz pulse high", 0x320001, NOTHING, 1, 6'000'000 + 93'750, 0xFF},
        {"coins a second later", 0x320001, NOTHING, 1, 12'000'000, 0x3F},
        {"coin 1", 0x320001, {.coin1 = 1}, 1, 0, 0x3E},
        {"coin 2", 0x320001, {.coin2 = 1}, 1, 0, 0x3D},
        {"service", 0x320001, {.service_button = 1}, 1, 0, 0x3B},
        {"coin byte mirror", 0x33FFFF, EVERYTHING, 1, 0, 0x38},
        {"$360000", 0x360000, EVERYTHING, 1, 0, 0xFF},
        {"$360001", 0x360001, EVERYTHING, 1, 0, 0xFF},
        {"$3A0000", 0x3A0000, EVERYTHING, 1, 0, 0xFF},
        {"$3A0001", 0x3A0001, EVERYTHING, 1, 0, 0xFF},
        {"$3E0000", 0x3E0000, EVERYTHING, 1, 0, 0xFF},
        {"$3E0001", 0x3E0001, EVERYTHING, 1, 0, 0xFF},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset must precede io_set_inputs, since it clears the latched inputs.
        io_reset(c.system_type);
        io_set_inputs(&c.inputs);
        cycle_count = c.cycle;
        EXPECT_EQ(io_read8(c.address), c.expected);
    }
}

TEST_F(IoPorts, WordReadAtTheSoundPortIsReplyThenCoins) {
    fake_sound_reply = 0x5A;
    // The even address supplies the high byte, as in a 68000 word; with nothing pressed at cycle 0
    // the coin byte is 0x3F.
    const uint16_t word = static_cast<uint16_t>(io_read8(0x320000) << 8 | io_read8(0x320001));
    EXPECT_EQ(word, 0x5A3F);
    EXPECT_EQ(fake_calls, (std::vector<fake_call>{{"sound_read_reply", -1}}));
}

TEST_F(IoPorts, OnlyTheReplyReadHasASideEffect) {
    for (uint32_t window = 0x300000; window < 0x400000; window += 0x20000) {
        if (window == 0x3C0000) continue;  // the video chip's window
        // Offset 0x51 is where writes reach the calendar pins in the $380000 window; a read there
        // must not move them.
        for (uint32_t offset : {0x00u, 0x01u, 0x80u, 0x81u, 0x51u}) {
            SCOPED_TRACE(testing::Message() << std::hex << window + offset);
            fake_clear();
            io_read8(window + offset);
            const bool reply = window + offset == 0x320000 || window + offset == 0x320080;
            EXPECT_EQ(fake_calls.size(), reply ? 1u : 0u);
        }
    }
    EXPECT_EQ(rtc_clk_pin, 0);
    EXPECT_EQ(rtc_command_shift, 0);
}

// The expected list is the complete log, so an empty one asserts that no fake was called.
struct write_case {
    const char* what;
    std::vector<std::pair<uint32_t, uint8_t>> writes;
    std::vector<fake_call> expected;
    int32_t calendar_clk;  // CLK pin afterwards: 0x02 written there raises it
};

// In the $3A0000 window the odd address alone carries the setting: with bit 4 clear the operation
// gets 1, with it set 0, as $3A0003 and $3A0013 show. The data written runs the opposite way, 0x00
// where 1 is expected and 0xFF where 0 is, so a port that used the data would fail.
TEST_F(IoPorts, WriteMap) {
    const write_case cases[] = {
        {"word 0x1234 to the sound port", {{0x320000, 0x12}, {0x320001, 0x34}}, {{"sound_write_command", 0x12}}, 0},
        {"sound port mirror", {{0x33FFFE, 0x99}}, {{"sound_write_command", 0x99}}, 0},
        {"even player 1 port", {{0x300000, 0x02}}, {}, 0},
        {"watchdog at $300001", {{0x300001, 0x02}}, {{"watchdog_kick", -1}}, 0},
        {"watchdog at $31FFFF", {{0x31FFFF, 0x00}}, {{"watchdog_kick", -1}}, 0},
        {"game vectors", {{0x3A0013, 0xFF}}, {{"bus_select_vector_page", 0}}, 0},
        {"game vectors, mirror", {{0x3A0033, 0xFF}}, {{"bus_select_vector_page", 0}}, 0},
        {"system vectors", {{0x3A0003, 0x00}}, {{"bus_select_vector_page", 1}}, 0},
        {"word to $3A000A: system fix and sound ROM",
         {{0x3A000A, 0x00}, {0x3A000B, 0x00}},
         {{"video_select_system_fix", 1}, {"sound_select_rom", 1}},
         0},
        {"game fix and sound ROM", {{0x3A001B, 0xFF}}, {{"video_select_system_fix", 0}, {"sound_select_rom", 0}}, 0},
        {"backup RAM locked", {{0x3A000D, 0x00}}, {{"bus_set_backup_ram_lock", 1}}, 0},
        {"backup RAM unlocked", {{0x3A001D, 0xFF}}, {{"bus_set_backup_ram_lock", 0}}, 0},
        {"palette bank 1", {{0x3A000F, 0x00}}, {{"palette_set_bank", 1}}, 0},
        {"palette bank 0, end of window", {{0x3BFFFF, 0xFF}}, {{"palette_set_bank", 0}}, 0},
        {"latches without an effect and even latch addresses",
         {{0x3A0001, 0xFF}, {0x3A0011, 0xFF}, {0x3A0005, 0xFF}, {0x3A0015, 0xFF}, {0x3A0007, 0xFF},
          {0x3A0017, 0xFF}, {0x3A0009, 0xFF}, {0x3A0019, 0xFF}, {0x3A0002, 0xFF}, {0x3A000E, 0xFF}},
         {},
         0},
        {"even calendar address", {{0x380050, 0x02}}, {}, 0},
        {"calendar pins", {{0x380051, 0x02}}, {}, 1},
        {"calendar pins mirror", {{0x3800D1, 0x02}}, {}, 1},
        {"calendar pins, end of window", {{0x39FFD1, 0x02}}, {}, 1},
        {"not the calendar", {{0x380053, 0x02}, {0x380011, 0x02}}, {}, 0},
        {"windows without write ports",
         {{0x340000, 0x02}, {0x340001, 0x02}, {0x360001, 0x02}, {0x380000, 0x02}, {0x3E0000, 0x02},
          {0x3E0001, 0x02}, {0x320001, 0x02}},
         {},
         0},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts CLK back to 0, or a calendar case would leave it high for the next one.
        io_reset(1);
        fake_clear();
        for (auto [address, value] : c.writes) io_write8(address, value);
        EXPECT_EQ(fake_calls, c.expected);
        EXPECT_EQ(rtc_clk_pin, c.calendar_clk);
    }
}

TEST_F(IoPorts, InputsAreCopiedAndHoldUntilTheNextLatch) {
    input_state inputs{.p1_buttons = BUTTON_LEFT};
    io_set_inputs(&inputs);
    // Changes only the caller's struct: a port that kept the pointer would already read 0xF7 here.
    inputs.p1_buttons = BUTTON_RIGHT;
    EXPECT_EQ(io_read8(0x300000), 0xFB);
    io_set_inputs(&inputs);
    EXPECT_EQ(io_read8(0x300000), 0xF7);
}

TEST_F(IoPorts, ResetSetsTheSystemTypeClearsInputsAndResetsTheCalendar) {
    io_set_inputs(&EVERYTHING);
    // Each rising CLK shifts DATA in at bit 3: bits 1, 0, 1, 0 take the register through 8, 4, 10
    // and 5, and 0x04 then raises STB to latch 5. That command sets the half period to 23,437, so
    // the 93,750 checked below can only come from the reset.
    for (uint8_t pins : {0x01, 0x03, 0x00, 0x02, 0x01, 0x03, 0x00, 0x02, 0x04})  // latches command 5
        io_write8(0x380051, pins);
    // Stops the test if the command did not latch, as the checks after the reset would then prove
    // nothing.
    ASSERT_EQ(rtc_command, 5);

    io_reset(0);
    EXPECT_EQ(io_system_type, 0);
    EXPECT_EQ(io_read8(0x300000), 0xFF);
    EXPECT_EQ(io_read8(0x340000), 0xFF);
    EXPECT_EQ(io_read8(0x300081), 0xBF);
    EXPECT_EQ(io_read8(0x380000), 0x7F);
    EXPECT_EQ(rtc_command, 0);
    // STB was left high by the last write above; if it stayed so, the next strobe would have no
    // rising edge.
    EXPECT_EQ(rtc_stb_pin, 0);
    EXPECT_EQ(rtc_pulse_half_period, 93'750);

    io_reset(1);
    EXPECT_EQ(io_read8(0x380000), 0xFF);
}

}  // namespace
