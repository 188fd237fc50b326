/*
 * Runs host_parse_options on argument lists and checks the resulting run_options field by field.
 * Most tests go through parsed, which starts from a new run_options, calls parse, expects status 0
 * and hands the options back by value. The test of the screenshot limit also calls parse itself,
 * because it needs the status -1 and the usage text on stderr. Path fields are compared through
 * text, which also accepts null.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Parses `args` as the arguments after the program name.
int parse(std::vector<const char*> args, run_options& options) {
    // The vector is a copy, so the caller's list stays without the program name and can be
    // extended and parsed again.
    args.insert(args.begin(), "quorvell");
    return host_parse_options(static_cast<int>(args.size()), args.data(), options);
}

run_options parsed(const std::vector<const char*>& args) {
    run_options options;
    // An ASSERT cannot stand in a function that returns a value, so after a failure here the
    // caller's checks still run.
    EXPECT_EQ(parse(args, options), 0);
    return options;
}

// Building a std::string from null is undefined, so a null field becomes "(none)" and shows up as
// an ordinary mismatch.
std::string text(const char* value) { return value ? value : "(none)"; }

TEST(HostOptions, NoArgumentsGiveTheDefaults) {
    const run_options o = parsed({});
    EXPECT_EQ(text(o.rom_path), "roms");
    EXPECT_EQ(text(o.bios_path), "roms");
    EXPECT_EQ(text(o.bios_file), "tq-v5.tq1");
    EXPECT_FALSE(o.headless);
    EXPECT_EQ(o.record_path, nullptr);
    EXPECT_EQ(o.frames, -1);
    EXPECT_EQ(o.input_path, nullptr);
    EXPECT_FALSE(o.interp);
    EXPECT_FALSE(o.verify);
    EXPECT_EQ(o.dump_misses_path, nullptr);
    EXPECT_EQ(o.scale, 3);
    EXPECT_FALSE(o.fullscreen);
    EXPECT_EQ(o.wav_path, nullptr);
    EXPECT_FALSE(o.mute);
    EXPECT_EQ(o.screenshot_count, 0);
}

TEST(HostOptions, EveryOptionSetsItsField) {
    const run_options o = parsed({"--rom-path", "g", "--bios-path", "s", "--bios", "other.bin", "--headless",
                                  "--record", "out.mp4", "--frames", "600", "--input", "in.txt", "--interp",
                                  "--verify", "--dump-misses", "misses.txt", "--scale", "2", "--fullscreen",
                                  "--wav", "out.wav", "--mute", "--screenshot", "7:a.png"});
    EXPECT_EQ(text(o.rom_path), "g");
    EXPECT_EQ(text(o.bios_path), "s");
    EXPECT_EQ(text(o.bios_file), "other.bin");
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(text(o.record_path), "out.mp4");
    EXPECT_EQ(o.frames, 600);
    EXPECT_EQ(text(o.input_path), "in.txt");
    EXPECT_TRUE(o.interp);
    EXPECT_TRUE(o.verify);
    EXPECT_EQ(text(o.dump_misses_path), "misses.txt");
    EXPECT_EQ(o.scale, 2);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_EQ(text(o.wav_path), "out.wav");
    EXPECT_TRUE(o.mute);
    // Stops the test here on a wrong count, before the entry is read.
    ASSERT_EQ(o.screenshot_count, 1);
    EXPECT_EQ(o.screenshots[0].frame, 7);
    EXPECT_EQ(text(o.screenshots[0].path), "a.png");
}

// The second case gives --bios-path first: a parser that copied every --rom-path into bios_path as
// it came would end with "g" instead of "s".
TEST(HostOptions, SystemRomPathFollowsTheRomPathUnlessGiven) {
    EXPECT_EQ(text(parsed({"--rom-path", "g"}).bios_path), "g");
    EXPECT_EQ(text(parsed({"--bios-path", "s", "--rom-path", "g"}).bios_path), "s");
}

TEST(HostOptions, LastValueWins) {
    const run_options o = parsed({"--rom-path", "one", "--frames", "5", "--rom-path", "two", "--frames", "9"});
    EXPECT_EQ(text(o.rom_path), "two");
    EXPECT_EQ(o.frames, 9);
}

// The word after an option is consumed unseen, so "--headless" becomes the folder and does not
// switch headless on.
TEST(HostOptions, TheNextArgumentIsTheValueWhateverItLooksLike) {
    const run_options o = parsed({"--rom-path", "--headless", "--wav", "-h"});
    EXPECT_EQ(text(o.rom_path), "--headless");
    EXPECT_FALSE(o.headless);
    EXPECT_EQ(text(o.wav_path), "-h");
}

TEST(HostOptions, FullscreenAndWindowedLastOneWins) {
    EXPECT_FALSE(parsed({"--fullscreen", "--windowed"}).fullscreen);
    EXPECT_TRUE(parsed({"--windowed", "--fullscreen"}).fullscreen);
    EXPECT_FALSE(parsed({"--windowed"}).fullscreen);
}

// One text goes to both options. The two results differ only beyond 32 bits, where scale stops at
// its limit: 2147483648 is kept as frames but gives INT32_MAX as scale.
struct number_case {
    const char* value;
    int64_t frames;
    int32_t scale;
};

// An optional sign and the digits directly after it count, up to the first other character:
// "12abc" gives 12 and "0x10" gives 0. Text without leading digits is 0, not an error, and a
// number out of range becomes the nearest limit.
TEST(HostOptions, FramesAndScaleReadALeadingDecimalNumber) {
    const number_case cases[] = {
        {"0", 0, 0},
        {"-5", -5, -5},
        {"+7", 7, 7},
        {"12abc", 12, 12},
        {"abc", 0, 0},
        {"", 0, 0},
        {"-", 0, 0},
        {"0x10", 0, 0},
        {" 3", 0, 0},  // no white space is skipped
        {"\t-3", 0, 0},
        {"+ 3", 0, 0},
        {"2147483648", 2147483648LL, INT32_MAX},
        {"-2147483649", -2147483649LL, INT32_MIN},
        {"9223372036854775807", INT64_MAX, INT32_MAX},
        {"99999999999999999999999", INT64_MAX, INT32_MAX},
        {"-99999999999999999999999", INT64_MIN, INT32_MIN},
    };
    for (const number_case& c : cases) {
        SCOPED_TRACE(c.value);
        const run_options o = parsed({"--frames", c.value, "--scale", c.value});
        EXPECT_EQ(o.frames, c.frames);
        EXPECT_EQ(o.scale, c.scale);
    }
}

// Equal frames are neither merged nor sorted. "x:c:d.png" has no number before its first colon, so
// its frame is 0 and the rest, "c:d.png", is the path. "-3:" gives an empty path, not null, which
// text would turn into "(none)".
TEST(HostOptions, ScreenshotsKeepTheirOrderAndSplitAtTheFirstColon) {
    const run_options o =
        parsed({"--screenshot", "120:a.png", "--screenshot", "120:b.png", "--screenshot", "x:c:d.png",
                "--screenshot", "-3:", "--screenshot", " 5:e.png"});
    ASSERT_EQ(o.screenshot_count, 5);
    EXPECT_EQ(o.screenshots[0].frame, 120);
    EXPECT_EQ(text(o.screenshots[0].path), "a.png");
    EXPECT_EQ(o.screenshots[1].frame, 120);
    EXPECT_EQ(text(o.screenshots[1].path), "b.png");
    EXPECT_EQ(o.screenshots[2].frame, 0);
    EXPECT_EQ(text(o.screenshots[2].path), "c:d.png");
    EXPECT_EQ(o.screenshots[3].frame, -3);
    EXPECT_EQ(text(o.screenshots[3].path), "");
    EXPECT_EQ(o.screenshots[4].frame, 0);
}

TEST(HostOptions, SixtyFourScreenshotsFitAndASixtyFifthIsRejected) {
    std::vector<std::string> values;
    // All texts are built before any c_str() is taken, since a growing vector moves its strings
    // and would leave earlier pointers dangling.
    for (int i = 0; i < MAX_SCREENSHOTS + 1; ++i) values.push_back(std::to_string(i) + ":s.png");
    std::vector<const char*> args;
    for (int i = 0; i < MAX_SCREENSHOTS; ++i) {
        args.push_back("--screenshot");
        args.push_back(values[i].c_str());
    }
    run_options o = parsed(args);
    ASSERT_EQ(o.screenshot_count, MAX_SCREENSHOTS);
    EXPECT_EQ(o.screenshots[MAX_SCREENSHOTS - 1].frame, MAX_SCREENSHOTS - 1);

    args.push_back("--screenshot");
    args.push_back(values[MAX_SCREENSHOTS].c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse(args, o), -1);
    // Searching backwards from position 0 can match only at the start, so the text after the first
    // usage line is left open.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("usage: quorvell [options]\n", 0), 0u);
}

}  // namespace
