// How a run meets the signals and the display it is given: the real program
// on the demo ROM set, started with its stop signals blocked or SIGCHLD
// ignored (through env), held where a first stop signal does not end it,
// stopped while a slow recorder still takes its pictures, and in a window
// whose X server goes away or whose window another program destroys. Each
// run is time-limited by the child-process helper.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_checks.h"
#include "host/outputs.h"
#include "host/tests/tool_process.h"
#include "outputs_run.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// `program` (the demo run) started through env with `env_options` first.
std::vector<std::string> through_env(const std::vector<std::string>& env_options,
                                     const std::vector<std::string>& program) {
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), env_options.begin(), env_options.end());
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr uintmax_t WAV_HEADER = 44;

// ---- 1. A scripted-input file without end ---------------------------------------

TEST(ScriptLimit, AScriptWithoutEndIsRefusedBeforeAnyRomIsRead) {
    const scratch_dir dir;
    const fs::path huge = dir / "huge.txt";
    write_file(huge, "10 start\n");
    fs::resize_file(huge, (uint64_t{64} << 20) + 1);  // sparse: one byte past 64 MiB
    for (const std::string& script : {std::string("/dev/zero"), huge.string()}) {
        SCOPED_TRACE(script);
        // No ROM set at all: a script read after the ROMs would meet their absence first.
        const child_result r = run_child({{QUORVELL_BINARY, "--rom-path", (dir / "no-roms").string(), "--headless",
                                           "--input", script}},
                                         child_limit(seconds(2)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: cannot read " + script + ": larger than 64 MiB\n");
    }
}

// ---- 2. Stop signals left blocked by the parent -----------------------------------

TEST(StopSignals, ARunStartedWithThemBlockedStillEndsThroughItsEnd) {
    for (const int signal_number : STOP_SIGNALS) {
        SCOPED_TRACE(strsignal(signal_number));
        const scratch_dir dir;
        const fs::path wav = dir / "out.wav";
        child_process p;
        // No frame count: only the signal ends the run.
        ASSERT_TRUE(child_start(p, {through_env({"--block-signal=INT,TERM,HUP"}, demo({"--wav", wav.string()}))},
                                child_limit(seconds(3))));
        ASSERT_TRUE(wait_for_sound(wav));
        kill(p.pid, signal_number);
        const child_result& r = child_finish(p);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("[exec] "), std::string::npos) << r.err;
        EXPECT_GT(check_wav(wav), 0u);
    }
}

// ---- 3. A second signal where the first one does not end the wait ----------------

// Whether process `pid` sleeps in a write to a full pipe.
bool held_in_a_pipe_write(pid_t pid) {
    return read_file("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") != std::string::npos;
}

// Whether `signal_number` sent to process `pid` waits to be taken.
bool signal_pending(pid_t pid, int signal_number) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        if ((std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0) return true;
    }
    return false;
}

TEST(StopSignals, ASecondOneEndsARunHeldInAWriteOfItsMessagesAtOnce) {
    // 32 screenshots of frame 5 into /dev/null by a name of 4,009 characters:
    // their lines fill the standard-error pipe, which the test does not read
    // until the end, twice over, so the run is held in the write of one.
    std::string null_path = "/dev/";
    for (int i = 0; i < 2000; ++i) null_path += "./";
    null_path += "null";
    for (const int signal_number : STOP_SIGNALS) {
        SCOPED_TRACE(strsignal(signal_number));
        std::vector<std::string> args = {"--frames", "10"};
        for (int i = 0; i < 32; ++i) args.insert(args.end(), {"--screenshot", "5:" + null_path});
        child_process p;
        ASSERT_TRUE(child_start(p, {demo(args)}, child_limit(seconds(3))));
        ASSERT_TRUE(wait_until([&] { return held_in_a_pipe_write(p.pid); }, child_limit(seconds(2)), milliseconds(5))) << "the run was never held";
        kill(p.pid, signal_number);
        // Taken, and back in the write (or never out of it).
        ASSERT_TRUE(wait_until([&] { return !signal_pending(p.pid, signal_number); }, seconds(5)));
        ASSERT_TRUE(wait_until([&] { return !child_running(p.pid) || held_in_a_pipe_write(p.pid); }, seconds(5)));
        ASSERT_TRUE(child_running(p.pid) && held_in_a_pipe_write(p.pid)) << "the first signal ended the hold";
        kill(p.pid, signal_number);
        wait_until([&] { return !child_running(p.pid); }, seconds(3), milliseconds(5));
        EXPECT_FALSE(child_running(p.pid)) << "the second signal did not end the run";
        const child_result& r = child_finish(p);
        EXPECT_EQ(r.signal, signal_number) << "status " << r.status;
    }
}

// ---- A second signal under --record ------------------------------------------------

TEST(SecondStopUnderRecord, LeavesNoTemporaryFileAndNoRecorderBehind) {
    struct second_case {
        const char* what;
        bool existing;        // a video at the path, which must stay as it was
        bool at_recorder_end;  // the second signal comes once the recorder's input has ended
    };
    const second_case cases[] = {
        {"an existing video, the second signal while the end of the run waits for the recorder", true, true},
        {"no video yet, the second signal as soon as the first is taken", false, false},
    };
    for (const second_case& c : cases) {
        SCOPED_TRACE(c.what);
        const scratch_dir dir;
        // Writes every picture it is given into its file and never ends by
        // itself, nor does the process it started: so the run's end waits.
        const stand_in recorder(dir, "sleep 30 &\necho $! > \"$marks/child\"\ncat > \"$out\"\nnote eof\nwait\n");
        const fs::path video = dir / "rec.mp4";
        if (c.existing) write_file(video, "a precious video");
        child_process p;
        ASSERT_TRUE(child_start(p, {demo({"--record", video.string()}), {recorder.path_entry}},
                                child_limit(seconds(RECORDER_FINISH_SECONDS + 3))));
        const fs::path temporary = dir / (".quorvell-" + std::to_string(p.pid) + "-0.tmp.mp4");
        ASSERT_TRUE(wait_until_larger(temporary, 0, child_limit(seconds(3)))) << "the recording never began";
        kill(p.pid, SIGTERM);
        if (c.at_recorder_end) {
            ASSERT_TRUE(wait_for_file(recorder.mark("eof"), seconds(5)));
        } else {
            ASSERT_TRUE(wait_until([&] { return !signal_pending(p.pid, SIGTERM); }, seconds(5)));
        }
        kill(p.pid, SIGTERM);
        const child_result& r = child_finish(p);
        EXPECT_EQ(r.signal, SIGTERM) << "status " << r.status << "\n" << r.err;
        // The recorder and what it started are ended, so nothing writes the
        // file after the run; then its temporary file must be gone.
        expect_recorder_ended(recorder);
        EXPECT_EQ(folder_names(dir), c.existing ? (std::vector<std::string>{"bin", "rec.mp4"})
                                                : std::vector<std::string>{"bin"});
        if (c.existing) {
            EXPECT_EQ(read_file(video), "a precious video");
        }
    }
}

// ---- A stop signal during the start-up check of the outputs -------------------------

// The process that `parent` started (its only child); -1 while it has none.
pid_t child_of(pid_t parent) {
    std::istringstream children(read_file("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                                          "/children"));
    pid_t pid = -1;
    return children >> pid ? pid : -1;
}

// Whether process `pid` is held by its tracer in an openat of `path`.
bool held_in_open_of(pid_t pid, const std::string& path) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = read_file(proc + "/stat");
    const size_t state = stat.rfind(") ");
    if (state == std::string::npos || stat.compare(state + 2, 1, "t") != 0) return false;
    std::istringstream call(read_file(proc + "/syscall"));
    long number = -1;
    std::string dir_fd, name;
    if (!(call >> number >> dir_fd >> name) || number != SYS_openat) return false;
    const int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return false;
    std::string text(path.size() + 1, '\0');
    const ssize_t n = pread(mem, text.data(), text.size(), static_cast<off_t>(std::stoull(name, nullptr, 16)));
    close(mem);
    return n == static_cast<ssize_t>(text.size()) && text == path + '\0';
}

bool on_path(const std::string& program) {
    std::istringstream folders(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

TEST(StartUpCheck, AStopSignalWhileItLooksAtTheWavFileLeavesNoFile) {
    if (!on_path("strace")) GTEST_SKIP() << "strace, which holds the check's open, is not installed (scripts/deps.sh)";
    const child_result probe = run_child({{"strace", "-o", "/dev/null", "true"}}, child_limit(seconds(5)));
    if (probe.status != 0)
        GTEST_SKIP() << "strace cannot hold a system call here (status " << probe.status << "): " << probe.err;
    const scratch_dir dir;
    // As the run names it once its links are followed.
    const std::string wav = (fs::canonical(dir.path) / "a.wav").string();
    // The first open of the WAV file, which the check makes, is held for 2 s
    // once it has done its work; the stop signal comes during the hold.
    std::vector<std::string> argv = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=openat",
                                     "-e", "inject=openat:delay_exit=2000000:when=1", "-P", wav};
    for (const std::string& a : demo({"--frames", "5", "--wav", wav})) argv.push_back(a);
    child_process tracer;
    ASSERT_TRUE(child_start(tracer, {argv}, child_limit(seconds(5))));
    pid_t run_pid = -1;
    ASSERT_TRUE(wait_until([&] { return (run_pid = child_of(tracer.pid)) > 0 && held_in_open_of(run_pid, wav); },
                           child_limit(seconds(3))))
        << "the run was never seen in the open of " << wav;
    kill(run_pid, SIGTERM);
    const child_result& r = child_finish(tracer);
    EXPECT_FALSE(r.timed_out);
    // Nothing, or (had the stop come once the run catches it) a whole WAV file.
    if (fs::exists(wav)) {
        check_wav(wav);
    }
    const std::vector<std::string> names = folder_names(dir);
    EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"a.wav"}) << testing::PrintToString(names);
}

// ---- 4. The recording's exit under an inherited SIGCHLD setting ------------------

TEST(RecorderExit, AFailedRecordingIsSeenThoughTheParentIgnoredSigchld) {
    const scratch_dir dir;
    const stand_in recorder(dir, "cat > /dev/null\nexit 1\n");
    const std::string video = (dir / "video.mp4").string();
    const child_result r = run_child(
        {through_env({"--ignore-signal=CHLD"}, demo({"--frames", "5", "--record", video})), {recorder.path_entry}},
        child_limit(seconds(3)));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "error: recording of " + video + " failed: ffmpeg exited with status 1\n"), 1u)
        << r.err;
}

// ---- 5. A slow recorder after a stop ------------------------------------------------

// Takes 8 KiB every 0.05 s: a picture takes over a second, but no pause
// comes near the half second that a stopped run allows. What it takes stays
// in memory until its input ends (a file system busy with another test's
// writes may hold a write for longer than that); the mark "took" says that
// it has taken a whole picture.
const std::string SLOW_TAKER =
    "exec python3 -c '\n"
    "import os, sys, time\n"
    "taken = bytearray()\n"
    "while True:\n"
    "    chunk = os.read(0, 8192)\n"
    "    if not chunk:\n"
    "        break\n"
    "    taken += chunk\n"
    "    if len(taken) >= int(sys.argv[3]) and not os.path.exists(sys.argv[2]):\n"
    "        open(sys.argv[2], \"w\").close()\n"
    "    time.sleep(0.05)\n"
    "open(sys.argv[1], \"wb\").write(taken)\n"
    "' \"$out\" \"$marks/took\" " +
    std::to_string(PICTURE_BYTES) + "\n";

TEST(RecorderAfterStop, ARecorderThatKeepsTakingBytesIsGivenItsPicturesWhole) {
    const scratch_dir dir;
    const stand_in recorder(dir, SLOW_TAKER);
    const fs::path video = dir / "video.raw";
    child_process p;
    ASSERT_TRUE(
        child_start(p, {demo({"--record", video.string()}), {recorder.path_entry}}, child_limit(seconds(10))));
    ASSERT_TRUE(wait_for_file(recorder.mark("took"), child_limit(seconds(4)))) << "the recorder took no picture";
    kill(p.pid, SIGINT);
    const child_result& r = child_finish(p);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning: "), std::string::npos) << r.err;
    // The end of the run hands over one more picture after the stop, which
    // the recorder takes over more than a second.
    EXPECT_GE(pictures_in(video), 2u);
}

// ---- 6. The display goes away under a windowed run -----------------------------------

// A top-level window of the X server named `title`, or 0.
Window window_named(Display* display, const char* title) {
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (std::strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// The server ends, or another program destroys the window (as `xdotool
// windowclose` does), which Xlib would end the process for at the window's
// next request.
TEST(LostDisplay, TheRunEndsThroughItsEndWithEveryFileComplete) {
    struct lost_case {
        const char* what;
        std::vector<std::string> args;
        // A file that shows the run got there once it holds more than its
        // header; or, with `lock_held`, the misses file's lock, which the
        // test holds until the display is gone: there once the run has it open.
        const char* wait_for;
        bool lock_held;
        bool before_reports;   // the display is lost before the end of the run begins
        size_t pictures;       // in the finished recording; 0: any number but none
    };
    const lost_case cases[] = {
        {"while the frames run", {}, "out.wav", false, true, 0},
        {"while the end of the run waits for the recorder", {"--frames", "30"}, "bin/eof", false, false, 30},
        {"while the end of the run waits for the misses file's lock", {"--frames", "30"}, "misses.txt.lock", true,
         false, 30},
    };
    for (const bool window_destroyed : {false, true}) {
        for (const lost_case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(window_destroyed ? "another program destroys the window" : "the X server ends");
            const scratch_dir dir;
            // Its file appears only once its input has ended and it has finished.
            const stand_in recorder(
                dir, "cat > \"$out.part\"\necho > \"$marks/eof\"\nsleep 0.5\nmv \"$out.part\" \"$out\"\n");
            virtual_display display;
            start_virtual_display(display);
            ASSERT_GE(display.number, 0);
            std::string name = ":";
            name += std::to_string(display.number);
            const fs::path wav = dir / "out.wav", misses = dir / "misses.txt", video = dir / "video.raw";
            const std::string shot = (dir / "shot.png").string();
            std::vector<std::string> env = window_leak_settings(dir);
            env.insert(env.end(), {recorder.path_entry, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
            std::vector<std::string> args = {"--wav", wav.string(), "--dump-misses", misses.string(),
                                             "--record", video.string(), "--screenshot", "1000000:" + shot};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const std::vector<std::string> argv = windowed(args);
            const fs::path there = dir / c.wait_for;
            const int lock = c.lock_held ? open(there.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666) : -1;
            if (c.lock_held) {
                ASSERT_GE(lock, 0);
                ASSERT_EQ(flock(lock, LOCK_EX), 0);
            }
            child_process p;
            ASSERT_TRUE(child_start(p, {argv, env}, child_limit(seconds(4))));
            if (c.lock_held) {
                ASSERT_TRUE(wait_until([&] { return child_holds_open(p.pid, there); }, child_limit(seconds(3))));
            } else {
                ASSERT_TRUE(wait_until_larger(there, c.before_reports ? WAV_HEADER : 0, child_limit(seconds(3))));
            }
            if (window_destroyed) {
                Display* x = XOpenDisplay(name.c_str());
                ASSERT_NE(x, nullptr);
                Window window = 0;
                EXPECT_TRUE(wait_until([&] { return (window = window_named(x, "Quorvell")) != 0; },
                                       child_limit(seconds(2)), std::chrono::milliseconds(20)));
                if (window != 0) XDestroyWindow(x, window);
                XCloseDisplay(x);
            } else {
                kill(display.pid, SIGKILL);
                stop_virtual_display(display);
            }
            if (lock >= 0) close(lock);
            const child_result& r = child_finish(p);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 1);
            const std::string lost = window_destroyed
                                         ? "error: the display " + name + " refused a request of the window: Bad"
                                         : "error: the display " + name + " was lost\n";
            EXPECT_EQ(count_of(r.err, "error: "), 1u) << r.err;
            const size_t at = r.err.find(lost);
            EXPECT_NE(at, std::string::npos) << r.err;
            EXPECT_EQ(at < r.err.find("[exec] "), c.before_reports) << r.err;
            EXPECT_EQ(
                count_of(r.err, "warning: screenshot " + shot + " not written: the run ended before frame 1000000\n"),
                1u)
                << r.err;
            EXPECT_GT(check_wav(wav), 0u);
            EXPECT_NE(r.err.find(" now lists "), std::string::npos) << r.err;
            EXPECT_TRUE(fs::exists(misses));
            EXPECT_GT(pictures_in(video), 0u) << "the recording was not finished before the run ended";
            if (c.pictures != 0) {
                EXPECT_EQ(pictures_in(video), c.pictures);
            }
        }
    }
}

}  // namespace
