// Configures the whole project in scratch build folders with the settings
// that choose where the native routines come from, and checks that a
// setting naming something absent stops the configure with one error.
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

// A configure from scratch takes about two seconds; the cases run at once.
constexpr std::chrono::seconds CONFIGURE_LIMIT(15);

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
    for (size_t i = 0; i < N; ++i) {
        std::vector<std::string> argv = {CMAKE_COMMAND, "-S", KV_SOURCE_DIR, "-B", (dir / std::to_string(i)).string(),
                                         "-G", "Ninja"};
        for (const std::string& setting : cases[i].settings) argv.push_back(at_scratch(setting, dir.string()));
        runs[i] = std::make_unique<child_process>();
        ASSERT_TRUE(child_start(*runs[i], {argv}, CONFIGURE_LIMIT));
    }
    for (size_t i = 0; i < N; ++i) {
        const configure_case& c = cases[i];
        SCOPED_TRACE(c.what);
        const child_result& r = child_finish(*runs[i]);
        if (c.error != nullptr) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(count_of(r.err, "CMake Error"), 1u) << r.err;
            // One line, path and all.
            EXPECT_NE(r.err.find(at_scratch(c.error, dir.string()) + "\n"), std::string::npos) << r.err;
        } else {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("CMake Error"), std::string::npos) << r.err;
            const std::string rules = read_file(dir / std::to_string(i) / "build.ninja");
            ASSERT_FALSE(rules.empty());
            const std::string recompile = "Recompiling the 68000 code of";
            if (*c.rom_set == '\0') {
                EXPECT_EQ(rules.find(recompile), std::string::npos) << "an empty ROM set builds no routines";
            } else {
                EXPECT_NE(rules.find(recompile + " " + at_scratch(c.rom_set, dir.string()) + "\n"), std::string::npos);
            }
        }
    }
}

}  // namespace
