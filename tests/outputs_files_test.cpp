// The files of the outputs where they meet other files: names that lead to
// one file by links and mounts, files the run reads, a second run, a full
// disk, folders that take no new file, owners and modes, named pipes that
// no program reads and a misses file too large for memory. The real program
// on the demo ROM set, as a user whom file modes bind where that matters;
// the full disks and bound folders are mounts of the test's own, and a case
// that cannot have one here is skipped, saying so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_checks.h"
#include "outputs_run.h"
#include "scratch_dir.h"
#include "test_mounts.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The bytes of sound in the WAV file of a run of `frames` frames.
uint64_t sound_bytes(uint64_t frames) { return 4 * (frames * CYCLES_PER_FRAME / 3 / 72); }

constexpr size_t WAV_HEADER = 44;

// Runs the program as a user whom file modes bind: as nobody through
// setpriv when the test runs as root; unprivileged_problem() says why that
// cannot be had.
std::vector<std::string> unprivileged(const std::vector<std::string>& argv) {
    if (geteuid() != 0) return argv;
    std::vector<std::string> out = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::string unprivileged_problem() {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) return "running as root without setpriv";
    return "";
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// ---- Names that lead to one file ------------------------------------------------

TEST(OutputNames, AnEmptyFileNameIsRefusedBeforeAnythingIsMade) {
    const scratch_dir dir;
    struct empty_case {
        const char* option;
        std::vector<std::string> args;
    };
    const empty_case cases[] = {
        {"--dump-misses", {"--dump-misses", ""}},
        {"--wav", {"--wav", ""}},
        {"--record", {"--record", ""}},
        {"--screenshot", {"--screenshot", "5:"}},
    };
    for (const empty_case& c : cases) {
        SCOPED_TRACE(c.option);
        child_spec spec(demo(with({"--frames", "10"}, c.args)));
        spec.cwd = dir.string();
        const child_result r = run_child(spec, child_limit(seconds(3)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("error: the file name of ") + c.option + " is empty\n");
        EXPECT_EQ(folder_names(dir), std::vector<std::string>{}) << "something was made";
    }
}

TEST(OutputNames, TwoOutputsThatAreToBecomeOneFileAreRefused) {
    const scratch_dir dir;
    fs::create_directories(dir / "sub");
    // Links to files that are not there yet: each output would make the other's.
    fs::create_symlink("target.dat", dir / "link.wav");
    fs::create_symlink("../target.txt", dir / "sub" / "link.txt");
    fs::create_symlink(dir / "link.wav", dir / "chain.mp4");  // to the link above
    const std::string d = dir.string();
    struct clash_case {
        std::vector<std::string> args;
        std::string message;
    };
    const clash_case cases[] = {
        {{"--wav", d + "/link.wav", "--screenshot", "50:" + d + "/target.dat"},
         "error: --wav " + d + "/link.wav and --screenshot " + d + "/target.dat name the same file\n"},
        {{"--dump-misses", d + "/sub/link.txt", "--screenshot", "5:" + d + "/target.txt"},
         "error: --dump-misses " + d + "/sub/link.txt and --screenshot " + d + "/target.txt name the same file\n"},
        {{"--record", d + "/chain.mp4", "--wav", d + "/sub/../target.dat"},
         "error: --wav " + d + "/sub/../target.dat and --record " + d + "/chain.mp4 name the same file\n"},
    };
    for (const clash_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const child_result r = run(with({"--frames", "60"}, c.args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"chain.mp4", "link.wav", "sub"}));
        EXPECT_EQ(folder_names(dir / "sub"), std::vector<std::string>{"link.txt"});
    }
}

TEST(OutputNames, OneFolderReachedThroughABindMountIsOneFolder) {
    const scratch_dir dir;
    fs::create_directories(dir / "d1");
    test_mount bound;
    mount_bind(bound, dir / "d1", dir / "bind");
    if (!bound.problem.empty()) GTEST_SKIP() << "no folder can be bound here: " << bound.problem;
    const std::string via_bind = (dir / "bind" / "x").string(), direct = (dir / "d1" / "x").string();
    const child_result r = run({"--frames", "60", "--wav", via_bind, "--screenshot", "50:" + direct});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: --wav " + via_bind + " and --screenshot " + direct + " name the same file\n");
    EXPECT_EQ(folder_names(dir / "d1"), std::vector<std::string>{});
}

TEST(OutputNames, AnOutputThatNamesAFileTheRunReadsIsRefused) {
    const scratch_dir dir;
    const fs::path roms = dir / "roms", bios = dir / "bios", script = dir / "script.txt";
    fs::copy(DEMO_ROMS_DIR, roms);
    // The system ROM files in a folder of their own too, for --bios-path.
    fs::create_directories(bios);
    for (const char* name : {"tq-v5.tq1", "tfnt.tfnt", "tz1.tz1", "901-qz.qz"}) fs::copy(roms / name, bios / name);
    write_file(script, "10 a\n");
    const auto contents = [&] {
        std::vector<std::string> all = {read_file(script)};
        for (const fs::path& folder : {roms, bios})
            for (const std::string& name : folder_names(folder)) all.push_back(name + ":" + read_file(folder / name));
        return all;
    };
    const std::vector<std::string> before = contents();
    const std::string s = script.string(), r = roms.string(), b = bios.string();
    struct read_case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    const read_case cases[] = {
        {"the scripted input", {"--input", s, "--wav", s},
         "error: --wav " + s + " and --input " + s + " name the same file\n"},
        {"a program file", {"--record", r + "/819-qa2.sq2"},
         "error: --record " + r + "/819-qa2.sq2 and the ROM file " + r + "/819-qa2.sq2 name the same file\n"},
        {"the system program ROM", {"--dump-misses", r + "/tq-v5.tq1"},
         "error: --dump-misses " + r + "/tq-v5.tq1 and the ROM file " + r + "/tq-v5.tq1 name the same file\n"},
        {"a sprite file", {"--wav", r + "/819-g6.g6"},
         "error: --wav " + r + "/819-g6.g6 and the ROM file " + r + "/819-g6.g6 name the same file\n"},
        {"a sample file", {"--screenshot", "5:" + r + "/819-w4.w4"},
         "error: --screenshot " + r + "/819-w4.w4 and the ROM file " + r + "/819-w4.w4 name the same file\n"},
        {"the system fix ROM in the --bios-path folder", {"--bios-path", b, "--screenshot", "1:" + b + "/tfnt.tfnt"},
         "error: --screenshot " + b + "/tfnt.tfnt and the ROM file " + b + "/tfnt.tfnt name the same file\n"},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {QUORVELL_BINARY, "--rom-path", r, "--headless", "--frames", "10"};
        const child_result result = run_child({with(argv, c.args)}, child_limit(seconds(3)));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message);
        EXPECT_TRUE(contents() == before) << "a file the run reads was changed";
    }
}

// ---- The recording's file ------------------------------------------------------------

TEST(RecordingFile, ANameIsAFileWhateverItHolds) {
    const scratch_dir dir;
    fs::create_directories(dir / "pipe:1");
    for (const char* name : {"-out.mp4", "run-20:15.mp4", "pipe:1.mkv", "pipe:1/-run-20:15.mkv"}) {
        SCOPED_TRACE(name);
        child_spec spec(demo({"--frames", "3", "--record", name}));
        spec.cwd = dir.string();
        const child_result r = run_child(spec, child_limit(seconds(3)));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.size(), 0u) << "the video went to standard output";
        const child_result probe =
            run_child({{"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1",
                        "file:" + (dir / name).string()}},
                      child_limit(seconds(5)));
        EXPECT_EQ(probe.status, 0) << probe.err;
        EXPECT_EQ(probe.out, "3\n");
    }
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"-out.mp4", "pipe:1", "pipe:1.mkv", "run-20:15.mp4"}));
    EXPECT_EQ(folder_names(dir / "pipe:1"), std::vector<std::string>{"-run-20:15.mkv"});
}

TEST(RecordingFile, AFullDiskFailsTheRunAndLeavesTheOldVideo) {
    const scratch_dir dir;
    test_mount disk;
    mount_tmpfs(disk, dir / "disk", 64 * 1024);
    if (!disk.problem.empty())
        GTEST_SKIP() << "no small tmpfs here (" << disk.problem
                     << "); the file-size limit of RecorderExit stands for a full disk";
    const fs::path video = dir / "disk" / "run.mp4";
    write_file(video, "a precious video");
    // ffmpeg fills the disk before its trailer, which it cannot write then.
    const child_result r = run({"--frames", "600", "--record", video.string()});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "error: recording of " + video.string() + " failed: ffmpeg exited with status 1\n"),
              1u)
        << r.err;
    EXPECT_EQ(read_file(video), "a precious video") << "a failed recording replaced the old one";
    EXPECT_EQ(folder_names(dir / "disk"), std::vector<std::string>{"run.mp4"}) << "no temporary file is left";
}

TEST(RecordingFile, ARecordingThatLostPicturesLeavesTheOldVideo) {
    const scratch_dir dir;
    // Takes no picture, and says all is well.
    const stand_in recorder(dir, "exit 0\n");
    const fs::path video = dir / "run.mp4";
    write_file(video, "a precious video");
    const child_result r = run({"--frames", "5", "--record", video.string()}, {recorder.path_entry});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "warning: recording stopped: "), 1u) << r.err;
    EXPECT_EQ(read_file(video), "a precious video") << "an incomplete recording replaced the old one";
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"bin", "run.mp4"})) << "no temporary file is left";
}

TEST(RecordingFile, ARecordingThatCannotBeRenamedIntoPlaceIsReported) {
    const scratch_dir dir;
    const stand_in recorder(dir, "exec cat > \"$out\"\n");
    const fs::path video = dir / "video.mp4";
    child_process p;
    ASSERT_TRUE(child_start(p, {demo({"--record", video.string()}), {recorder.path_entry}}, child_limit(seconds(3))));
    // Pictures reach the file that is to become the video: the recording is under way.
    ASSERT_TRUE(wait_until(
        [&] {
            for (const std::string& name : folder_names(dir)) {
                std::error_code gone;
                const uintmax_t size = fs::file_size(dir / name, gone);
                if (name != "bin" && !gone && size > 0) return true;
            }
            return false;
        },
        seconds(5)));
    // A folder where the video is to go: the finished recording cannot be renamed there.
    ASSERT_TRUE(fs::create_directory(video));
    kill(p.pid, SIGINT);
    const child_result& r = child_finish(p);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "error: "), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "error: cannot write " + video.string() + "\n"), 1u) << r.err;
    EXPECT_TRUE(fs::is_directory(video) && fs::is_empty(video));
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"bin", "video.mp4"})) << "no temporary file is left";
}

TEST(RecordingFile, APipeIsWrittenDirectlyWhateverItsName) {
    const scratch_dir dir;
    // A name that ffmpeg would take for its standard output, as a protocol.
    const fs::path fifo = dir / "pipe:1.mkv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pipe_reader reader(fifo);
    child_spec spec(demo({"--frames", "5", "--record", "pipe:1.mkv"}));
    spec.cwd = dir.string();
    const child_result r = run_child(spec, child_limit(seconds(3)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), 0u) << "the video went to standard output";
    const std::string& video = reader.received();
    EXPECT_EQ(video.compare(0, 4, "\x1A\x45\xDF\xA3"), 0) << "no Matroska video came through the pipe";
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"pipe:1.mkv"});
}

// ---- The WAV file ---------------------------------------------------------------------

TEST(WavFile, ASecondRunFindsItBeingWrittenAndLeavesItAlone) {
    const scratch_dir dir;
    const fs::path wav = dir / "shared.wav";
    child_process first;
    ASSERT_TRUE(child_start(first, {demo({"--wav", wav.string()}), {"KV_TIMING=1"}}, child_limit(seconds(5))));
    ASSERT_TRUE(wait_for_sound(wav));
    const child_result second = run({"--frames", "5", "--wav", wav.string()});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "error: cannot write " + wav.string() + ": another run is writing it\n");
    kill(first.pid, SIGINT);
    const child_result& r = child_finish(first);
    ASSERT_EQ(r.status, 0) << r.err;
    // The first run's sound, whole: the bytes of a run of as many frames alone.
    const size_t at = r.err.find("[timing] ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const long long frames = std::stoll(r.err.substr(at + 9)) / CYCLES_PER_FRAME;
    const fs::path alone = dir / "alone.wav";
    const child_result reference = run({"--frames", std::to_string(frames), "--wav", alone.string()});
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_GT(check_wav(wav), 0u);
    EXPECT_TRUE(read_file(wav) == read_file(alone)) << "the second run changed the first one's file";
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"alone.wav", "shared.wav"})) << "something was left";
}

TEST(WavFile, ADeviceTakesTwoRunsAtOnce) {
    child_process first;
    ASSERT_TRUE(child_start(first, {demo({"--wav", "/dev/null"})}, child_limit(seconds(5))));
    ASSERT_TRUE(child_wait_for_error_text(first, "[morvath]")) << first.result.err;
    const child_result second = run({"--frames", "5", "--wav", "/dev/null"});
    EXPECT_EQ(second.status, 0) << second.err;
    kill(first.pid, SIGINT);
    EXPECT_EQ(child_finish(first).status, 0) << first.result.err;
}

TEST(WavFile, AHeaderThatCannotBeWrittenAtStartUpLeavesTheOldFile) {
    const scratch_dir dir;
    const fs::path earlier = dir / "earlier.wav";
    ASSERT_EQ(run({"--frames", "2", "--wav", earlier.string()}).status, 0);
    struct old_case {
        const char* what;
        std::string old;
    };
    const old_case cases[] = {
        {"an older WAV file", read_file(earlier)},
        {"a file shorter than the header, which the header would lengthen", "short old\n"},
    };
    for (const old_case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path wav = dir / "sound.wav";
        write_file(wav, c.old);
        // A file-size limit below the header's 44 bytes: it cannot stand.
        const child_result r = run({"--frames", "5", "--wav", wav.string()}, {}, {{RLIMIT_FSIZE, 20}});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: cannot write " + wav.string() + "\n");
        const std::string now = read_file(wav);
        EXPECT_TRUE(now == c.old) << "the old file now holds " << now.size() << " bytes";
    }
}

TEST(WavFile, AShorterRunOverALongerFileLeavesNoOldSound) {
    const scratch_dir dir;
    const fs::path wav = dir / "sound.wav", fresh = dir / "fresh.wav";
    ASSERT_EQ(run({"--frames", "20", "--wav", wav.string()}).status, 0);
    ASSERT_EQ(check_wav(wav), sound_bytes(20));
    const child_result r = run({"--frames", "2", "--wav", wav.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(run({"--frames", "2", "--wav", fresh.string()}).status, 0);
    EXPECT_EQ(check_wav(wav), sound_bytes(2));
    EXPECT_TRUE(read_file(wav) == read_file(fresh)) << "the file differs from a new one of the same run";
}

// ---- The start-up check of a WAV file, which makes none ------------------------------

TEST(WavStartUpCheck, AFileThatCannotBeMadeIsRefusedBeforeAnyRomIsRead) {
    // As a user whom file modes bind: root may make a file in any folder.
    const std::string problem = unprivileged_problem();
    if (!problem.empty()) GTEST_SKIP() << problem;
    const scratch_dir dir;
    chmod(dir.c_str(), 0755);
    fs::create_directories(dir / "closed");
    chmod((dir / "closed").c_str(), 0555);
    fs::create_directories(dir / "open");
    chmod((dir / "open").c_str(), 0777);
    struct unmade_case {
        const char* what;
        fs::path wav;
    };
    const unmade_case cases[] = {
        {"its folder is missing", dir / "no-such-folder" / "x.wav"},
        {"its folder takes no new file", dir / "closed" / "x.wav"},
        {"its name is longer than the system takes", dir / "open" / (std::string(300, 'n') + ".wav")},
    };
    for (const unmade_case& c : cases) {
        SCOPED_TRACE(c.what);
        // No ROM set at all: a check after the ROMs would meet their absence first.
        const child_result r = run_child({unprivileged({QUORVELL_BINARY, "--rom-path", (dir / "no-roms").string(),
                                                        "--headless", "--wav", c.wav.string()})},
                                         child_limit(seconds(2)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: cannot write " + c.wav.string() + "\n");
    }
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"closed", "open"}));
    EXPECT_EQ(folder_names(dir / "closed"), std::vector<std::string>{});
    EXPECT_EQ(folder_names(dir / "open"), std::vector<std::string>{});
}

// ---- A WAV stream, read by a program to its end ----------------------------------------

// Readers of a WAV stream on their standard input, each writing what it read
// to its standard output: the stream as it came, or its samples.
struct stream_reader {
    const char* what;
    std::string command;  // a shell command
    bool samples;         // writes the samples it read, not the stream
};

const stream_reader STREAM_READERS[] = {
    {"cat", "cat", false},
    {"SoX", "sox -t wav - -t raw -", true},
    {"Python's wave module",
     "python3 -c '\n"
     "import sys, wave\n"
     "w = wave.open(sys.stdin.buffer, \"rb\")\n"
     "assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, 55555)\n"
     "while True:\n"
     "    frames = w.readframes(4096)\n"
     "    if not frames:\n"
     "        break\n"
     "    sys.stdout.buffer.write(frames)\n"
     "'",
     true},
};

TEST(WavStream, APipeAndANamedPipeAreReadToTheirEndAndTheRunSucceeds) {
    const scratch_dir dir;
    const fs::path regular = dir / "regular.wav", fifo = dir / "w.fifo";
    ASSERT_EQ(run({"--frames", "60", "--wav", regular.string()}).status, 0);
    const std::string file = read_file(regular);
    ASSERT_EQ(file.size(), WAV_HEADER + sound_bytes(60));
    // The stream: the file's header with the sizes of a stream of unknown
    // length, then the same samples; nothing is rewritten at the end.
    std::string stream = file;
    stream.replace(4, 4, "\xFF\xFF\xFF\xFF");
    stream.replace(40, 4, "\xFF\xFF\xFF\xFF");
    const std::string samples = file.substr(WAV_HEADER);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const stream_reader& reader : STREAM_READERS) {
        SCOPED_TRACE(reader.what);
        const std::string& expected = reader.samples ? samples : stream;
        {
            SCOPED_TRACE("--wav /dev/stdout, a pipe into the reader");
            std::vector<std::string> argv = {"/bin/bash", "-c", "set -o pipefail; \"$@\" | " + reader.command,
                                             "bash"};
            for (const std::string& a : demo({"--frames", "60", "--wav", "/dev/stdout"})) argv.push_back(a);
            const child_result r = run_child({argv}, child_limit(seconds(3)));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("error: "), std::string::npos) << r.err;
            EXPECT_EQ(r.out.size(), expected.size());
            EXPECT_TRUE(r.out == expected) << "the reader read other bytes";
        }
        {
            SCOPED_TRACE("--wav w.fifo, read by cat into the reader");
            // Into a file: the test reads no pipe while the run goes on.
            const fs::path got = dir / "got";
            child_process reading;
            ASSERT_TRUE(child_start(reading,
                                    {{"/bin/sh", "-c", "cat \"$1\" | " + reader.command + " > \"$2\"", "sh",
                                      fifo.string(), got.string()}},
                                    child_limit(seconds(4))));
            const child_result r = run({"--frames", "60", "--wav", fifo.string()});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("error: "), std::string::npos) << r.err;
            const child_result& read = child_finish(reading);
            EXPECT_EQ(read.status, 0) << read.err;
            const std::string out = read_file(got);
            fs::remove(got);
            EXPECT_EQ(out.size(), expected.size());
            EXPECT_TRUE(out == expected) << "the reader read other bytes";
        }
    }
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"regular.wav", "w.fifo"}));
}

TEST(WavStream, ACharacterDeviceGetsTheStreamAndNothingRewritten) {
    const scratch_dir dir;
    const fs::path regular = dir / "regular.wav";
    ASSERT_EQ(run({"--frames", "60", "--wav", regular.string()}).status, 0);
    std::string stream = read_file(regular);
    stream.replace(4, 4, "\xFF\xFF\xFF\xFF");
    stream.replace(40, 4, "\xFF\xFF\xFF\xFF");
    // A terminal in raw mode, which passes every byte as it is; its other
    // end is read here while the run writes.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string device = ptsname(terminal);
    const int held = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(held, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(held, TCSANOW, &raw), 0);
    std::atomic<bool> ended{false};
    std::string got;
    std::thread reading([&] {
        for (;;) {
            pollfd ready = {terminal, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) {
                if (ended) return;  // and nothing more came
                continue;
            }
            char buffer[65536];
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n <= 0) return;
            got.append(buffer, static_cast<size_t>(n));
        }
    });
    const child_result r = run({"--frames", "60", "--wav", device});
    ended = true;
    reading.join();
    close(held);
    close(terminal);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("error: "), std::string::npos) << r.err;
    EXPECT_EQ(got.size(), stream.size());
    EXPECT_TRUE(got == stream) << "the terminal passed other bytes";
}

TEST(WavStream, AReaderThatLeavesBeforeTheEndFailsTheRun) {
    // Its first kilobyte taken, the pipe into the reader is gone; the run's
    // own status is the one that counts.
    std::vector<std::string> argv = {"/bin/bash", "-c", "\"$@\" | head -c 1000 > /dev/null; exit ${PIPESTATUS[0]}",
                                     "bash"};
    for (const std::string& a : demo({"--frames", "600", "--wav", "/dev/stdout"})) argv.push_back(a);
    const child_result r = run_child({argv}, child_limit(seconds(3)));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "error: "), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "error: cannot write /dev/stdout\n"), 1u) << r.err;
}

// ---- A WAV file that may be written but not read -------------------------------------

TEST(WavWriteOnlyFile, AFailedStartUpLeavesItByteForByte) {
    // Root reads any file, so the program runs as a user whom the mode binds.
    const std::string problem = unprivileged_problem();
    if (!problem.empty()) GTEST_SKIP() << problem;
    const scratch_dir dir;
    chmod(dir.c_str(), 0755);
    const fs::path wav = dir / "sound.wav";
    ASSERT_EQ(run({"--frames", "2", "--wav", wav.string()}).status, 0);
    const std::string old = read_file(wav);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(wav.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(wav.c_str(), 0222), 0);
    // A file-size limit below the header's 44 bytes: it cannot stand, and
    // the old bytes it would cover cannot be read to be put back.
    child_spec spec(unprivileged(demo({"--frames", "5", "--wav", wav.string()})));
    spec.soft_limits = {{RLIMIT_FSIZE, 20}};
    const child_result r = run_child(spec, child_limit(seconds(3)));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: cannot write " + wav.string() + "\n");
    ASSERT_EQ(chmod(wav.c_str(), 0644), 0);
    const std::string now = read_file(wav);
    EXPECT_TRUE(now == old) << "the old file now holds " << now.size() << " bytes, its sizes "
                            << (now.size() >= 8 ? le32(now, 4) : 0);
}

// ---- Waits on files that a stop ends ----------------------------------------------------

TEST(FileWaits, AStopEndsTheWaitForAPipesReaderAndTheRunEndsAsItWould) {
    const scratch_dir dir;
    const fs::path wav = dir / "out.wav";
    struct pipe_case {
        const char* what;
        std::string file;
        std::vector<std::string> args;
        fs::path sound;        // a WAV file the run writes too, complete at its end; empty: none
        bool idle_reader;      // a reader opens the pipe, but reads nothing
    };
    const std::string shot = (dir / "shot.png").string(), held = (dir / "held.png").string();
    const pipe_case cases[] = {
        {"the WAV file, at start-up", (dir / "sound.wav").string(), {"--wav", (dir / "sound.wav").string()}, {},
         false},
        {"a screenshot, at its frame", shot, {"--wav", wav.string(), "--screenshot", "0:" + shot}, wav, false},
        // A picture is more than a pipe holds.
        {"a screenshot whose reader takes nothing", held, {"--wav", wav.string(), "--screenshot", "0:" + held}, wav,
         true},
    };
    for (const pipe_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(wav);
        ASSERT_EQ(mkfifo(c.file.c_str(), 0600), 0);
        const int reader = c.idle_reader ? open(c.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        child_process p;
        ASSERT_TRUE(child_start(p, {demo(with({"--frames", "600"}, c.args))}, child_limit(seconds(3))));
        // No reader comes (or it takes nothing): the run waits, until it is
        // asked to stop. Headless, it sleeps nowhere else, so a stop now
        // comes inside the wait, not before it.
        ASSERT_TRUE(wait_until([&] { return child_waiting(p.pid); }, seconds(10))) << "the run never waited";
        kill(p.pid, SIGTERM);
        const child_result& r = child_finish(p);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count_of(r.err, "error: "), 1u) << r.err;
        EXPECT_EQ(count_of(r.err, "error: cannot write " + c.file + "\n"), 1u) << r.err;
        EXPECT_NE(r.err.find("[exec] native blocks "), std::string::npos) << "the run's normal end: " << r.err;
        if (!c.sound.empty()) {
            EXPECT_EQ(check_wav(c.sound), sound_bytes(1)) << "completed after frame 0";
        }
        EXPECT_TRUE(fs::is_fifo(c.file));
        if (reader >= 0) close(reader);
    }
}

TEST(FileWaits, AStopEndsTheWaitForTheMissesLockAndTheRunEndsAsItWould) {
    const scratch_dir dir;
    const fs::path misses = dir / "misses.txt", lock_file = dir / "misses.txt.lock", wav = dir / "out.wav";
    write_file(misses, "# another run's\n00C400\n");
    // The test plays another run that holds the lock.
    const int lock = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    child_process p;
    // Room for the whole 10 s wait, so that a stop it misses shows in its message.
    ASSERT_TRUE(child_start(p, {demo({"--frames", "60", "--dump-misses", misses.string(), "--wav", wav.string()})},
                            child_limit(seconds(12))));
    // Asleep between its tries of the lock: inside the wait, which sees the stop.
    ASSERT_TRUE(wait_until([&] { return child_holds_open(p.pid, lock_file) && child_waiting(p.pid); }, seconds(10)));
    kill(p.pid, SIGTERM);
    const child_result& r = child_finish(p);
    close(lock);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "error: "), 1u) << r.err;
    EXPECT_NE(r.err.find("error: cannot write " + misses.string() + ": the run was stopped while " +
                         lock_file.string() + " was held by another run\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(misses), "# another run's\n00C400\n");
    EXPECT_EQ(check_wav(wav), sound_bytes(60)) << "the WAV file is completed all the same";
}

TEST(FileWaits, ARegularFilePutWhereThePipeWasIsNotWrittenOver) {
    const scratch_dir dir;
    struct swap_case {
        const char* what;
        std::string file;
        std::vector<std::string> args;
    };
    const std::string wav = (dir / "sound.wav").string(), shot = (dir / "shot.png").string();
    const swap_case cases[] = {
        {"the WAV file, at start-up", wav, {"--wav", wav}},
        {"a screenshot, at its frame", shot, {"--screenshot", "0:" + shot}},
    };
    const std::string kept = "a file that took the pipe's place\n";
    for (const swap_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkfifo(c.file.c_str(), 0600), 0);
        child_process p;
        ASSERT_TRUE(child_start(p, {demo(with({"--frames", "5"}, c.args))}, child_limit(seconds(3))));
        ASSERT_TRUE(wait_until([&] { return child_waiting(p.pid); }, seconds(10))) << "the run never waited";
        write_file(dir / "aside", kept);
        fs::rename(dir / "aside", c.file);
        const child_result& r = child_finish(p);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count_of(r.err, "error: "), 1u) << r.err;
        EXPECT_EQ(count_of(r.err, "error: cannot write " + c.file + "\n"), 1u) << r.err;
        EXPECT_TRUE(read_file(c.file) == kept) << "written over";
        EXPECT_EQ(folder_names(dir), std::vector<std::string>{fs::path(c.file).filename()}) << "something was left";
        fs::remove(c.file);
    }
}

// ---- Replaced files: screenshots, the misses file, the recording ---------------------------

struct replaced_kind {
    const char* what;
    const char* name;
    std::vector<std::string> (*args)(const std::string& path);
    bool (*is_new)(const std::string& contents);
};

const replaced_kind REPLACED[] = {
    {"a screenshot", "shot.png", [](const std::string& p) { return std::vector<std::string>{"--frames", "2",
                                                                                            "--screenshot", "1:" + p}; },
     [](const std::string& c) { return c.size() == PNG_BYTES && c.compare(1, 3, "PNG") == 0; }},
    {"the misses file", "misses.txt",
     [](const std::string& p) { return std::vector<std::string>{"--frames", "60", "--dump-misses", p}; },
     [](const std::string& c) { return !c.empty() && c.size() % 7 == 0 && c.find('#') == std::string::npos; }},
    // The real ffmpeg: it opens the file by its name, as no stand-in need.
    {"the recording", "video.mp4",
     [](const std::string& p) { return std::vector<std::string>{"--frames", "3", "--record", p}; },
     [](const std::string& c) { return c.size() > 8 && c.compare(4, 4, "ftyp") == 0; }},
};

const char* OLD = "# an older file\n";

TEST(ReplacedFiles, KeepTheirModeWhateverTheUmask) {
    const scratch_dir dir;
    const mode_t umask_before = umask(022);
    // 0606: the umask would take the group's write bit. 06755: set-ID bits,
    // which a change of owner (root's too) clears.
    for (const mode_t mode : {mode_t{0606}, mode_t{06755}}) {
        for (const replaced_kind& k : REPLACED) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
            SCOPED_TRACE(std::string(k.what) + ", mode " + octal);
            const fs::path file = dir / k.name;
            write_file(file, OLD);
            ASSERT_EQ(chmod(file.c_str(), mode), 0);
            const child_result r = run(k.args(file.string()));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(k.is_new(read_file(file)));
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode) << "now " << std::oct << (st.st_mode & 07777);
        }
    }
    umask(umask_before);
}

TEST(ReplacedFiles, KeepTheirOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const scratch_dir dir;
    for (const replaced_kind& k : REPLACED) {
        SCOPED_TRACE(k.what);
        const fs::path file = dir / k.name;
        write_file(file, OLD);
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        const child_result r = run(k.args(file.string()));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(k.is_new(read_file(file)));
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
}

// Whoever writes through a link works where it leads: nothing can be made
// beside the links here.
TEST(ReplacedFiles, ALinkIsFollowedToItsTargetAndStaysALink) {
    const std::string problem = unprivileged_problem();
    if (!problem.empty()) GTEST_SKIP() << problem;
    const scratch_dir dir;
    const fs::path links = dir / "links", targets = dir / "targets";
    fs::create_directories(links);
    fs::create_directories(targets);
    std::vector<std::string> link_names, target_names;
    for (const replaced_kind& k : REPLACED) {
        for (const bool existing : {true, false}) {
            const std::string name = std::string(existing ? "old-" : "new-") + k.name;
            if (existing) {
                write_file(targets / name, OLD);
                chmod((targets / name).c_str(), 0666);
            }
            fs::create_symlink(targets / name, links / name);
            link_names.push_back(name);
            target_names.push_back(name);
            if (std::string(k.name) == "misses.txt") target_names.push_back(name + ".lock");
        }
    }
    chmod(dir.c_str(), 0755);
    chmod(links.c_str(), 0555);
    chmod(targets.c_str(), 0777);
    for (const replaced_kind& k : REPLACED) {
        for (const bool existing : {true, false}) {
            const std::string name = std::string(existing ? "old-" : "new-") + k.name;
            SCOPED_TRACE(std::string(k.what) + (existing ? ", over an older file" : ", a link to nothing yet"));
            const child_result r = run_child({unprivileged(demo(k.args((links / name).string())))},
                                             child_limit(seconds(3)));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(fs::is_symlink(links / name));
            EXPECT_EQ(fs::read_symlink(links / name), targets / name);
            EXPECT_TRUE(k.is_new(read_file(targets / name)));
        }
    }
    std::sort(link_names.begin(), link_names.end());
    std::sort(target_names.begin(), target_names.end());
    EXPECT_EQ(folder_names(links), link_names);
    EXPECT_EQ(folder_names(targets), target_names) << "a temporary file was left";
}

// Runs each kind over its old version in `folder`, as a user whom file
// modes bind, where that user may not replace it: each run fails, saying
// so once, and the old file stays as it was, its owner and mode too.
void expect_each_kept_from_another_user(const fs::path& folder, const char* what_went_wrong) {
    for (const replaced_kind& k : REPLACED) {
        SCOPED_TRACE(k.what);
        const std::string file = (folder / k.name).string();
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        const child_result r = run_child({unprivileged(demo(k.args(file)))}, child_limit(seconds(3)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count_of(r.err, "error: "), 1u) << r.err;
        EXPECT_EQ(count_of(r.err, "error: cannot write " + file + "\n"), 1u) << r.err;
        EXPECT_TRUE(read_file(file) == OLD) << what_went_wrong;
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid) << "it changed hands";
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

TEST(ReplacedFiles, InAFolderThatTakesNoNewFileTheOldOneStaysAsItWas) {
    const std::string problem = unprivileged_problem();
    if (!problem.empty()) GTEST_SKIP() << problem;
    const scratch_dir dir;
    const fs::path folder = dir / "closed";
    fs::create_directories(folder);
    for (const replaced_kind& k : REPLACED) {
        write_file(folder / k.name, OLD);
        chmod((folder / k.name).c_str(), 0666);  // the file may be written, the folder takes no new one
    }
    write_file(folder / "misses.txt.lock", "");  // an earlier run's: the lock can be taken
    chmod((folder / "misses.txt.lock").c_str(), 0666);
    const std::vector<std::string> names = folder_names(folder);
    chmod(dir.c_str(), 0755);
    chmod(folder.c_str(), 0555);
    expect_each_kept_from_another_user(folder, "rewritten in place");
    EXPECT_EQ(folder_names(folder), names);
}

// The folder would take the new version; the file itself may not be written.
TEST(ReplacedFiles, AFileTheUserMayNotWriteIsNotReplacedThoughItsFolderTakesNewFiles) {
    const std::string problem = unprivileged_problem();
    if (!problem.empty()) GTEST_SKIP() << problem;
    const scratch_dir dir;
    const fs::path folder = dir / "open";
    fs::create_directories(folder);
    std::vector<std::string> names = {"misses.txt.lock"};  // the misses file's run makes its lock
    for (const replaced_kind& k : REPLACED) {
        write_file(folder / k.name, OLD);
        chmod((folder / k.name).c_str(), 0444);
        names.push_back(k.name);
    }
    std::sort(names.begin(), names.end());
    chmod(dir.c_str(), 0755);
    chmod(folder.c_str(), 0777);
    expect_each_kept_from_another_user(folder, "replaced");
    EXPECT_EQ(folder_names(folder), names) << "a temporary file was left";
}

TEST(Screenshots, ALinkToNothingYetOnAFullDiskLeavesNothingThere) {
    const scratch_dir dir;
    test_mount disk;
    mount_tmpfs(disk, dir / "disk", 64 * 1024);
    if (!disk.problem.empty()) GTEST_SKIP() << "no small tmpfs here: " << disk.problem;
    const fs::path link = dir / "shot.png";
    fs::create_symlink(dir / "disk" / "shot.png", link);
    const child_result r = run({"--frames", "2", "--screenshot", "1:" + link.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "error: cannot write " + link.string() + "\n"), 1u) << r.err;
    EXPECT_EQ(folder_names(dir / "disk"), std::vector<std::string>{}) << "a cut-off picture was left";
}

// ---- A misses file too large for memory -------------------------------------------------

TEST(MissesMemory, AMergeUnderAnAddressSpaceLimitFitsOrIsReportedAndTheFileKept) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit of this test";
#endif
    const scratch_dir dir;
    const fs::path misses = dir / "misses.txt", lock_file = dir / "misses.txt.lock";
    // The limit is set from the same run of this build, held at the misses
    // file's lock: what it holds there (the merge gets a fixed room above
    // that), and its peak before (start-up must fit). So what start-up or
    // the frames take moves the limit with it.
    rlim_t peak = 0, at_merge = 0;
    {
        const int lock = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        child_process baseline;
        ASSERT_TRUE(child_start(baseline, {demo({"--frames", "5", "--dump-misses", misses.string()})},
                                child_limit(seconds(3))));
        ASSERT_TRUE(wait_until([&] { return child_holds_open(baseline.pid, lock_file) && child_waiting(baseline.pid); },
                               seconds(10)));
        std::istringstream status(read_file("/proc/" + std::to_string(baseline.pid) + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmPeak:", 0) == 0) peak = std::stoull(line.substr(7)) << 10;
            if (line.rfind("VmSize:", 0) == 0) at_merge = std::stoull(line.substr(7)) << 10;
        }
        close(lock);
        ASSERT_EQ(child_finish(baseline).status, 0) << baseline.result.err;
        ASSERT_GT(at_merge, 0u) << "no address space was read";
    }
    // The list of every even address (8,388,608 entries of 4 bytes, 32 MiB,
    // and up to half as much again while it doubles and moves) fits; the 30
    // million entries below, 120 MB, do not.
    constexpr rlim_t MERGE_ROOM = rlim_t{80} << 20;
    const rlim_t limit = std::max(peak + (rlim_t{8} << 20), at_merge + MERGE_ROOM);
    ASSERT_LT(limit - at_merge, rlim_t{112} << 20) << "start-up's peak leaves the merge room for the largest case";
    struct memory_case {
        const char* what;
        std::string (*text)();
        int status;
        std::string message;
    };
    const memory_case cases[] = {
        // 59 MB of lines, 32 MiB of entries: within the limit since the new text is never held whole.
        {"every even 24-bit address",
         [] {
             std::string t;
             char line[8];
             for (uint32_t a = 0; a < 0x1000000; a += 2) {
                 std::snprintf(line, sizeof line, "%06X\n", a);
                 t.append(line, 7);
             }
             return t;
         },
         0, " now lists 8388608\n"},
        // 30,000,000 entries of four bytes each: more than the limit leaves.
        {"thirty million short lines",
         [] {
             std::string t(60000000, '0');
             for (size_t i = 1; i < t.size(); i += 2) t[i] = '\n';
             return t;
         },
         1,
         "error: out of memory while merging " + misses.string() + "\n"},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(misses, c.text());
        // The big texts are not held by the test while the program runs.
        const child_result r = run({"--frames", "5", "--dump-misses", misses.string()}, {}, {{RLIMIT_AS, limit}});
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(read_file(misses) == c.text()) << "the file changed";
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"misses.txt", "misses.txt.lock"}));
    }
}

}  // namespace
