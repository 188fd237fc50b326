// The real program as a process, on a ROM set that the test writes around
// the frame-loop test program: what a run leaves behind (the recording, the
// screenshots, the WAV file, the reports) and how each start-up failure ends.
// The recording goes to a stand-in `ffmpeg` found first on PATH, which keeps
// the raw pictures it is given.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_checks.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t CYCLES_PER_FRAME = 202752;
constexpr size_t PICTURE_BYTES = 320 * 224 * 4;
constexpr size_t PNG_BYTES = 215347;
constexpr size_t PNG_FIRST_PIXEL = 8 + 25 + 8 + 2 + 5 + 1;  // signature, IHDR, IDAT head, zlib head, block head, filter
// The start-up line names the build's count of entry points, which depends on
// the routines the build made; its other words are fixed.
const std::string STARTUP_LINE_START = "[morvath] quorvel: ";
const std::string STARTUP_LINE_END = " recompiled entry points, interpreter only\n";

// The messages after the start-up line, or a note saying the line is missing.
std::string after_startup_line(const std::string& text) {
    const std::string missing = "(no start-up line) " + text;
    if (text.rfind(STARTUP_LINE_START, 0) != 0) return missing;
    size_t at = STARTUP_LINE_START.size();
    const size_t digits = text.find_first_not_of("0123456789", at);
    if (digits == at || digits == std::string::npos) return missing;
    if (text.compare(digits, STARTUP_LINE_END.size(), STARTUP_LINE_END) != 0) return missing;
    return text.substr(digits + STARTUP_LINE_END.size());
}

// The system ROM holds the program, its words stored low byte first as the
// files are; everything else is blank.
fs::path write_rom_set(const fs::path& dir) {
    const fs::path roms = dir / "roms";
    fs::create_directories(roms);
    std::string system = read_file(FRAME_PROGRAM);
    EXPECT_FALSE(system.empty()) << FRAME_PROGRAM;
    system.resize(0x20000, '\0');
    for (size_t i = 0; i + 1 < system.size(); i += 2) std::swap(system[i], system[i + 1]);
    write_file(roms / "tq-v5.tq1", system);
    write_zeros(roms / "819-qa1.q1", 0x100000);
    write_zeros(roms / "819-qa2.sq2", 0x400000);
    write_zeros(roms / "tfnt.tfnt", 0x20000);
    write_zeros(roms / "tz1.tz1", 0x20000);
    write_zeros(roms / "901-qz.qz", 0x10000);
    for (const char* name : {"819-g1.g1", "819-g2.g2", "819-g3.g3", "819-g4.g4", "819-g5.g5", "819-g6.g6",
                             "819-t1.t1", "819-z1.z1", "819-w1.w1", "819-w2.w2", "819-w3.w3", "819-w4.w4"})
        write_zeros(roms / name, 256);
    return roms;
}

// A folder with an `ffmpeg` that writes its standard input to its last
// argument, the file that follows ffmpeg's "file:" prefix.
std::string fake_ffmpeg_path(const fs::path& dir) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    write_file(bin / "ffmpeg", "#!/bin/sh\nfor last; do :; done\nexec cat > \"${last#file:}\"\n");
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    return "PATH=" + bin.string() + ":" + std::getenv("PATH");
}

// Starts the program with `args`, its environment plus `env` ("NAME=value"
// entries replace the inherited ones of that name). Each run takes a few
// frames of a tiny program, or until the test stops it.
bool start(child_process& p, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // The build's routines are translations of the demo set's code, so the
    // test's own ROM set runs in the interpreter.
    std::vector<std::string> argv = {QUORVELL_BINARY, "--interp"};
    argv.insert(argv.end(), args.begin(), args.end());
    return child_start(p, {argv, env}, child_limit(std::chrono::seconds(10)));
}

struct result {
    int status;  // -1 when the program did not exit by itself
    std::string error_text;
};

result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    child_process p;
    if (!start(p, args, env)) return {-1, ""};
    const child_result& r = child_finish(p);
    return {r.status, r.err};
}

TEST(FrameRun, TheRecordingGetsOnePicturePerFrameRun) {
    struct recording_case {
        int frames;
        size_t pictures;
    };
    // --frames 0 hands over the untouched picture at the end of the run.
    const recording_case cases[] = {{0, 1}, {1, 1}, {3, 3}};
    const scratch_dir dir;
    const fs::path roms = write_rom_set(dir);
    const std::string path = fake_ffmpeg_path(dir);
    for (const recording_case& c : cases) {
        SCOPED_TRACE(c.frames);
        const fs::path video = dir / "video.raw";
        const result r = run({"--rom-path", roms.string(), "--headless", "--frames", std::to_string(c.frames),
                              "--record", video.string()},
                             {path});
        EXPECT_EQ(r.status, 0) << r.error_text;
        EXPECT_EQ(after_startup_line(r.error_text).rfind("(no start-up line)", 0), std::string::npos) << r.error_text;
        const std::string pictures = read_file(video);
        ASSERT_EQ(pictures.size(), c.pictures * PICTURE_BYTES);
        if (c.frames == 0) { EXPECT_EQ(pictures.find_first_not_of('\0'), std::string::npos); }
        if (c.frames == 3) {
            // The program's backdrop alternates frame by frame.
            EXPECT_NE(pictures.compare(PICTURE_BYTES, PICTURE_BYTES, pictures, 2 * PICTURE_BYTES, PICTURE_BYTES), 0);
        }
    }
}

TEST(FrameRun, ScreenshotsAreWrittenAndAnUnwritableOneIsReportedAndFailsTheRun) {
    const scratch_dir dir;
    const fs::path roms = write_rom_set(dir);
    const std::string a = (dir / "a.png").string(), b = (dir / "b.png").string(), c = (dir / "c.png").string();
    const std::string bad = (dir / "no-such-folder" / "x.png").string();
    const result r = run({"--rom-path", roms.string(), "--headless", "--frames", "4", "--screenshot", "2:" + a,
                          "--screenshot", "1:" + bad, "--screenshot", "2:" + b, "--screenshot", "3:" + c,
                          "--screenshot", "4:" + (dir / "never.png").string()});
    EXPECT_EQ(r.status, 1) << "a screenshot asked for is missing";
    EXPECT_EQ(after_startup_line(r.error_text).rfind("error: cannot write " + bad + "\n" + "[morvath] frame 2 -> " + a +
                                     "\n" + "[morvath] frame 2 -> " + b + "\n" + "[morvath] frame 3 -> " + c + "\n",
                                 0),
              0u)
        << r.error_text;
    EXPECT_FALSE(fs::exists(dir / "never.png"));

    const std::string shot_a = read_file(a), shot_b = read_file(b), shot_c = read_file(c);
    ASSERT_EQ(shot_a.size(), PNG_BYTES);
    EXPECT_EQ(shot_a, shot_b);
    ASSERT_EQ(shot_c.size(), PNG_BYTES);
    // Frame 2 shows the backdrop of the second vertical blank (black), frame 3 of the third (white).
    EXPECT_EQ(shot_a.substr(PNG_FIRST_PIXEL, 3), std::string(3, '\0'));
    EXPECT_EQ(shot_c.substr(PNG_FIRST_PIXEL, 3), std::string(3, '\xFF'));
}

TEST(FrameRun, TheEndOfARunReportsTheClockAndClosesTheWavFile) {
    const scratch_dir dir;
    const fs::path roms = write_rom_set(dir);
    const fs::path wav = dir / "out.wav";
    const result r = run({"--rom-path", roms.string(), "--headless", "--frames", "2", "--wav", wav.string(),
                          "--dump-misses", (dir / "misses.txt").string()},
                         {"KV_TIMING=1"});
    EXPECT_EQ(r.status, 0);
    const size_t exec_line = r.error_text.find("[exec] ");
    const size_t timing_line = r.error_text.find("[timing] " + std::to_string(2 * CYCLES_PER_FRAME) +
                                                 " 68000 clocks simulated\n");
    ASSERT_NE(exec_line, std::string::npos) << r.error_text;
    ASSERT_NE(timing_line, std::string::npos) << r.error_text;
    EXPECT_LT(exec_line, timing_line);
    EXPECT_TRUE(fs::exists(dir / "misses.txt"));

    // Every sound frame made in the two frames: one per 72 sound-CPU cycles.
    const std::string sound = read_file(wav);
    const uint32_t data_bytes = static_cast<uint32_t>(4 * (2 * CYCLES_PER_FRAME / 3 / 72));
    ASSERT_EQ(sound.size(), 44 + data_bytes);
    EXPECT_EQ(le32(sound, 4), data_bytes + 36);
    EXPECT_EQ(le32(sound, 40), data_bytes);
}

// The WAV file's header against the file's length, then SoX's reading of
// it; returns the count of stereo frames the file holds.
uint64_t check_wav_frames(const fs::path& path) {
    const uint64_t frames = check_wav(path) / 4;
    const child_result soxi = run_child({{"soxi", "-s", path.string()}}, child_limit(std::chrono::seconds(5)));
    EXPECT_EQ(soxi.status, 0) << soxi.err;
    EXPECT_EQ(soxi.out, std::to_string(frames) + "\n");
    return frames;
}

TEST(FrameRun, AStopSignalEndsARunThroughItsNormalEnd) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const scratch_dir dir;
        const fs::path roms = write_rom_set(dir);
        const fs::path wav = dir / "out.wav";
        // No frame count: only the signal ends this run.
        child_process p;
        ASSERT_TRUE(start(p, {"--rom-path", roms.string(), "--headless", "--wav", wav.string()}));
        ASSERT_TRUE(child_wait_for_error_text(p, STARTUP_LINE_END)) << p.result.err;
        // Some sound is written before the signal, so the header has sizes to complete.
        ASSERT_TRUE(wait_for_sound(wav));
        kill(p.pid, signal_number);
        EXPECT_EQ(child_finish(p).status, 0);
        EXPECT_NE(p.result.err.find("[exec] "), std::string::npos) << p.result.err;
        EXPECT_GT(check_wav_frames(wav), 0u);
    }
}

TEST(FrameRun, UnderNohupAHangUpDoesNotEndTheRun) {
    const scratch_dir dir;
    const fs::path roms = write_rom_set(dir);
    child_process p;
    ASSERT_TRUE(child_start(p,
                            {{"nohup", QUORVELL_BINARY, "--interp", "--rom-path", roms.string(), "--headless",
                              "--frames", "600"},
                             {"KV_TIMING=1"}},
                            child_limit(std::chrono::seconds(10))));
    ASSERT_TRUE(child_wait_for_error_text(p, STARTUP_LINE_END)) << p.result.err;
    kill(p.pid, SIGHUP);
    EXPECT_EQ(child_finish(p).status, 0);
    EXPECT_NE(p.result.err.find("[timing] " + std::to_string(600 * CYCLES_PER_FRAME) + " 68000 clocks"),
              std::string::npos)
        << "all 600 frames ran: " << p.result.err;
}

TEST(FrameRun, AReaderOfTheMessagesThatGoesAwayCostsNothingButTheMessages) {
    const scratch_dir dir;
    const fs::path roms = write_rom_set(dir);
    const fs::path wav = dir / "out.wav";
    const fs::path misses = dir / "misses.txt";
    child_process p;
    ASSERT_TRUE(start(p, {"--rom-path", roms.string(), "--headless", "--frames", "120", "--wav", wav.string(),
                          "--dump-misses", misses.string()}));
    ASSERT_TRUE(child_wait_for_error_text(p, STARTUP_LINE_END)) << p.result.err;
    child_close_error(p);  // as `2>&1 | head -1` does
    const child_result& r = child_finish(p);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(check_wav_frames(wav), static_cast<uint64_t>(120 * CYCLES_PER_FRAME / 3 / 72));
    EXPECT_TRUE(fs::exists(misses));
}

// Kills the stand-in recorder that a test left behind in a process group of
// its own, once the test is over.
struct stand_in_reaper {
    fs::path pid_file;
    ~stand_in_reaper() {
        pid_t pid = 0;
        if (std::ifstream(pid_file) >> pid && pid > 0) kill(pid, SIGKILL);
    }
};

TEST(FrameRun, ARecorderThatStopsReadingDoesNotHoldAStoppedRun) {
    const scratch_dir dir;
    const fs::path roms = write_rom_set(dir);
    const fs::path wav = dir / "out.wav";
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const stand_in_reaper reaper{bin / "ffmpeg.pid"};
    // Never reads its standard input; keeps none of the run's other outputs open.
    write_file(bin / "ffmpeg", "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 60 > /dev/null 2>&1\n");
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);

    child_process p;
    ASSERT_TRUE(start(p, {"--rom-path", roms.string(), "--headless", "--wav", wav.string(), "--record",
                          (dir / "video.mp4").string()},
                      {"PATH=" + bin.string() + ":" + std::getenv("PATH")}));
    ASSERT_TRUE(child_wait_for_error_text(p, STARTUP_LINE_END)) << p.result.err;
    // Frame 0's sound is written just before frame 1's picture fills the pipe.
    ASSERT_TRUE(wait_for_sound(wav));
    kill(p.pid, SIGINT);
    const child_result& r = child_finish(p);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << "pictures were dropped: " << r.err;
    const std::string warning = "warning: recording stopped: ";
    const size_t at = r.err.find(warning);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << "one line only: " << r.err;
    EXPECT_NE(r.err.find("[exec] ", at), std::string::npos) << "the reports come after it: " << r.err;
    EXPECT_GT(check_wav_frames(wav), 0u);
}

TEST(FrameRun, AFullDiskIsReportedWhenItHappensAndFailsTheRun) {
    const scratch_dir dir;
    const fs::path roms = write_rom_set(dir);
    const fs::path wav = dir / "out.wav";
    // Room for the header and part of a frame after 16,373 whole ones.
    constexpr rlim_t FILE_LIMIT = 44 + 65494;
    child_spec spec({QUORVELL_BINARY, "--interp", "--rom-path", roms.string(), "--headless", "--frames", "60",
                     "--wav", wav.string()});
    spec.soft_limits = {{RLIMIT_FSIZE, FILE_LIMIT}};
    const child_result r = run_child(spec, child_limit(std::chrono::seconds(10)));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    const std::string error = "error: cannot write " + wav.string() + "\n";
    const size_t at = r.err.find(error);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(error, at + 1), std::string::npos) << "reported once: " << r.err;
    EXPECT_LT(at, r.err.find("[exec] ")) << "reported when it happened: " << r.err;
    EXPECT_EQ(check_wav_frames(wav), (FILE_LIMIT - 44) / 4);
}

TEST(FrameRun, AnOutputThatCannotBeWrittenFailsTheRun) {
    const scratch_dir dir;
    const fs::path roms = write_rom_set(dir);
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    write_file(bin / "ffmpeg", "#!/bin/sh\nexit 0\n");  // quits before the first picture
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const std::string misses = (dir / "no-such-folder" / "misses.txt").string();
    struct output_case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    const output_case cases[] = {
        {"misses file", {"--dump-misses", misses}, "error: cannot write " + misses + "\n"},
        {"recording", {"--record", (dir / "video.mp4").string()}, "warning: recording stopped: "},
    };
    for (const output_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--rom-path", roms.string(), "--headless", "--frames", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const result r = run(args, {"PATH=" + bin.string() + ":" + std::getenv("PATH")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.error_text.find(c.message), std::string::npos) << r.error_text;
    }
}

TEST(FrameRun, AFrameCountMustBeginWithItsDigitsOrSign) {
    const scratch_dir dir;
    const fs::path roms = write_rom_set(dir);
    struct count_case {
        const char* value;
        int64_t frames;
    };
    const count_case cases[] = {{" 3", 0}, {"\t3", 0}, {"+3", 3}};
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.value);
        const result r = run({"--rom-path", roms.string(), "--headless", "--frames", c.value}, {"KV_TIMING=1"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.error_text.find("[timing] " + std::to_string(c.frames * CYCLES_PER_FRAME) + " 68000 clocks"),
                  std::string::npos)
            << r.error_text;
    }
}

TEST(FrameRun, EachStartUpFailureEndsWithItsMessageAndStatus1) {
    const scratch_dir dir;
    const fs::path roms = write_rom_set(dir);
    const std::string unwritable = (dir / "no-such-folder" / "out.wav").string();
    struct failure_case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string message;  // the whole of standard error, or its start when `prefix`
        bool prefix;
    };
    const failure_case cases[] = {
        {"no ROM set", {"--rom-path", (dir / "empty").string(), "--bios-path", roms.string(), "--headless"}, {},
         "error: cannot open " + (dir / "empty").string() + "/819-qa1.q1\n", true},
        {"WAV file cannot be created", {"--rom-path", roms.string(), "--headless", "--wav", unwritable}, {},
         "error: cannot write " + unwritable + "\n", false},
        {"no ffmpeg to record with", {"--rom-path", roms.string(), "--headless", "--record", "x.mp4"},
         {"PATH=" + (dir / "no-such-folder").string()}, "error: cannot start ffmpeg for --record\n", false},
        {"no window", {"--rom-path", roms.string(), "--frames", "1"}, {"SDL_VIDEODRIVER=no-such-driver"},
         "error: SDL_Init: ", true},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        const result r = run(c.args, c.env);
        EXPECT_EQ(r.status, 1) << "-1 is a crash";
        if (c.prefix) {
            EXPECT_EQ(r.error_text.rfind(c.message, 0), 0u) << r.error_text;
        } else {
            EXPECT_EQ(r.error_text, c.message);
        }
        EXPECT_EQ(r.error_text.find("[morvath]"), std::string::npos) << "the run must not start";
    }
}

}  // namespace
