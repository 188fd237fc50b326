// The serial calendar chip: a 4-bit command register clocked in on CLK and
// latched on STB, a 48-bit time shift register, a data output and a
// time-pulse output whose rate the commands select. Its outputs run on
// cycle_count; only the time word comes from the host's local time.
#pragma once

#include <cstdint>
#include <ctime>

// Calendar time word, from bit 0: seconds, minutes, hours, day of the month
// (two BCD digits each), weekday (0 = Sunday) in bits 32-35, month (1-12) in
// bits 36-39, year modulo 100 in BCD in bits 40-47.

extern int32_t rtc_data_pin;            // last level written on DATA
extern int32_t rtc_clk_pin;             // last level written on CLK
extern int32_t rtc_stb_pin;             // last level written on STB
extern uint8_t rtc_command_shift;       // 0-15, the first bit clocked in ends in bit 0
extern uint8_t rtc_command;             // latched by the last rising strobe
extern uint64_t rtc_time_shift;         // bits 48-63 always 0
extern int64_t rtc_pulse_half_period;   // in 68000 cycles

// The byte written at $380051 and its mirrors: bit 0 DATA, bit 1 CLK, bit 2 STB.
void rtc_write_pins(uint8_t value);

// Bit 7 of $320001: the 1 Hz signal, or bit 0 of the time shift register while command 1 is in force.
int rtc_data_out();

// Bit 6 of $320001: a square wave of period 2 × rtc_pulse_half_period, low from cycle 0.
int rtc_time_pulse();

// Once at start-up; machine resets leave the chip as it is.
void rtc_reset();

// The host's local time now, as a calendar time word.
uint64_t rtc_current_time_bcd();

// Where the chip reads the host's calendar time: time() unless a test fixes
// the clock. A null source puts the host clock back.
using rtc_clock_source = time_t (*)();
void rtc_set_clock_source(rtc_clock_source source);
