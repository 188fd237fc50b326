// Runs the built program as a process and checks its exit status and
// standard error for each way the command line or the script can fail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_checks.h"
#include "scratch_dir.h"

namespace {

// Holds the two results most cases compare. Peak memory is not carried over, so the memory test
// calls run_child itself.
struct process_result {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string error_text;
};

// Every run here ends at start-up or after a frame or two.
process_result run_quorvell(const std::vector<std::string>& args) {
    // The program's path comes first, as argv[0]. USAGE is built from the same macro, so the
    // expected text names the program exactly as it is started here.
    std::vector<std::string> argv = {QUORVELL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const child_result r = run_child({argv}, child_limit(std::chrono::seconds(5)));
    return {r.status, r.err};
}

// Compared as a whole, line by line and space by space, so a change to the program's options or
// their wording must be repeated here.
const std::string USAGE = std::string("usage: ") + QUORVELL_BINARY + " [options]\n" +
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
    "  --mute                no sound from the window\n";

// The arguments exclude the program's path, which run_quorvell adds.
struct usage_case {
    std::vector<std::string> args;
    int status;
};

// Help and a usage error print the same text on standard error; the exit status alone tells them
// apart, 0 for help and 2 for an error.
TEST(QuorvellCommandLine, HelpAndUsageErrorsPrintTheUsageText) {
    // The first argument that settles the matter wins: `--help --bogus` gives 0, `--bogus --help`
    // gives 2. Options match whole and in their own case, so `--rom`, `--Headless` and
    // `--rom-path=roms` are all unknown. An option at the end of the line without its value is an
    // error too, as is a screenshot request without a colon.
    const usage_case cases[] = {
        {{"--help"}, 0},
        {{"-h"}, 0},
        {{"--help", "--bogus"}, 0},                 // nothing after --help is examined
        {{"--screenshot", "nocolon", "--help"}, 2},  // nor anything after a usage error
        {{"--bogus", "--help"}, 2},
        {{"--bogus"}, 2},
        {{"stray"}, 2},
        {{"--rom-path"}, 2},
        {{"--headless", "--frames"}, 2},
        {{"--rom-path=roms"}, 2},
        {{"--Headless"}, 2},
        {{"--rom"}, 2},
        {{"-help"}, 2},
        {{""}, 2},
        {{"--screenshot", "120"}, 2},
        {{"--screenshot", ""}, 2},
    };
    for (const usage_case& c : cases) {
        // All cases fail at the same two checks, so the trace adds the arguments to tell which one
        // it was.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const process_result r = run_quorvell(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.error_text, USAGE);
    }
}

TEST(QuorvellCommandLine, ASixtyFifthScreenshotIsAUsageError) {
    std::vector<std::string> args;
    // The requests run from `0:shot.png` to `64:shot.png`, each well formed, so only their number
    // can be refused.
    for (int i = 0; i < 65; ++i) {
        args.push_back("--screenshot");
        args.push_back(std::to_string(i) + ":shot.png");
    }
    const process_result r = run_quorvell(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.error_text, USAGE);
}

// The whole of standard error is the script's message: a bad script ends the run before any ROM
// file is reported.
TEST(QuorvellCommandLine, AnUnreadableScriptEndsTheRunWithStatus1) {
    const scratch_dir dir;
    const std::string missing = (dir / "no-such-script.txt").string();
    process_result r = run_quorvell({"--input", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error_text, "error: cannot open " + missing + "\n");

    // A folder can be opened for reading on Linux and fails only at the first read, hence "cannot
    // read" here and "cannot open" above.
    r = run_quorvell({"--input", dir.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error_text, "error: cannot read " + dir.string() + "\n");
}

// The message is the path, the line number counted from 1, and the name that was not recognised.
TEST(QuorvellCommandLine, AnUnknownButtonEndsTheRunWithStatus1) {
    struct script_case {
        const char* text;
        const char* message;  // after the path
    };
    const script_case cases[] = {
        {"30 start\n# names are case-sensitive\n40 Start\n", ":3: unknown button 'Start'\n"},
        {"10-20\n", ":1: unknown button '-20'\n"},
        {"5 a+fire", ":1: unknown button 'fire'\n"},
        // A byte-order mark does not hide the first line.
        {"\xEF\xBB\xBF" "1 jump\n", ":1: unknown button 'jump'\n"},
        {"\xEF\xBB\xBF" "# saved with a mark\n2 Start\n", ":2: unknown button 'Start'\n"},
    };
    const scratch_dir dir;
    for (const script_case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = (dir / "script.txt").string();
        write_file(path, c.text);
        const process_result r = run_quorvell({"--input", path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.error_text, path + c.message);
    }
}

TEST(QuorvellCommandLine, TheScriptPathIsReportedAsGiven) {
    const scratch_dir dir;
    write_file(dir / "bad.txt", "1 jump\n");
    // Relative to the test's own working directory, so the program finds the file only if it is
    // started in that same directory. The message must then repeat the relative form and not an
    // absolute one.
    const std::string relative = std::filesystem::relative(dir / "bad.txt").string();
    const process_result r = run_quorvell({"--input", relative});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error_text, relative + ":1: unknown button 'jump'\n");
}

// The script does not exist, so reading it as soon as `--input` is met would end with status 1.
// Status 2 shows that the whole command line is examined first.
TEST(QuorvellCommandLine, AUsageErrorComesBeforeTheScriptIsRead) {
    const process_result r = run_quorvell({"--input", "/no/such/script", "--bogus"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.error_text, USAGE);
}

// ---- The ROM set -------------------------------------------------------------

// The smallest complete set: the program files at their layout lengths, one
// byte per sprite file, the system files at the sizes the machine reads.
void write_rom_set(const std::filesystem::path& dir) {
    write_zeros(dir / "819-qa1.q1", 0x100000);
    write_zeros(dir / "819-qa2.sq2", 0x400000);
    // One byte each keeps the two files of every sprite pair equal in size, which loading demands;
    // cases below break a pair by giving one of its files two bytes.
    for (const char* name : {"819-g1.g1", "819-g2.g2", "819-g3.g3", "819-g4.g4", "819-g5.g5", "819-g6.g6",
                             "819-t1.t1", "819-z1.z1", "819-w1.w1", "819-w2.w2", "819-w3.w3", "819-w4.w4"})
        write_file(dir / name, "x");
    write_zeros(dir / "tq-v5.tq1", 0x20000);
    write_zeros(dir / "tfnt.tfnt", 0x20000);
    write_zeros(dir / "tz1.tz1", 0x20000);
    write_zeros(dir / "901-qz.qz", 0x10000);
}

// Closes the report when a program, sprite or other file of the main set fails to load. A system
// file of the wrong size, an empty sound program or an absent sample ROM ends the run without it.
const std::string MISSING = "error: missing ROM files; see docs/running.md for the expected set\n";

// One change to the complete set and what the program must say about it. Files are removed first
// and resized after, and a resize may also create a file, as it does with other.bin.
struct rom_case {
    const char* what;
    std::vector<std::string> remove;                    // files taken out of the set
    std::vector<std::pair<std::string, uint64_t>> resize;  // files rewritten at another size
    std::vector<std::string> extra_args;
    int status;
    std::vector<std::string> lines;  // expected standard error; "@" stands for the ROM folder
};

// The expected lines are joined in order, so the test fixes the sequence of the messages as well
// as their wording.
TEST(QuorvellCommandLine, TheRomSetIsCheckedFileByFile) {
    // Sizes sit right at the limits: 0x3FFFFF is one byte short of the program file's 0x400000,
    // and 0x1FFFF one short of 128 KB, while larger files are accepted. A bare `--bios` name is
    // looked up in the ROM folder, which is why other.bin is created there and reported as
    // `@/other.bin` when absent.
    const rom_case cases[] = {
        {"complete set", {}, {}, {}, 0, {}},
        {"larger program files and system ROM", {}, {{"819-qa2.sq2", 0x400100}, {"tq-v5.tq1", 0x20002}}, {}, 0, {}},
        {"short program file", {}, {{"819-qa2.sq2", 0x3FFFFF}}, {}, 1,
         {"error: 819-qa2.sq2 is smaller than the layout expects\n", MISSING}},
        {"the program image stops at its first missing file", {"819-qa1.q1", "819-qa2.sq2"}, {}, {}, 1,
         {"error: cannot open @/819-qa1.q1\n", MISSING}},
        {"unequal sprite pair", {}, {{"819-g4.g4", 2}}, {}, 1, {MISSING}},
        {"both files of a pair are tried, later pairs not", {"819-g1.g1", "819-g2.g2", "819-g5.g5"}, {}, {}, 1,
         {"error: cannot open @/819-g1.g1\n", "error: cannot open @/819-g2.g2\n", MISSING}},
        {"every one of the eight is tried", {"tfnt.tfnt", "819-t1.t1", "819-z1.z1", "819-qa1.q1"}, {}, {}, 1,
         {"error: cannot open @/819-qa1.q1\n", "error: cannot open @/tfnt.tfnt\n",
          "error: cannot open @/819-t1.t1\n", "error: cannot open @/819-z1.z1\n", MISSING}},
        {"system ROM one byte short", {}, {{"tq-v5.tq1", 0x1FFFF}}, {}, 1,
         {"error: tq-v5.tq1 is not a 128 KB system ROM\n"}},
        {"short --bios file named as given", {}, {{"other.bin", 0x100}}, {"--bios", "other.bin"}, 1,
         {"error: other.bin is not a 128 KB system ROM\n"}},
        {"missing --bios file", {}, {}, {"--bios", "other.bin"}, 1, {"error: cannot open @/other.bin\n", MISSING}},
        {"short system files read at fixed sizes", {}, {{"tfnt.tfnt", 0x1FFFF}, {"tz1.tz1", 0}, {"901-qz.qz", 0xFFFF}},
         {}, 1,
         {"error: tfnt.tfnt is not a 128 KB system fix ROM\n", "error: tz1.tz1 is not a 128 KB system sound ROM\n",
          "error: 901-qz.qz is not a 64 KB zoom table ROM\n"}},
        {"empty sound program", {}, {{"819-z1.z1", 0}}, {}, 1, {"error: 819-z1.z1 is empty\n"}},
        {"missing third sample ROM", {"819-w3.w3", "819-w4.w4"}, {}, {}, 1, {"error: cannot open @/819-w3.w3\n"}},
    };
    const scratch_dir dir;
    for (const rom_case& c : cases) {
        SCOPED_TRACE(c.what);
        // write_rom_set only writes its own files, so the folder is emptied first. Otherwise
        // other.bin from the short `--bios` case would still be there for the next case, which
        // expects it to be absent.
        std::filesystem::remove_all(dir / "roms");
        std::filesystem::create_directories(dir / "roms");
        write_rom_set(dir / "roms");
        for (const std::string& name : c.remove) std::filesystem::remove(dir / "roms" / name);
        for (const auto& [name, size] : c.resize) write_zeros(dir / "roms" / name, size);

        const std::string roms = (dir / "roms").string();
        // A set that loads goes on to run the machine: no window, no frame.
        // (in the interpreter: the build's routines belong to the demo set).
        std::vector<std::string> args = {"--rom-path", roms, "--headless", "--frames", "0", "--interp"};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        std::string expected;
        // Taken by value because the line is edited while the table is constant. No line holds
        // more than one "@", so a single replacement is enough.
        for (std::string line : c.lines) {
            if (const size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, roms);
            expected += line;
        }
        const process_result r = run_quorvell(args);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            // Loading said nothing; the first line is the machine's own start-up line.
            EXPECT_EQ(r.error_text.rfind("[morvath] quorvel: ", 0), 0u) << r.error_text;
            EXPECT_EQ(r.error_text.find("error: "), std::string::npos) << r.error_text;
        } else {
            EXPECT_EQ(r.error_text, expected);
        }
    }
}

// The three names stand for three ways of loading: a system ROM, half of a sprite pair and a
// sample ROM.
TEST(QuorvellCommandLine, ARomFileThatIsNoRegularFileIsRefusedAtOnce) {
    // A FIFO that nobody writes would hold an open for reading for ever.
    const scratch_dir dir;
    for (const char* name : {"tq-v5.tq1", "819-g2.g2", "819-w1.w1"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(dir / "roms");
        std::filesystem::create_directories(dir / "roms");
        write_rom_set(dir / "roms");
        const std::string path = (dir / "roms" / name).string();
        // mkfifo fails when the path exists, so the regular file has to go first.
        std::filesystem::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        const process_result r = run_quorvell({"--rom-path", (dir / "roms").string(), "--headless", "--frames", "0"});
        EXPECT_EQ(r.status, 1);
        const bool sample = std::string(name) == "819-w1.w1";  // read after the eight, without the summary line
        EXPECT_EQ(r.error_text, "error: cannot open " + path + "\n" + (sample ? "" : MISSING));
    }
}

// Memory that the program fills costs an eighth more under the address
// sanitizer, its shadow.
long resident_kb(long used_kb) {
#if defined(__SANITIZE_ADDRESS__)
    // For example, 16384 KB of used memory is allowed 18432 KB.
    return used_kb + used_kb / 8;
#else
    return used_kb;
#endif
}

// Makes one file at a time 1 GiB large and compares the program's peak memory with that of a run
// on the small set, so reading such a file whole would show at once.
TEST(QuorvellCommandLine, ALargeRomFileCostsNoMoreMemoryThanTheMachineUsesOfIt) {
    const scratch_dir dir;
    write_rom_set(dir);
    const std::vector<std::string> args = {QUORVELL_BINARY, "--rom-path", dir.string(), "--headless", "--frames",
                                           "0", "--interp"};
    const child_result normal = run_child({args}, child_limit(std::chrono::seconds(5)));
    ASSERT_EQ(normal.status, 0) << normal.err;
    ASSERT_GT(normal.max_rss_kb, 0) << "no measure of memory";

    // A sprite file larger than what is left of the 48 MB image is refused
    // by its size, after it was read as far as the image could take (its
    // half of the room); the measure is then a set refused at the same
    // point by a pair of unequal files.
    write_file(dir / "819-g2.g2", "xy");
    const child_result refused = run_child({args}, child_limit(std::chrono::seconds(5)));
    // Puts the one-byte sprite file back before anything is checked, so the cases below start from
    // the complete set.
    write_rom_set(dir);
    ASSERT_EQ(refused.status, 1) << refused.err;
    ASSERT_GT(refused.max_rss_kb, 0) << "no measure of memory";

    struct large_case {
        const char* name;
        long used_kb;  // of a larger file, what the machine can reach beyond what the measured set holds
        bool sprite = false;  // measured against the refused set, not the normal one
    };
    // Half of the 48 MB image, 24576 KB.
    constexpr long SPRITE_SHARE_KB = 0x3000000 / 2 / 1024;
    // The set's sound program and sample ROM are one byte long, so the memory a large one may
    // really fill is allowed on top. For 819-w1.w1 the bound is 16384 + 4096 KB above the normal
    // run, against a file of 1048576 KB.
    const large_case cases[] = {
        {"tq-v5.tq1", 0},  {"tfnt.tfnt", 0},  {"tz1.tz1", 0},  {"901-qz.qz", 0},   {"819-qa1.q1", 0},
        {"819-qa2.sq2", 0}, {"819-t1.t1", 0}, {"819-z1.z1", 4096}, {"819-w1.w1", 16384},
        {"819-g1.g1", SPRITE_SHARE_KB, true}, {"819-g2.g2", SPRITE_SHARE_KB, true},
        {"819-g3.g3", SPRITE_SHARE_KB, true}, {"819-g4.g4", SPRITE_SHARE_KB, true},
        {"819-g5.g5", SPRITE_SHARE_KB, true}, {"819-g6.g6", SPRITE_SHARE_KB, true},
    };
    constexpr uint64_t LARGE = uint64_t{1} << 30;
    constexpr long SLACK_KB = 4096;
    for (const large_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_zeros(dir / c.name, LARGE);
        const child_result large = run_child({args}, child_limit(std::chrono::seconds(5)));
        // Restores the small file, so that no case measures two large files together.
        write_rom_set(dir);
        // A large sprite file must be refused with status 1 like the unequal pair; the other files
        // must still load and end with status 0.
        const child_result& measure = c.sprite ? refused : normal;
        EXPECT_EQ(large.status, measure.status) << large.err;
        EXPECT_LE(large.max_rss_kb, measure.max_rss_kb + resident_kb(c.used_kb) + SLACK_KB);
    }
}

TEST(QuorvellCommandLine, RoutinesMadeFromAnotherRomSetAreNotRun) {
    const scratch_dir dir;
    write_rom_set(dir);
    // Runs without `--interp`, so the program itself has to notice that its routines do not fit
    // these ROMs.
    const process_result r = run_quorvell({"--rom-path", dir.string(), "--headless", "--frames", "0"});
    EXPECT_EQ(r.status, 0);
    const std::string warning =
        "warning: the recompiled routines were made from another ROM set; everything runs in the interpreter\n";
    // The start-up line tells which kind of build is under test, as only one with routines can
    // warn about them.
    if (r.error_text.find("[morvath] quorvel: 0 recompiled entry points") != std::string::npos) {
        EXPECT_EQ(r.error_text.find(warning), std::string::npos) << "a build without routines has nothing to refuse";
    } else {
        // Searching backwards from position 0 can match only at the very start, so the warning
        // must be the first output and the start-up line must follow it directly.
        EXPECT_EQ(r.error_text.rfind(warning + "[morvath] quorvel: ", 0), 0u) << r.error_text;
        EXPECT_NE(r.error_text.find(" recompiled entry points, interpreter only\n"), std::string::npos) << r.error_text;
    }
}

// The main set is complete, so the four system files account for every line: one absent file does
// not stop the others from being tried, and the summary comes once, at the end.
TEST(QuorvellCommandLine, AMissingSystemFolderReportsEachOfItsFourFiles) {
    const scratch_dir dir;
    write_rom_set(dir);
    const std::string bios = (dir / "no-such-folder").string();
    const process_result r = run_quorvell({"--rom-path", dir.string(), "--bios-path", bios});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error_text, "error: cannot open " + bios + "/tq-v5.tq1\n" + "error: cannot open " + bios +
                                "/tfnt.tfnt\n" + "error: cannot open " + bios + "/tz1.tz1\n" +
                                "error: cannot open " + bios + "/901-qz.qz\n" + MISSING);
}

}  // namespace
