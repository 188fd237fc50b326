// Configures the whole project in scratch build folders with the settings
// that choose where the native routines come from, and checks that a
// setting naming something absent stops the configure with one error and
// is not kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_checks.h"
#include "scratch_dir.h"

namespace {

// A configure from scratch takes about two seconds; several at once on a
// loaded machine take longer.
std::chrono::milliseconds configure_limit() { return child_limit(std::chrono::seconds(10)); }

struct configure_case {
    const char* what;
    std::vector<std::string> settings;  // -D arguments; "@" stands for the scratch folder
    const char* error;                  // the one error line, or nullptr when the configure succeeds
    const char* rom_set;                // on success, the ROM set recompiled: "" for none
};

std::string at_scratch(std::string text, const std::string& scratch) {
    if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, scratch);
    return text;
}

// Starts configuring `folder` (within the scratch folder `scratch`) with the case's settings.
std::unique_ptr<child_process> start_configure(const configure_case& c, const std::filesystem::path& folder,
                                               const std::string& scratch) {
    std::vector<std::string> argv = {CMAKE_COMMAND, "-S", KV_SOURCE_DIR, "-B", folder.string(), "-G", "Ninja"};
    for (const std::string& setting : c.settings) argv.push_back(at_scratch(setting, scratch));
    auto run = std::make_unique<child_process>();
    EXPECT_TRUE(child_start(*run, {argv}, configure_limit()));
    return run;
}

// The configure ended as the case says: with its one error, or with build
// rules that recompile its ROM set.
void check_configure(const configure_case& c, child_process& run, const std::filesystem::path& folder,
                     const std::string& scratch) {
    SCOPED_TRACE(c.what);
    const child_result& r = child_finish(run);
    if (c.error != nullptr) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count_of(r.err, "CMake Error"), 1u) << r.err;
        // One line, path and all.
        EXPECT_NE(r.err.find(at_scratch(c.error, scratch) + "\n"), std::string::npos) << r.err;
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("CMake Error"), std::string::npos) << r.err;
    const std::string rules = read_file(folder / "build.ninja");
    ASSERT_FALSE(rules.empty());
    const std::string recompile = "Recompiling the 68000 code of";
    if (*c.rom_set == '\0') {
        EXPECT_EQ(rules.find(recompile), std::string::npos) << "an empty ROM set builds no routines";
    } else {
        EXPECT_NE(rules.find(recompile + " " + at_scratch(c.rom_set, scratch) + "\n"), std::string::npos);
    }
}

TEST(Configure, ARomSetFolderOrMissesFileNamedButMissingStopsTheConfigure) {
    const scratch_dir dir;
    std::filesystem::create_directories(dir / "roms");
    std::filesystem::create_directories(dir / "bios");
    std::ofstream(dir / "misses.txt") << "000200\n";
    const configure_case cases[] = {
        {"empty values mean none", {"-DKV_ROM_SET=", "-DKV_BIOS_DIR=", "-DKV_MISSES_FILE="}, nullptr, ""},
        {"everything named is there", {"-DKV_ROM_SET=@/roms", "-DKV_BIOS_DIR=@/bios", "-DKV_MISSES_FILE=@/misses.txt"},
         nullptr, "@/roms"},
        {"misspelt ROM set", {"-DKV_ROM_SET=@/rom"}, "KV_ROM_SET: @/rom is not a folder", nullptr},
        {"a file named as the ROM set", {"-DKV_ROM_SET=@/misses.txt"}, "KV_ROM_SET: @/misses.txt is not a folder",
         nullptr},
        {"missing system folder", {"-DKV_ROM_SET=@/roms", "-DKV_BIOS_DIR=@/bois"}, "KV_BIOS_DIR: @/bois is not a folder",
         nullptr},
        // The demo set, the default, is built later and so is not there yet.
        {"missing misses file", {"-DKV_MISSES_FILE=@/misses"}, "KV_MISSES_FILE: @/misses is not a file", nullptr},
        {"a folder named as the misses file", {"-DKV_MISSES_FILE=@/bios"}, "KV_MISSES_FILE: @/bios is not a file",
         nullptr},
    };
    constexpr size_t N = std::size(cases);

    // Each case configures a build folder of its own, all of them at once.
    std::unique_ptr<child_process> runs[N];
    for (size_t i = 0; i < N; ++i) runs[i] = start_configure(cases[i], dir / std::to_string(i), dir.string());
    for (size_t i = 0; i < N; ++i) check_configure(cases[i], *runs[i], dir / std::to_string(i), dir.string());
}

// A typo does not stay behind in the folder, where it would stop every
// later configure: the settings are left as the last configure that passed
// left them, a new folder's at their defaults.
TEST(Configure, AStoppedConfigureLeavesTheSettingsAsTheyWere) {
    const scratch_dir dir;
    std::filesystem::create_directories(dir / "roms");
    const std::vector<configure_case> used = {
        {"a ROM set", {"-DKV_ROM_SET=@/roms"}, nullptr, "@/roms"},
        {"then a misspelt one and a missing misses file", {"-DKV_ROM_SET=@/rom", "-DKV_MISSES_FILE=@/misses"},
         "KV_ROM_SET: @/rom is not a folder", nullptr},
        {"then no settings: the ROM set of before", {}, nullptr, "@/roms"},
    };
    const std::vector<configure_case> fresh = {
        {"a misspelt ROM set in a new folder", {"-DKV_ROM_SET=@/rom"}, "KV_ROM_SET: @/rom is not a folder", nullptr},
        {"then no settings: the demo set", {}, nullptr, "@/fresh/demo-roms"},
    };
    // The two folders' configures run side by side, each folder's in turn.
    for (size_t step = 0; step < used.size(); ++step) {
        std::unique_ptr<child_process> in_used = start_configure(used[step], dir / "used", dir.string());
        std::unique_ptr<child_process> in_fresh;
        if (step < fresh.size()) in_fresh = start_configure(fresh[step], dir / "fresh", dir.string());
        check_configure(used[step], *in_used, dir / "used", dir.string());
        if (in_fresh) check_configure(fresh[step], *in_fresh, dir / "fresh", dir.string());
    }
}

}  // namespace
