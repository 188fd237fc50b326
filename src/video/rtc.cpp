#include "video/rtc.h"

#include "common/cpu_state.h"

int32_t rtc_data_pin;
int32_t rtc_clk_pin;
int32_t rtc_stb_pin;
uint8_t rtc_command_shift;
uint8_t rtc_command;
uint64_t rtc_time_shift;
int64_t rtc_pulse_half_period = 93'750;

namespace {

constexpr int64_t CYCLES_PER_SECOND = 12'000'000;
constexpr int64_t HALF_SECOND = CYCLES_PER_SECOND / 2;
constexpr uint8_t COMMAND_SHIFT_OUT = 1;
constexpr uint8_t COMMAND_LOAD_TIME = 3;
constexpr uint64_t TIME_WORD_TOP_BIT = 47;

time_t host_clock() { return time(nullptr); }

rtc_clock_source clock_source = host_clock;

uint64_t bcd(int value) { return static_cast<uint64_t>((value / 10) << 4 | value % 10); }

// Half periods of the time pulse for commands 4-11: (12 MHz / f) / 2 for
// 64, 256, 2,048 and 4,096 Hz, then periods of 1, 10, 30 and 60 seconds.
constexpr int64_t PULSE_HALF_PERIODS[8] = {
    CYCLES_PER_SECOND / 64 / 2,   CYCLES_PER_SECOND / 256 / 2,  CYCLES_PER_SECOND / 2048 / 2,
    CYCLES_PER_SECOND / 4096 / 2, 1 * HALF_SECOND,              10 * HALF_SECOND,
    30 * HALF_SECOND,             60 * HALF_SECOND,
};

void act_on_command(uint8_t command) {
    if (command == COMMAND_LOAD_TIME) {
        rtc_time_shift = rtc_current_time_bcd();
    } else if (command >= 4 && command <= 11) {
        rtc_pulse_half_period = PULSE_HALF_PERIODS[command - 4];
    }
    // 0 and 1 only change what the data output shows; the chip's time can
    // never be set (2), and 12-15 do nothing.
}

}  // namespace

void rtc_set_clock_source(rtc_clock_source source) { clock_source = source ? source : host_clock; }

uint64_t rtc_current_time_bcd() {
    time_t now = clock_source();
    tm local{};
    if (!localtime_r(&now, &local)) return 0;
    int year = (local.tm_year + 1900) % 100;
    if (year < 0) year += 100;
    return bcd(year) << 40 | static_cast<uint64_t>(local.tm_mon + 1) << 36 |
           static_cast<uint64_t>(local.tm_wday) << 32 | bcd(local.tm_mday) << 24 |
           bcd(local.tm_hour) << 16 | bcd(local.tm_min) << 8 | bcd(local.tm_sec);
}

void rtc_write_pins(uint8_t value) {
    const int32_t data = value & 1;
    const int32_t clk = value >> 1 & 1;
    const int32_t stb = value >> 2 & 1;

    rtc_data_pin = data;
    if (clk && !rtc_clk_pin) {
        // The command register shifts on every rising clock, even in shift
        // mode, so a strobe latches the last four data bits.
        rtc_command_shift = static_cast<uint8_t>(rtc_command_shift >> 1 | data << 3);
        if (rtc_command == COMMAND_SHIFT_OUT)
            rtc_time_shift = rtc_time_shift >> 1 | static_cast<uint64_t>(data) << TIME_WORD_TOP_BIT;
    }
    // After the shift: one write raising CLK and STB latches the shifted value.
    if (stb && !rtc_stb_pin) {
        rtc_command = rtc_command_shift & 0xF;
        act_on_command(rtc_command);
    }
    rtc_clk_pin = clk;
    rtc_stb_pin = stb;
}

int rtc_data_out() {
    if (rtc_command == COMMAND_SHIFT_OUT) return static_cast<int>(rtc_time_shift & 1);
    return static_cast<int>(cycle_count / HALF_SECOND & 1);
}

int rtc_time_pulse() { return static_cast<int>(cycle_count / rtc_pulse_half_period & 1); }

void rtc_reset() {
    rtc_time_shift = 0;
    rtc_pulse_half_period = PULSE_HALF_PERIODS[0];
    rtc_data_pin = 0;
    rtc_clk_pin = 0;
    rtc_stb_pin = 0;
    rtc_command_shift = 0;
    rtc_command = 0;
    rtc_time_shift = rtc_current_time_bcd();
}
