// How a run meets the signals and the display it is given: the real program
// on the demo ROM set, started with its stop signals blocked or SIGCHLD
// ignored (through env), held where a first stop signal does not end it,
// stopped while a slow recorder still takes its pictures, and in a window
// whose X server goes away or whose window another program destroys. Each
// run is time-limited by the child-process helper.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_checks.h"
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
        usleep(200000);
        ASSERT_TRUE(child_running(p.pid) && held_in_a_pipe_write(p.pid)) << "the first signal ended the hold";
        kill(p.pid, signal_number);
        wait_until([&] { return !child_running(p.pid); }, seconds(3), milliseconds(5));
        EXPECT_FALSE(child_running(p.pid)) << "the second signal did not end the run";
        const child_result& r = child_finish(p);
        EXPECT_EQ(r.signal, signal_number) << "status " << r.status;
    }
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
        const char* wait_for;  // a file that shows the run got there once it holds more than its header
        bool before_reports;   // the display is lost before the end of the run begins
    };
    const lost_case cases[] = {
        {"while the frames run", {}, "out.wav", true},
        {"while the end of the run waits for the recorder", {"--frames", "30"}, "bin/eof", false},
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
            std::vector<std::string> argv = {QUORVELL_BINARY, "--rom-path", DEMO_ROMS_DIR, "--wav", wav.string(),
                                             "--dump-misses", misses.string(), "--record", video.string(),
                                             "--screenshot", "1000000:" + shot};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            child_process p;
            ASSERT_TRUE(child_start(p, {argv, env}, child_limit(seconds(4))));
            ASSERT_TRUE(
                wait_until_larger(dir / c.wait_for, c.before_reports ? WAV_HEADER : 0, child_limit(seconds(3))));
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
        }
    }
}

}  // namespace
