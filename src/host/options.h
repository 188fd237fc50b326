// The command line of the program: the run's option values and their parser.
#pragma once

#include <array>
#include <cstdint>

// A PNG screenshot asked for on the command line.
struct screenshot_request {
    int64_t frame = 0;           // frame index, counted from 0
    const char* path = nullptr;  // the PNG file to write
};

constexpr int MAX_SCREENSHOTS = 64;

// Option values of one run. Text values point into the argument vector,
// which lives as long as the process; a null text is "not given".
struct run_options {
    const char* rom_path = "roms";
    const char* bios_path = nullptr;  // after parsing: rom_path unless given
    const char* bios_file = "tq-v5.tq1";
    bool headless = false;
    const char* record_path = nullptr;
    int64_t frames = -1;  // -1 (or any negative count): no limit
    const char* input_path = nullptr;
    bool interp = false;
    bool verify = false;
    const char* dump_misses_path = nullptr;
    int32_t scale = 3;
    bool fullscreen = false;
    const char* wav_path = nullptr;
    bool mute = false;
    std::array<screenshot_request, MAX_SCREENSHOTS> screenshots{};  // in the order given
    int32_t screenshot_count = 0;
};

// Reads an optionally signed decimal integer from the very start of `text`
// (no white space is skipped; anything after the digits is ignored).
// Stores it in `value` and returns the position after its last digit; when
// the text does not begin with a number, stores 0 and returns null.
// Values beyond 64 bits saturate at INT64_MIN or INT64_MAX.
const char* host_read_decimal(const char* text, int64_t& value);

// Writes the usage text to standard error, naming the program `program`.
void host_print_usage(const char* program);

// Fills `options` from the argument vector (argv[0] is the program).
// Returns 0, or -1 after writing the usage text on a usage error.
// `--help` and `-h` write the usage text and end the process with status 0.
int host_parse_options(int argc, const char* const* argv, run_options& options);
