// What the programs read, as a user hands it to them: the demo ROM set by a
// path longer than any fixed buffer, or longer than the system takes; and
// one misses file fed both to the program, which merges into it, and to the
// recompiler, which makes routines for its entries.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_checks.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

child_result run_program(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QUORVELL_BINARY, "--headless"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child({argv}, child_limit(std::chrono::seconds(3)));
}

// ---- ROM folders by long paths ------------------------------------------------

// A path of at least `length` characters to the demo ROM set: folders of
// 200-character names, the last one a link to the set.
fs::path long_path_to_the_demo_set(const fs::path& base, size_t length) {
    fs::path folder = base;
    while (folder.string().size() + 202 < length) folder /= std::string(200, 'r');
    fs::create_directories(folder);
    const fs::path roms = folder / std::string(length - folder.string().size() - 1, 's');
    fs::create_directory_symlink(DEMO_ROMS_DIR, roms);
    return roms;
}

TEST(RomFolders, AFolderOf1100CharactersIsReadWhole) {
    const scratch_dir dir;
    const fs::path roms = long_path_to_the_demo_set(dir, 1100);
    ASSERT_EQ(roms.string().size(), 1100u);
    const child_result r = run_program({"--rom-path", roms.string(), "--frames", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("error: "), std::string::npos) << r.err;
}

TEST(RomFolders, AFolderBeyondTheLongestPathIsNamedWholeInEachMessage) {
    const scratch_dir dir;
    // It leads to the set, through "." names; only its length keeps the
    // system from taking it.
    std::string roms = long_path_to_the_demo_set(dir, 1100).string();
    while (roms.size() <= PATH_MAX) roms += "/.";
    const child_result r = run_program({"--rom-path", roms, "--frames", "5"});
    EXPECT_EQ(r.status, 1);
    // The program image stops at its first file, the sprite image at its
    // first pair; every other file of the eight is tried.
    std::string expected;
    for (const char* name : {"819-qa1.q1", "tq-v5.tq1", "tfnt.tfnt", "tz1.tz1", "901-qz.qz", "819-g1.g1", "819-g2.g2",
                             "819-t1.t1", "819-z1.z1"})
        expected += "error: cannot open " + roms + "/" + name + "\n";
    expected += "error: missing ROM files; see docs/running.md for the expected set\n";
    EXPECT_EQ(r.err, expected);
}

// ---- One misses file, two readers ---------------------------------------------

// The entry addresses of the routines that the recompiler makes of the demo
// set with `misses` as its misses file, as its output records them.
std::set<uint32_t> recompiled_entries(const fs::path& dir, const std::string& misses) {
    const fs::path out = dir / "routines";
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path file = dir / "recompiler-misses.txt";
    write_file(file, misses);
    const child_result r = run_child({{RECOMPILER_BINARY, "--rom-dir", DEMO_ROMS_DIR, "--misses", file.string(),
                                       "--out", out.string(), "--files", "1"}},
                                     child_limit(std::chrono::seconds(2)));
    EXPECT_EQ(r.status, 0) << r.err;
    // Each record reads "{0xADDRESSu, &routine}".
    const std::string text = read_file(out / "routines_00.cpp");
    std::set<uint32_t> entries;
    for (size_t at = text.find("{0x"); at != std::string::npos; at = text.find("{0x", at + 1)) {
        char* end = nullptr;
        const unsigned long address = std::strtoul(text.c_str() + at + 3, &end, 16);
        if (std::strncmp(end, "u, &", 4) == 0) entries.insert(static_cast<uint32_t>(address));
    }
    size_t routines = 0, said = 0;
    if (std::sscanf(r.out.c_str(), "[recompile] %zu routines, %zu entries", &routines, &said) == 2) {
        EXPECT_EQ(said, entries.size()) << r.out;
    } else {
        ADD_FAILURE() << "no count of entries in: " << r.out;
    }
    return entries;
}

// The entries that the program takes from `misses`: merged by a run that
// adds none of its own, the file lists just those.
std::string merged_by_the_program(const fs::path& dir, const std::string& misses) {
    const fs::path file = dir / "program-misses.txt";
    write_file(file, misses);
    const child_result r =
        run_program({"--rom-path", DEMO_ROMS_DIR, "--frames", "0", "--dump-misses", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(file);
}

TEST(MissesReading, TheProgramAndTheRecompilerTakeTheSameEntriesFromOneFile) {
    const scratch_dir dir;
    const std::set<uint32_t> plain = recompiled_entries(dir, "");
    ASSERT_EQ(plain.count(0xC00262), 0u) << "the demo set's routines already cover $C00262";
    std::set<uint32_t> with_entry = plain;
    with_entry.insert(0xC00262);  // the instruction after the system ROM's STOP

    struct reading_case {
        const char* what;
        std::string misses;
        std::string program_lists;  // the program keeps what it read as it was recorded
        bool covered;               // the recompiler covers $C00262
    };
    const reading_case cases[] = {
        {"the address itself", "C00262\n", "C00262\n", true},
        // The program records a miss at the address it ran, in whichever
        // repeat of the system ROM that was; the routine of the first serves all.
        {"in the second repeat of the system ROM", "C20262\n", "C20262\n", true},
        {"in the last repeat", "CE0262\n", "CE0262\n", true},
        {"after a sign, a 0x and 70 leading zeros", "+0x" + std::string(70, '0') + "C00262 trailing\n", "C00262\n",
         true},
        {"at the end of a comment of 63 characters", "#" + std::string(62, 'x') + "C00262\n", "", false},
        {"beyond the 24-bit address space", "1C00262\n", "", false},
    };
    for (const reading_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(merged_by_the_program(dir, c.misses), c.program_lists);
        EXPECT_EQ(recompiled_entries(dir, c.misses), c.covered ? with_entry : plain);
    }
}

}  // namespace
