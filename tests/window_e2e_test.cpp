// The window run as the real program on the demo ROM set where its
// surroundings fail it: the audio device goes away, there is no display at
// all. Each run is time-limited by the child-process helper.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_checks.h"
#include "outputs_run.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// ---- The audio device goes away -------------------------------------------------

TEST(LostAudioDevice, OneWarningAndTheRunGoesOnAsWithoutSound) {
    const scratch_dir dir;
    const fs::path windowed_wav = dir / "window.wav", headless_wav = dir / "headless.wav";
    // SDL's disk driver gives up a device whose file takes nothing, and
    // reports it removed, as it does a sound server that went away.
    const child_result r = run_child({windowed({"--frames", "60", "--wav", windowed_wav.string()}),
                                      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/full"}},
                                     child_limit(seconds(4)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "error: "), 0u) << r.err;
    EXPECT_EQ(count_of(r.err, "warning: no sound: the audio device was lost; the run goes on without sound\n"), 1u)
        << r.err;
    // The sound of the run is all there, as in a run without any sound device.
    const child_result h = run({"--frames", "60", "--wav", headless_wav.string()});
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_GT(check_wav(windowed_wav), 0u);
    EXPECT_EQ(read_file(windowed_wav), read_file(headless_wav));
}

// ---- No display at all ---------------------------------------------------------

// The demo through env with the display variables (and a video driver named
// by the test's own surroundings) taken away, then `settings` set.
std::vector<std::string> without_display(const std::vector<std::string>& settings,
                                         const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER"};
    argv.insert(argv.end(), settings.begin(), settings.end());
    const std::vector<std::string> program = windowed(args);
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

TEST(NoDisplay, AWindowRunEndsAtOnceAndTouchesNoOutput) {
    const scratch_dir dir;
    const stand_in recorder(dir, "note started\ncat > /dev/null\n");
    const fs::path wav = dir / "out.wav", video = dir / "video.mp4", misses = dir / "misses.txt";
    write_file(wav, "an older WAV file");
    write_file(video, "an older video");
    write_file(misses, "C00262\n");
    const std::vector<std::string> leak_settings = window_leak_settings(dir);
    const std::vector<std::string> names = folder_names(dir);
    // A folder of its own keeps the Wayland library from complaining that
    // there is none.
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir.string();
    struct display_case {
        const char* what;
        std::vector<std::string> settings;
    };
    const display_case cases[] = {
        {"DISPLAY and WAYLAND_DISPLAY unset", {}},
        {"DISPLAY naming a display that is not there", {"DISPLAY=:60999"}},
    };
    for (const display_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> settings = leak_settings;
        settings.insert(settings.end(), {recorder.path_entry, runtime, "SDL_AUDIODRIVER=dummy"});
        settings.insert(settings.end(), c.settings.begin(), c.settings.end());
        const std::vector<std::string> args = {"--wav", wav.string(), "--record", video.string(), "--dump-misses",
                                               misses.string(), "--screenshot", "0:" + (dir / "shot.png").string()};
        const child_result r = run_child({without_display(settings, args)}, child_limit(seconds(3)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: no display was found for the window; --headless runs without one\n");
        EXPECT_EQ(read_file(wav), "an older WAV file");
        EXPECT_EQ(read_file(video), "an older video");
        EXPECT_EQ(read_file(misses), "C00262\n");
        EXPECT_EQ(folder_names(dir), names) << "a file was made";
        EXPECT_FALSE(fs::exists(recorder.mark("started"))) << "ffmpeg was started";
    }
}

TEST(NoDisplay, AnInvisibleDriverNamedInSdlVideodriverStillRuns) {
    const scratch_dir dir;
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir.string();
    // SDL reads the variable as a list, in any case of letters.
    for (const char* driver : {"dummy", "offscreen", "x11,OFFSCREEN"}) {
        SCOPED_TRACE(driver);
        const fs::path wav = dir / "out.wav";
        std::vector<std::string> settings = window_leak_settings(dir);
        settings.insert(settings.end(), {runtime, "SDL_AUDIODRIVER=dummy", std::string("SDL_VIDEODRIVER=") + driver});
        const child_result r =
            run_child({without_display(settings, {"--frames", "3", "--wav", wav.string()})}, child_limit(seconds(3)));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count_of(r.err, "error: "), 0u) << r.err;
        EXPECT_GT(check_wav(wav), 0u);
    }
}

}  // namespace
