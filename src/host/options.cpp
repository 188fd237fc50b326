#include "host/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* host_read_decimal(const char* text, int64_t& value) {
    // strtoll would also take white space before the number; here the sign
    // or the first digit must come first.
    const char* digits = (*text == '+' || *text == '-') ? text + 1 : text;
    if (*digits < '0' || *digits > '9') {
        value = 0;
        return nullptr;
    }
    // strtoll saturates where the value leaves 64 bits, so no input is
    // undefined behaviour; errno is saved because ERANGE is expected here.
    const int saved_errno = errno;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    errno = saved_errno;
    value = parsed;
    return end;
}

void host_print_usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [options]\n"
                 "  --rom-path DIR        game ROM files (default: roms)\n"
                 "  --bios-path DIR       system ROM files (default: the ROM path)\n"
                 "  --bios FILE           system ROM (default: tq-v5.tq1, QRM Asia/Europe)\n"
                 "  --headless            no window; run as fast as possible\n"
                 "  --record FILE.mp4     pipe frames to ffmpeg\n"
                 "  --frames N            stop after N frames\n"
                 "  --screenshot N:FILE   save frame N as PNG (repeatable)\n"
                 "  --input FILE          scripted input (see docs/running.md)\n"
                 "  --interp              run everything in the interpreter\n"
                 "  --verify              re-run every recompiled block in the interpreter and compare\n"
                 "  --dump-misses FILE    write interpreted entry points for the recompiler\n"
                 "  --scale N             window scale (default 3)\n"
                 "  --fullscreen          start fullscreen (F11 toggles)\n"
                 "  --windowed            start windowed (overrides --fullscreen)\n"
                 "  --wav FILE            write the audio to a WAV file\n"
                 "  --mute                no sound from the window\n",
                 program);
}

namespace {

int64_t decimal_or_zero(const char* text) {
    int64_t value = 0;
    host_read_decimal(text, value);
    return value;
}

int32_t clamp_to_int32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Stores one `--screenshot N:FILE` value; false when it is malformed or
// the list is full.
bool add_screenshot(run_options& options, const char* value) {
    const char* colon = std::strchr(value, ':');
    if (colon == nullptr || options.screenshot_count == MAX_SCREENSHOTS) return false;
    screenshot_request& request = options.screenshots[options.screenshot_count++];
    request.frame = decimal_or_zero(value);
    request.path = colon + 1;
    return true;
}

bool is(const char* argument, const char* name) { return std::strcmp(argument, name) == 0; }

// The text option that `name` sets, or null when it is none of them.
const char** text_field(run_options& options, const char* name) {
    if (is(name, "--rom-path")) return &options.rom_path;
    if (is(name, "--bios-path")) return &options.bios_path;
    if (is(name, "--bios")) return &options.bios_file;
    if (is(name, "--record")) return &options.record_path;
    if (is(name, "--input")) return &options.input_path;
    if (is(name, "--dump-misses")) return &options.dump_misses_path;
    if (is(name, "--wav")) return &options.wav_path;
    return nullptr;
}

// Applies a flag option; false when `name` is no flag.
bool apply_flag(run_options& options, const char* name) {
    if (is(name, "--headless")) options.headless = true;
    else if (is(name, "--interp")) options.interp = true;
    else if (is(name, "--verify")) options.verify = true;
    else if (is(name, "--fullscreen")) options.fullscreen = true;
    else if (is(name, "--windowed")) options.fullscreen = false;
    else if (is(name, "--mute")) options.mute = true;
    else return false;
    return true;
}

// Applies a value option with its value; false when `name` is no value
// option or the value is malformed.
bool apply_value(run_options& options, const char* name, const char* value) {
    if (const char** field = text_field(options, name)) {
        *field = value;
        return true;
    }
    if (is(name, "--frames")) {
        options.frames = decimal_or_zero(value);
        return true;
    }
    if (is(name, "--scale")) {
        options.scale = clamp_to_int32(decimal_or_zero(value));
        return true;
    }
    if (is(name, "--screenshot")) return add_screenshot(options, value);
    return false;
}

}  // namespace

int host_parse_options(int argc, const char* const* argv, run_options& options) {
    options = run_options{};
    // A process started with an empty argument vector still gets a usable name.
    const char* program = (argc > 0 && argv[0] != nullptr) ? argv[0] : "quorvell";

    int i = 1;
    while (i < argc) {
        const char* option = argv[i];
        if (is(option, "--help") || is(option, "-h")) {
            host_print_usage(program);
            std::exit(0);
        }
        if (apply_flag(options, option)) {
            i += 1;
            continue;
        }
        // A value option is only recognised when a value follows it, so one
        // given last falls through to the usage error.
        if (i + 1 < argc && apply_value(options, option, argv[i + 1])) {
            i += 2;
            continue;
        }
        host_print_usage(program);
        return -1;
    }
    if (options.bios_path == nullptr) options.bios_path = options.rom_path;
    return 0;
}
