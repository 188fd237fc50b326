/*
 * Drives the clock chip through its three input pins and checks the command, time word and pulse
 * rate that result. clock_bit and strobe make single pin edges, and latch combines them into a
 * four-bit command. The fixture installs a settable clock and a known time zone before it resets
 * the chip, because a reset already loads the time. Pulse levels follow the shared cycle_count,
 * which the tests set directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/cpu_state.h"
#include "video/rtc.h"

namespace {

constexpr uint8_t DATA = 1;
constexpr uint8_t CLK = 2;
constexpr uint8_t STB = 4;

// Saturday 9 March 2024 14:05:07 in Tokyo (UTC+9).
constexpr time_t SATURDAY_IN_TOKYO = 1'709'960'707;
// Twelve digits, 48 bits: two for the year, one hex digit for the month (C is December), one for
// the weekday with Sunday as 0, then two each for day, hour, minute and second.
constexpr uint64_t SATURDAY_WORD = 0x24'3'6'09'14'05'07;
// Friday 31 December 1999 23:59:59 UTC.
constexpr time_t LAST_SECOND_OF_1999 = 946'684'799;
constexpr uint64_t LAST_SECOND_OF_1999_WORD = 0x99'C'5'31'23'59'59;

time_t fixed_time;
time_t fixed_clock() { return fixed_time; }

// POSIX zone strings count the offset westwards, so JST-9 is nine hours ahead of UTC and EST5 five
// behind. tzset makes the C library take up the new value.
void set_time_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// One rising clock with DATA = bit; `held` keeps other pins up meanwhile.
void clock_bit(int bit, uint8_t held = 0) {
    // DATA is set while CLK is low, so the second write is the rising edge. CLK stays up on return
    // until the next write lowers it.
    rtc_write_pins(static_cast<uint8_t>(held | bit));
    rtc_write_pins(static_cast<uint8_t>(held | bit | CLK));
}

void strobe() {
    rtc_write_pins(0);
    rtc_write_pins(STB);
    rtc_write_pins(0);
}

// The first bit clocked in ends up in bit 0 of the command.
void latch(int command) {
    for (int i = 0; i < 4; ++i) clock_bit(command >> i & 1);
    strobe();
}

class Calendar : public testing::Test {
protected:
    void SetUp() override {
        const char* zone = getenv("TZ");
        had_zone_ = zone != nullptr;
        // Copied because a later setenv may change the string that getenv points to. The flag
        // keeps an unset TZ apart from an empty one.
        if (had_zone_) saved_zone_ = zone;
        set_time_zone("JST-9");
        fixed_time = SATURDAY_IN_TOKYO;
        rtc_set_clock_source(fixed_clock);
        cycle_count = 0;
        rtc_reset();
    }
    void TearDown() override {
        rtc_set_clock_source(nullptr);
        if (had_zone_) {
            set_time_zone(saved_zone_.c_str());
        } else {
            unsetenv("TZ");
            tzset();
        }
    }

private:
    bool had_zone_ = false;
    std::string saved_zone_;
};

TEST_F(Calendar, TimeWordIsTheHostsLocalTime) {
    const struct {
        const char* zone;
        time_t time;
        uint64_t expected;
    } cases[] = {
        {"JST-9", SATURDAY_IN_TOKYO, SATURDAY_WORD},
        {"UTC0", SATURDAY_IN_TOKYO, 0x24'3'6'09'05'05'07},
        {"UTC0", LAST_SECOND_OF_1999, LAST_SECOND_OF_1999_WORD},
        {"EST5", LAST_SECOND_OF_1999, 0x99'C'5'31'18'59'59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        set_time_zone(c.zone);
        fixed_time = c.time;
        EXPECT_EQ(rtc_current_time_bcd(), c.expected) << std::hex << rtc_current_time_bcd();
    }
}

TEST_F(Calendar, DefaultSourceIsTheHostClock) {
    rtc_set_clock_source(nullptr);
    set_time_zone("UTC0");
    const auto today = std::chrono::year_month_day(
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    const int year = static_cast<int>(today.year()) % 100;
    EXPECT_EQ(rtc_current_time_bcd() >> 40, static_cast<uint64_t>(year / 10 << 4 | year % 10));
    EXPECT_EQ(rtc_current_time_bcd() >> 36 & 0xF, static_cast<unsigned>(today.month()));
}

TEST_F(Calendar, ResetClearsThePinsAndCommandAndLoadsTheTime) {
    latch(7);
    latch(1);
    // Leaves the three pins up and a 1 in the command register's top bit, so the zeros below must
    // come from the reset. Command 7 has already moved the pulse rate off its reset value.
    clock_bit(1, STB);
    fixed_time = LAST_SECOND_OF_1999;
    set_time_zone("UTC0");

    rtc_reset();
    EXPECT_EQ(rtc_data_pin, 0);
    EXPECT_EQ(rtc_clk_pin, 0);
    EXPECT_EQ(rtc_stb_pin, 0);
    EXPECT_EQ(rtc_command_shift, 0);
    EXPECT_EQ(rtc_command, 0);
    EXPECT_EQ(rtc_pulse_half_period, 93'750);
    EXPECT_EQ(rtc_time_shift, LAST_SECOND_OF_1999_WORD);
}

TEST_F(Calendar, FirstBitShiftedInEndsInBitZero) {
    rtc_time_shift = 0;
    for (int bit : {1, 1, 0, 0}) clock_bit(bit);
    strobe();
    EXPECT_EQ(rtc_command, 3);
    EXPECT_EQ(rtc_time_shift, SATURDAY_WORD);
}

TEST_F(Calendar, CommandsSetThePulseRate) {
    const struct {
        int command;
        int64_t half_period;
    } cases[] = {
        {0, 2'929},         {1, 2'929},          {2, 2'929},           {3, 2'929},
        {4, 93'750},        {5, 23'437},         {6, 2'929},           {7, 1'464},
        {8, 6'000'000},     {9, 60'000'000},     {10, 180'000'000},    {11, 360'000'000},
        {12, 2'929},        {13, 2'929},         {14, 2'929},          {15, 2'929},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Command 6 sets 2'929 first, so the cases that expect 2'929 for commands 0 to 3 and 12 to
        // 15 hold when those commands leave the rate alone.
        latch(6);
        latch(c.command);
        EXPECT_EQ(rtc_command, c.command);
        EXPECT_EQ(rtc_pulse_half_period, c.half_period);
    }
}

TEST_F(Calendar, TimePulse) {
    const struct {
        int command;  // -1: the rate after reset
        int64_t cycle;
        int expected;
    } cases[] = {
        {-1, 0, 0},      {-1, 93'749, 0},  {-1, 93'750, 1},  {-1, 187'500, 0},
        {5, 0, 0},       {5, 23'436, 0},   {5, 23'437, 1},   {5, 46'873, 1},
        {5, 46'874, 0},  {5, 70'311, 1},   {11, 359'999'999, 0}, {11, 360'000'000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command << " at " << c.cycle);
        rtc_reset();
        if (c.command >= 0) latch(c.command);
        // The level is the parity of cycle_count / half period: for command 5, 46'873 / 23'437 is
        // 1 and 46'874 / 23'437 is 2, so the output drops. The count runs from cycle 0, not from
        // the latch, which happens while cycle_count still holds the previous case's value.
        cycle_count = c.cycle;
        EXPECT_EQ(rtc_time_pulse(), c.expected);
    }
}

TEST_F(Calendar, DataOutputIsTheOneHertzSignalOutsideShiftMode) {
    const int64_t cycles[] = {0, 5'999'999, 6'000'000, 11'999'999, 12'000'000, 18'000'000};
    const int expected[] = {0, 0, 1, 1, 0, 1};
    // Bit 0 of the loaded time word is 1, so shift mode would read 1 throughout.
    for (int command : {0, 3, 5, 8, 12}) {
        latch(command);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "command " << command << " at " << cycles[i]);
            cycle_count = cycles[i];
            EXPECT_EQ(rtc_data_out(), expected[i]);
        }
    }
}

TEST_F(Calendar, ShiftModeClocksTheTimeWordOutLowBitFirst) {
    set_time_zone("UTC0");
    fixed_time = LAST_SECOND_OF_1999;
    latch(3);
    latch(1);

    // The word comes out while a new one goes in at the top.
    constexpr uint64_t shifted_in = 0xA5C3'0F1E'7B2D;
    uint64_t out = 0;
    for (int i = 0; i < 48; ++i) {
        // Read before clocking: bit 0 is already on the output, and the clock moves the next bit
        // there.
        out |= static_cast<uint64_t>(rtc_data_out()) << i;
        clock_bit(static_cast<int>(shifted_in >> i & 1));
    }
    EXPECT_EQ(out, LAST_SECOND_OF_1999_WORD) << std::hex << out;
    EXPECT_EQ(rtc_time_shift, shifted_in) << std::hex << rtc_time_shift;
}

TEST_F(Calendar, ShiftModeAlsoShiftsTheCommandRegister) {
    latch(1);
    // Only the last four bits remain: 1, 0, 1, 0 fill bits 0 to 3 and give 0b0101, which is 5.
    for (int bit : {1, 1, 1, 1, 1, 0, 1, 0}) clock_bit(bit);
    strobe();
    EXPECT_EQ(rtc_command, 5);
    EXPECT_EQ(rtc_pulse_half_period, 23'437);
}

TEST_F(Calendar, HeldPinsActOnlyWhenRaised) {
    rtc_write_pins(DATA | CLK);
    // CLK has not fallen in between, so this is no edge; a second shift would give 0b1100.
    rtc_write_pins(DATA | CLK);
    EXPECT_EQ(rtc_command_shift, 0b1000);

    rtc_write_pins(0);
    latch(5);
    // The first write raises STB and latches the 5 still in the register. STB then stays up, so
    // the four clocks bring in 6 without latching it.
    for (int i = 0; i < 4; ++i) clock_bit(6 >> i & 1, STB);
    rtc_write_pins(STB);
    EXPECT_EQ(rtc_command_shift, 6);
    EXPECT_EQ(rtc_command, 5);
    EXPECT_EQ(rtc_pulse_half_period, 23'437);

    strobe();
    EXPECT_EQ(rtc_command, 6);
}

TEST_F(Calendar, OneWriteRaisingClockAndStrobeShiftsBeforeLatching) {
    for (int bit : {1, 1, 0}) clock_bit(bit);  // command register 0b0110
    // Lowers CLK so that the next write raises it again; without that edge the strobe would latch
    // 0b0110.
    rtc_write_pins(0);
    rtc_write_pins(DATA | CLK | STB);
    EXPECT_EQ(rtc_command, 0b1011);
    EXPECT_EQ(rtc_pulse_half_period, 360'000'000);
}

}  // namespace
