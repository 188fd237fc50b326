// The window for real under a virtual X server (checked by a screenshot of
// the X display), sound through SDL's disk audio driver, gamepads through
// SDL's virtual joysticks. Runs without a window manager.
#include "host/sdl_front_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/stop_signals.h"
#include "host/outputs.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t TOP_LEFT = 0xFFC00000;
constexpr uint32_t TOP_RIGHT = 0xFF00C000;
constexpr uint32_t BOTTOM_LEFT = 0xFF0000C0;
constexpr uint32_t BOTTOM_RIGHT = 0xFFC0C0C0;
constexpr uint32_t BLACK = 0xFF000000;

std::vector<uint32_t> quadrant_picture() {
    std::vector<uint32_t> picture(FRAMEBUFFER_PIXELS);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const bool top = y < SCREEN_HEIGHT / 2;
            const bool left = x < SCREEN_WIDTH / 2;
            picture[y * SCREEN_WIDTH + x] = top ? (left ? TOP_LEFT : TOP_RIGHT) : (left ? BOTTOM_LEFT : BOTTOM_RIGHT);
        }
    }
    return picture;
}

// The whole X screen as 0xFFRRGGBB pixels, through xwd and ImageMagick.
std::vector<uint32_t> screenshot(const fs::path& dir, int display) {
    const std::string file = (dir / "root.xwd").string();
    std::string name = ":";
    name += std::to_string(display);
    const tool_result grab = run_tool({"xwd", "-root", "-silent", "-display", name, "-out", file});
    EXPECT_EQ(grab.status, 0) << grab.err;
    const tool_result rgb = run_tool({"convert", "xwd:" + file, "-depth", "8", "rgb:-"});
    EXPECT_EQ(rgb.status, 0) << rgb.err;
    std::vector<uint32_t> pixels(rgb.out.size() / 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(rgb.out.data() + 3 * i);
        pixels[i] = 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
    }
    return pixels;
}

struct probe {
    int x, y;  // in the window
    uint32_t colour;
};

// A 1000 × 500 window shows the picture at 714 × 500 from x = 143.
const probe LETTERBOX[] = {
    {142, 250, BLACK},       {857, 250, BLACK},        {143, 0, TOP_LEFT},     {856, 0, TOP_RIGHT},
    {143, 499, BOTTOM_LEFT}, {856, 499, BOTTOM_RIGHT}, {496, 120, TOP_LEFT},   {504, 120, TOP_RIGHT},
    {300, 247, TOP_LEFT},    {300, 253, BOTTOM_LEFT},  {0, 0, BLACK},          {999, 499, BLACK},
};

int mismatches(const std::vector<uint32_t>& screen, int left, int top) {
    int wrong = 0;
    for (const probe& p : LETTERBOX) {
        const size_t at = static_cast<size_t>(top + p.y) * 1280 + left + p.x;
        if (at >= screen.size() || screen[at] != p.colour) ++wrong;
    }
    return wrong;
}

void push_key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    event.key.windowID = SDL_GetWindowID(sdl_state.window);
    SDL_PushEvent(&event);
}

std::vector<int16_t> sound(size_t frames, int seed) {
    std::vector<int16_t> samples(2 * frames);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 31 + seed * 1000 + 1);
    return samples;
}

TEST(SdlFrontEnd, TheWindowLetterboxesThePictureTogglesFullscreenAndQuitsOnEscape) {
    const scratch_dir dir;
    virtual_display display;
    start_virtual_display(display);
    ASSERT_GE(display.number, 0);
    setenv("SDL_VIDEODRIVER", "x11", 1);
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's software GL driver leaks and is unloaded before the leak report,
    // so its frames cannot be excused by name; under the sanitizers the
    // window is drawn by SDL's software renderer instead.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
#endif
    setenv("SDL_AUDIODRIVER", "disk", 1);
    const std::string audio_file = (dir / "audio.raw").string();
    setenv("SDL_DISKAUDIOFILE", audio_file.c_str(), 1);

    testing::internal::CaptureStderr();
    ASSERT_EQ(host_open("Quorvell", 1, false, nullptr, false), 0);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("audio: 55555 Hz stereo\n"), std::string::npos) << messages;
    EXPECT_STREQ(SDL_GetWindowTitle(sdl_state.window), "Quorvell");
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_state.window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 224);

    SDL_SetWindowPosition(sdl_state.window, 40, 30);
    SDL_SetWindowSize(sdl_state.window, 1000, 500);
    const std::vector<uint32_t> picture = quadrant_picture();
    input_state input{};
    int wrong = 1;
    for (int attempt = 0; attempt < 40 && wrong != 0; ++attempt) {
        ASSERT_EQ(host_frame(picture.data(), input), 1);
        int rw = 0, rh = 0;
        SDL_GetRendererOutputSize(sdl_state.renderer, &rw, &rh);
        if (rw != 1000 || rh != 500) continue;  // the X server has not resized it yet
        int x = 0, y = 0;
        SDL_GetWindowPosition(sdl_state.window, &x, &y);
        wrong = mismatches(screenshot(dir, display.number), x, y);
    }
    EXPECT_EQ(wrong, 0) << "the screen does not show the picture at 714 x 500 from x = 143";

    // Sound: three frames' worth queued back to back reach the device intact.
    std::string queued;
    for (int i = 0; i < 3; ++i) {
        const std::vector<int16_t> s = sound(938, i);
        host_audio(s.data(), 938);
        queued.append(reinterpret_cast<const char*>(s.data()), s.size() * 2);
    }
    EXPECT_TRUE(sdl_state.audio_started);
    for (int i = 0; i < 100 && SDL_GetQueuedAudioSize(sdl_state.audio_device) > 0; ++i) SDL_Delay(20);
    SDL_Delay(100);  // the last buffer is written after it leaves the queue

    push_key(SDLK_F11);
    EXPECT_EQ(host_frame(picture.data(), input), 1);
    EXPECT_TRUE(sdl_state.fullscreen_on);
    EXPECT_NE(SDL_GetWindowFlags(sdl_state.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    push_key(SDLK_RETURN);  // Return alone does nothing
    EXPECT_EQ(host_frame(picture.data(), input), 1);
    EXPECT_TRUE(sdl_state.fullscreen_on);
    push_key(SDLK_RETURN, KMOD_RALT);
    EXPECT_EQ(host_frame(picture.data(), input), 1);
    EXPECT_FALSE(sdl_state.fullscreen_on);
    EXPECT_EQ(SDL_GetWindowFlags(sdl_state.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);

    push_key(SDLK_ESCAPE);
    EXPECT_EQ(host_frame(picture.data(), input), 0);
    host_close();
    stop_virtual_display(display);

    const std::string written = read_file(audio_file);
    const size_t start = written.find(queued.substr(0, 16));
    ASSERT_NE(start, std::string::npos) << "the sound never reached the device";
    EXPECT_TRUE(written.compare(start, queued.size(), queued) == 0) << "the device got the sound with gaps";
}

// The tests below need no X server: SDL's dummy video driver has windows
// with a software renderer.
void use_dummy_drivers(const fs::path& dir, const char* audio_delay_ms) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "audio.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", audio_delay_ms, 1);
}

// The window on the dummy drivers, its start-up messages swallowed.
void open_dummy_window(const fs::path& dir, const char* audio_delay_ms, bool fullscreen = false) {
    use_dummy_drivers(dir, audio_delay_ms);
    testing::internal::CaptureStderr();
    const int opened = host_open("Quorvell", 1, false, nullptr, fullscreen);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, 0);
}

TEST(SdlFrontEnd, AnInvisibleVideoDriverCountsAsADisplayOnlyWhenNamed) {
    struct driver_case {
        const char* driver;  // what SDL chose
        const char* asked;   // SDL_VIDEODRIVER
        bool found;
    };
    const driver_case cases[] = {
        {"x11", nullptr, true},
        {"wayland", "", true},
        {"KMSDRM", nullptr, true},
        {"offscreen", nullptr, false},
        {"dummy", nullptr, false},
        {"offscreen", "", false},
        {"dummy", "dummy", true},
        {"offscreen", "offscreen", true},
        {"offscreen", "x11,OFFSCREEN", true},  // a list, in any case of letters
        {"offscreen", "offscreen,x11", true},
        {"offscreen", "x11", false},
        {"offscreen", "offscreenx", false},
        {"offscreen", "offscr", false},
        {"dummy", "x11,,wayland", false},
        {nullptr, nullptr, false},
    };
    for (const driver_case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.driver ? c.driver : "(none)") << ", asked for "
                                        << (c.asked ? c.asked : "(unset)"));
        EXPECT_EQ(sdl_display_found(c.driver, c.asked), c.found);
    }
}

TEST(SdlFrontEnd, QuitRequestsAndScaleBelowOne) {
    const scratch_dir dir;
    use_dummy_drivers(dir, "0");
    struct scale_case {
        int32_t scale;
        int w, h;
    };
    for (const scale_case c : {scale_case{0, 320, 224}, scale_case{-5, 320, 224}, scale_case{2, 640, 448}}) {
        SCOPED_TRACE(c.scale);
        testing::internal::CaptureStderr();
        ASSERT_EQ(host_open("Quorvell", c.scale, false, nullptr, false), 0);
        testing::internal::GetCapturedStderr();
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl_state.window, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        input_state input{};
        EXPECT_EQ(host_frame(nullptr, input), 1);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        EXPECT_EQ(host_frame(nullptr, input), 0);
        host_close();
    }
}

// A model of an audio device and of the clock, in place of SDL's: the
// device takes whole buffers from the queue at its rate, as a sound server
// asks for them, and may take one at once and then nothing for a while; the
// clock moves only when the front end sleeps or the test says a frame ran.
struct model_device {
    int32_t frame_bytes = 4;
    uint32_t take_bytes = 4096;  // what it takes at a time
    uint64_t take_ns = 0;        // time between two takes
    uint64_t first_gap_ns = 0;   // after its first take, before the second
    uint64_t now_ns = 0;
    bool started = false;
    uint64_t next_take_ns = 0;
    uint64_t takes = 0;
    uint32_t queued = 0;
    // What it saw while `counting`.
    bool counting = false;
    uint64_t silence_bytes = 0;  // queued pieces that are all zero
    uint64_t ran_dry = 0;        // takes that found less than a buffer
    uint64_t uneven_pieces = 0;  // pieces that end inside a device frame (always counted)
    uint64_t sound_pieces = 0;
};

model_device model;
constexpr uint64_t MODEL_FREQUENCY = 1000000000;  // counter ticks are nanoseconds

void model_catch_up() {
    while (model.started && model.next_take_ns <= model.now_ns) {
        if (model.counting && model.queued < model.take_bytes) ++model.ran_dry;
        model.queued -= std::min(model.queued, model.take_bytes);
        model.next_take_ns += ++model.takes == 1 ? model.first_gap_ns : model.take_ns;
    }
}

Uint64 model_counter() {
    model_catch_up();
    return model.now_ns;
}
Uint64 model_frequency() { return MODEL_FREQUENCY; }
// Wakes a little after the whole milliseconds asked for, as a loaded host does.
void model_delay(Uint32 ms) {
    model.now_ns += uint64_t{ms} * 1000000 + 150000;
    model_catch_up();
}
Uint32 model_queued(SDL_AudioDeviceID) {
    model_catch_up();
    return model.queued;
}
int model_queue(SDL_AudioDeviceID, const void* data, Uint32 bytes) {
    model_catch_up();
    if (bytes % static_cast<uint32_t>(model.frame_bytes) != 0) ++model.uneven_pieces;
    const auto* p = static_cast<const uint8_t*>(data);
    const bool silent = std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; });
    if (model.counting && silent) model.silence_bytes += bytes;
    if (!silent) ++model.sound_pieces;
    model.queued += bytes;
    if (!model.started) {
        // Unpaused once the start's silence is queued: the first take comes
        // at once after that.
        model.started = true;
        model.next_take_ns = model.now_ns + 1;
    }
    return 0;
}

// The model in place of SDL's clock and queue for one test.
struct model_installed {
    model_installed() { sdl_clock = {model_counter, model_frequency, model_delay, model_queued, model_queue}; }
    ~model_installed() { sdl_clock = sdl_clock_and_queue{}; }
    model_installed(const model_installed&) = delete;
    model_installed& operator=(const model_installed&) = delete;
};

// The device the front end talks to, `rate` Hz and `channels` channels of
// signed 16 bits, taking `take_frames` at a time; resampled when it is not
// 55,555 Hz stereo. The window is opened on the dummy drivers first.
void open_model_window(int32_t rate, int channels, uint32_t take_frames, uint64_t first_gap_ns) {
    model = model_device{};
    model.frame_bytes = 2 * channels;
    model.take_bytes = take_frames * static_cast<uint32_t>(model.frame_bytes);
    model.take_ns = uint64_t{take_frames} * MODEL_FREQUENCY / static_cast<uint64_t>(rate);
    model.first_gap_ns = std::max(first_gap_ns, model.take_ns);
    model.now_ns = 1000000000;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testing::internal::CaptureStderr();
    const int opened = host_open("Quorvell", 1, false, nullptr, false);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, 0);
    ASSERT_NE(sdl_state.audio_device, 0u);
    sdl_state.device_rate = rate;
    sdl_state.device_frame_bytes = model.frame_bytes;
    if (rate != DEVICE_SOUND_RATE || channels != 2) {
        sdl_state.audio_stream = SDL_NewAudioStream(AUDIO_S16LSB, 2, DEVICE_SOUND_RATE, AUDIO_S16LSB,
                                                    static_cast<Uint8>(channels), rate);
        ASSERT_NE(sdl_state.audio_stream, nullptr) << SDL_GetError();
    }
}

// Sound that is never silent, so that silence on the device is the front end's.
std::vector<int16_t> loud_sound(size_t frames) {
    std::vector<int16_t> samples(2 * frames);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(3000 + (i / 2) % 500);
    return samples;
}

// The machine makes 4,000,000 / 72 sound frames a second and 59.185606
// pictures: 2,816 / 3 a frame, as 939, 939 and 938 in turn.
uint64_t sound_frames_of(int64_t frame) { return (frame + 1) * 2816 / 3 - frame * 2816 / 3; }

TEST(SdlFrontEnd, PacingAndTheQueueAgreeAgainstAModelDevice) {
    struct model_case {
        const char* what;
        int32_t rate;
        int channels;
        uint32_t take_frames;
        double frame_ms;      // how long the machine takes for a frame, on average
        double first_gap_ms;  // after the device's first take
    };
    const model_case cases[] = {
        {"55,555 Hz, 1,024 frames taken at a time", 55555, 2, 1024, 3, 0},
        {"55,555 Hz, 2,048 frames at a time, slow frames", 55555, 2, 2048, 12, 0},
        {"48 kHz, resampled", 48000, 2, 1024, 6, 0},
        {"48 kHz, six channels, 512 frames at a time", 48000, 6, 512, 4, 0},
        {"a device that takes nothing for 90 ms after its first buffer", 55555, 2, 1024, 3, 90},
        {"one that takes nothing for 380 ms", 55555, 2, 1024, 3, 380},
        {"a device asleep for 1.9 s", 55555, 2, 1024, 3, 1900},
    };
    constexpr int64_t FRAMES = 1800;
    constexpr int64_t SETTLED = 300;  // from here on the run is steady
    const std::vector<int16_t> s = loud_sound(1000);
    for (const model_case& c : cases) {
        SCOPED_TRACE(c.what);
        const scratch_dir dir;
        const model_installed installed;
        ASSERT_NO_FATAL_FAILURE(
            open_model_window(c.rate, c.channels, c.take_frames, static_cast<uint64_t>(c.first_gap_ms * 1e6)));
        const double bytes_per_ms = c.rate * 2.0 * c.channels / 1000;
        std::vector<uint64_t> frame_start(FRAMES);
        int64_t dropped = 0;
        double most_queued_ms = 0;
        uint32_t lcg = 12345;
        for (int64_t frame = 0; frame < FRAMES; ++frame) {
            model.counting = frame >= SETTLED;
            input_state input{};
            ASSERT_EQ(host_frame(nullptr, input), 1);
            frame_start[frame] = model.now_ns;
            lcg = lcg * 1103515245 + 12345;
            model.now_ns += static_cast<uint64_t>(c.frame_ms * 1e6 * (0.5 + (lcg >> 16) / 65536.0));
            const uint64_t pieces = model.sound_pieces;
            host_audio(s.data(), sound_frames_of(frame));
            if (model.sound_pieces == pieces) ++dropped;
            most_queued_ms = std::max(most_queued_ms, sdl_state.queued_before_sound / bytes_per_ms);
        }
        host_close();

        const double seconds = static_cast<double>(frame_start[FRAMES - 1] - frame_start[FRAMES - 1201]) / 1e9;
        EXPECT_NEAR(1200 / seconds, PACED_FRAME_RATE, PACED_FRAME_RATE * 0.002);
        EXPECT_EQ(model.silence_bytes, 0u) << "silence was cut into steady play";
        EXPECT_EQ(model.ran_dry, 0u);
        EXPECT_EQ(model.uneven_pieces, 0u) << "a piece ended inside a device frame";
        EXPECT_EQ(dropped, 0) << "sound was dropped";
        EXPECT_LT(most_queued_ms, 100) << "the sound lagged";
    }
}

// A device that takes all the start's silence at once and then nothing more,
// so the queue grows by exactly what the front end queues.
void open_device_asleep() { open_model_window(DEVICE_SOUND_RATE, 2, 2048, uint64_t{1} << 62); }

// The first sound waits for a device that does not take its start, up to
// its limit; a stop ends that wait at once, as it ends the run.
TEST(SdlFrontEnd, AStopEndsTheWaitForADeviceSlowToStart) {
    const scratch_dir dir;
    const model_installed installed;
    const std::vector<int16_t> s = loud_sound(939);
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "a stop came before the first sound" : "no stop");
        // A small first take and then nothing: most of the start's silence stays.
        ASSERT_NO_FATAL_FAILURE(open_model_window(DEVICE_SOUND_RATE, 2, 256, uint64_t{1} << 62));
        input_state input{};
        ASSERT_EQ(host_frame(nullptr, input), 1);
        host_stop_requested = stopped ? 1 : 0;
        const uint64_t before = model.now_ns;
        host_audio(s.data(), 939);
        const double waited_ms = static_cast<double>(model.now_ns - before) / 1e6;
        host_stop_requested = 0;
        host_close();
        if (stopped) {
            EXPECT_LT(waited_ms, 5) << "the stop did not end the wait";
        } else {
            EXPECT_GT(waited_ms, 1900) << "the first sound did not wait for the device";
        }
    }
}

TEST(SdlFrontEnd, TheAudioQueueIsFilledUpToItsLowMarkAndDropsAboveItsHighMark) {
    const scratch_dir dir;
    const model_installed installed;
    setenv("KV_AUDIO_DEBUG", "1", 1);
    ASSERT_NO_FATAL_FAILURE(open_device_asleep());
    testing::internal::CaptureStderr();
    const std::vector<int16_t> s = sound(4096, 0);
    host_audio(s.data(), 100);
    const Uint32 after_first = model.queued;
    for (int call = 2; call <= 4; ++call) host_audio(s.data(), 4096);
    host_audio(s.data(), 2345);  // leaves 66,700 bytes queued, just above the mark
    const Uint32 at_the_mark = model.queued;
    for (int call = 6; call <= 60; ++call) host_audio(s.data(), 4096);
    const Uint32 after_all = model.queued;
    host_close();
    const std::string messages = testing::internal::GetCapturedStderr();
    unsetenv("KV_AUDIO_DEBUG");

    // 35 ms of silence first, at 222 bytes a millisecond, cut to whole frames.
    EXPECT_EQ(after_first, 7768u + 400u);
    EXPECT_EQ(at_the_mark, 66700u);
    EXPECT_EQ(after_all, 66700u);  // above 300 ms (66,600 bytes) every frame is dropped
    EXPECT_EQ(model.uneven_pieces, 0u);
    std::string expected;
    for (int call = 6; call <= 60; ++call) {
        if (call == 60) expected += "[audio] queued 300 ms, in 4096 frames\n";
        expected += "[audio] dropping a frame (queue high)\n";
    }
    EXPECT_EQ(messages, expected);
}

TEST(SdlFrontEnd, SoundIsDroppedOnlyAboveThe300MsMark) {
    const scratch_dir dir;
    const model_installed installed;
    ASSERT_NO_FATAL_FAILURE(open_device_asleep());
    const std::vector<int16_t> s = sound(100, 0);
    host_audio(s.data(), 100);  // starts the device
    struct mark_case {
        Uint32 before;
        Uint32 after;
    };
    // 300 ms at 222 bytes a millisecond is 66,600 bytes.
    for (const mark_case c : {mark_case{66601, 66601}, mark_case{66600, 66600 + 400}}) {
        SCOPED_TRACE(c.before);
        model.queued = c.before;
        host_audio(s.data(), 100);
        EXPECT_EQ(model.queued, c.after);
    }
    host_close();
}

TEST(SdlFrontEnd, SilenceGoesBeforeASoundOnlyNearAnEmptyQueueAndInWholeFrames) {
    struct silence_case {
        int32_t rate;
        int channels;
        Uint32 queued;
        uint64_t silence;  // bytes
    };
    // Bytes a millisecond (the fraction dropped): 222 at 55,555 Hz stereo,
    // 192 at 48 kHz stereo, 529 at 44.1 kHz in six channels (12-byte frames).
    // The guard is 5 ms; the silence fills the queue to 35 ms.
    const silence_case cases[] = {
        {55555, 2, 0, 7768},    {55555, 2, 1108, 6660}, {55555, 2, 1110, 0},   {55555, 2, 9990, 0},
        {48000, 2, 0, 6720},    {48000, 2, 956, 5764},  {48000, 2, 960, 0},
        {44100, 6, 0, 18504},   {44100, 6, 2640, 15864}, {44100, 6, 2645, 0},
    };
    // Enough for the resampler to hand some of it on at once.
    const std::vector<int16_t> s = loud_sound(1000);
    for (const silence_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, " << c.queued << " queued");
        const scratch_dir dir;
        const model_installed installed;
        ASSERT_NO_FATAL_FAILURE(open_model_window(c.rate, c.channels, 2048, uint64_t{1} << 62));
        host_audio(s.data(), 1000);  // starts the device, which then sleeps
        model.queued = c.queued;
        model.counting = true;
        host_audio(s.data(), 1000);
        EXPECT_EQ(model.silence_bytes, c.silence);
        EXPECT_EQ(model.uneven_pieces, 0u);
        EXPECT_GT(model.queued, c.queued + c.silence) << "the sound itself was not queued";
        host_close();
    }
}

TEST(SdlFrontEnd, OnlyTheLossOfItsOwnOutputDeviceIsReportedAndOnlyOnce) {
    const scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(open_dummy_window(dir, "20"));
    const SDL_AudioDeviceID ours = sdl_state.audio_device;
    ASSERT_NE(ours, 0u);
    struct removal_case {
        const char* what;
        SDL_AudioDeviceID which;
        Uint8 iscapture;
        bool reported;
    };
    const removal_case cases[] = {
        {"another device", ours + 1, 0, false},
        {"a capture device of the same number", ours, 1, false},
        {"the output device", ours, 0, true},
        {"the output device again", ours, 0, false},
    };
    for (const removal_case& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Event event{};
        event.type = SDL_AUDIODEVICEREMOVED;
        event.adevice.which = c.which;
        event.adevice.iscapture = c.iscapture;
        SDL_PushEvent(&event);
        input_state input{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(host_frame(nullptr, input), 1);
        const std::string messages = testing::internal::GetCapturedStderr();
        const char* warning = "warning: no sound: the audio device was lost; the run goes on without sound\n";
        EXPECT_EQ(messages, c.reported ? warning : "");
    }
    host_close();
}

TEST(SdlFrontEnd, AMutedRunNeverStartsTheDevice) {
    const scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(open_dummy_window(dir, "20"));
    ASSERT_NE(sdl_state.audio_device, 0u);
    host_set_mute();
    const std::vector<int16_t> s = sound(938, 0);
    for (int i = 0; i < 3; ++i) host_audio(s.data(), 938);
    EXPECT_EQ(SDL_GetQueuedAudioSize(sdl_state.audio_device), 0u);
    EXPECT_FALSE(sdl_state.audio_started);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(sdl_state.audio_device), SDL_AUDIO_PAUSED);
    host_close();
}

TEST(SdlFrontEnd, TheAudioQueueStretchesOrShortensFramesByUpToHalfAMillisecond) {
    const scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(open_dummy_window(dir, "20"));
    const std::vector<int16_t> s = sound(100, 0);
    host_audio(s.data(), 100);  // starts the device
    ASSERT_TRUE(sdl_state.audio_started);
    // Paused again, the device leaves the queue as the test sets it.
    SDL_PauseAudioDevice(sdl_state.audio_device, 1);

    const double f = static_cast<double>(SDL_GetPerformanceFrequency());
    const double frame = f / PACED_FRAME_RATE;
    struct pace_case {
        Uint32 queued;     // bytes as the frame's sound finds them, 222.22 a millisecond
        double adjust_ms;  // (milliseconds queued - 45) / 10, within +-0.5
    };
    const pace_case cases[] = {
        {10000, 0.00005},  // 45.0 ms
        {10444, 0.19985},  // 47.0 ms: longer
        {9777, -0.10031},  // 44.0 ms: shorter
        {11000, 0.45005},  // 49.5 ms
        {22222, 0.5},      // 100 ms, limited
        {8000, -0.5},      // 36.0 ms, limited
        {0, -0.5},
    };
    const std::vector<uint8_t> bytes(22222);
    for (const pace_case& c : cases) {
        SCOPED_TRACE(c.queued);
        SDL_ClearQueuedAudio(sdl_state.audio_device);
        ASSERT_EQ(SDL_QueueAudio(sdl_state.audio_device, bytes.data(), c.queued), 0);
        // The frame's sound then adds its 400 bytes (and silence before them
        // to an empty queue); the next frame goes by what it found.
        host_audio(s.data(), 100);
        ASSERT_GE(SDL_GetQueuedAudioSize(sdl_state.audio_device), c.queued + 400);
        sdl_state.pace_deadline = SDL_GetPerformanceCounter();
        const uint64_t before = sdl_state.pace_deadline;
        input_state input{};
        EXPECT_EQ(host_frame(nullptr, input), 1);
        const double expected = frame + f * c.adjust_ms / 1000;
        EXPECT_NEAR(static_cast<double>(sdl_state.pace_deadline - before), expected, f * 0.00002 / 1000);
    }
    host_close();
}

TEST(SdlFrontEnd, AFullscreenStartOpensTheWindowFullscreenAndF11LeavesIt) {
    const scratch_dir dir;
    // Without a window manager X shows no full-screen window, so this looks
    // at the flags SDL keeps for the window.
    ASSERT_NO_FATAL_FAILURE(open_dummy_window(dir, "20", true));
    EXPECT_TRUE(sdl_state.fullscreen_on);
    EXPECT_EQ(SDL_GetWindowFlags(sdl_state.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
    push_key(SDLK_F11);
    input_state input{};
    EXPECT_EQ(host_frame(nullptr, input), 1);
    EXPECT_FALSE(sdl_state.fullscreen_on);
    EXPECT_EQ(SDL_GetWindowFlags(sdl_state.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    host_close();
}

// Virtual joysticks of the game-controller type get SDL's standard mapping:
// buttons in SDL_GameControllerButton order, axes in SDL_GameControllerAxis order.
int attach_pad() {
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                     SDL_CONTROLLER_BUTTON_MAX, 0);
}

TEST(SdlFrontEnd, TwoHotPluggedGamepadsDriveTheTwoPlayers) {
    const scratch_dir dir;
    use_dummy_drivers(dir, "0");
    // SDL ignores pads while no window has the keyboard focus, which no
    // window of the dummy driver ever gets.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(host_open("Quorvell", 1, false, nullptr, false), 0);
    input_state input{};
    const int first = attach_pad();
    ASSERT_GE(first, 0) << SDL_GetError();
    EXPECT_EQ(host_frame(nullptr, input), 1);
    ASSERT_GE(attach_pad(), 0) << SDL_GetError();
    EXPECT_EQ(host_frame(nullptr, input), 1);
    ASSERT_NE(sdl_state.gamepads[0], nullptr);
    ASSERT_NE(sdl_state.gamepads[1], nullptr);

    SDL_Joystick* p1 = SDL_GameControllerGetJoystick(sdl_state.gamepads[0]);
    SDL_Joystick* p2 = SDL_GameControllerGetJoystick(sdl_state.gamepads[1]);
    SDL_JoystickSetVirtualButton(p1, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualButton(p1, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualButton(p1, SDL_CONTROLLER_BUTTON_Y, 1);
    SDL_JoystickSetVirtualAxis(p1, SDL_CONTROLLER_AXIS_LEFTX, -12000);  // not beyond the dead zone
    SDL_JoystickSetVirtualButton(p2, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(p2, SDL_CONTROLLER_BUTTON_BACK, 1);
    SDL_JoystickSetVirtualButton(p2, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    SDL_JoystickSetVirtualAxis(p2, SDL_CONTROLLER_AXIS_LEFTX, 12001);
    SDL_JoystickSetVirtualAxis(p2, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    input = input_state{};
    EXPECT_EQ(host_frame(nullptr, input), 1);
    EXPECT_EQ(input.p1_buttons, BUTTON_UP | BUTTON_D);
    EXPECT_EQ(input.start1, 1);
    EXPECT_EQ(input.p2_buttons, BUTTON_A | BUTTON_RIGHT | BUTTON_DOWN);
    EXPECT_EQ(input.coin2, 1);
    EXPECT_EQ(input.select2, 1);
    EXPECT_EQ(input.start2 | input.coin1 | input.select1, 0);

    // Unplugging player 1's pad frees slot 1 for the next pad plugged in.
    SDL_JoystickDetachVirtual(first);
    EXPECT_EQ(host_frame(nullptr, input), 1);
    EXPECT_EQ(sdl_state.gamepads[0], nullptr);
    ASSERT_GE(attach_pad(), 0);
    EXPECT_EQ(host_frame(nullptr, input), 1);
    EXPECT_NE(sdl_state.gamepads[0], nullptr);
    host_close();

    const std::string messages = testing::internal::GetCapturedStderr();
    const std::string name = "Virtual Controller";
    EXPECT_NE(messages.find("gamepad: " + name + " is player 1\ngamepad: " + name + " is player 2\ngamepad: " + name +
                            " is player 1\n"),
              std::string::npos)
        << messages;
}

TEST(SdlFrontEnd, TheStickCountsOnlyStrictlyBeyond12000EitherWay) {
    const scratch_dir dir;
    use_dummy_drivers(dir, "20");
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(host_open("Quorvell", 1, false, nullptr, false), 0);
    const int device = attach_pad();
    ASSERT_GE(device, 0) << SDL_GetError();
    input_state input{};
    EXPECT_EQ(host_frame(nullptr, input), 1);
    ASSERT_NE(sdl_state.gamepads[0], nullptr);
    SDL_Joystick* pad = SDL_GameControllerGetJoystick(sdl_state.gamepads[0]);
    struct stick_case {
        SDL_GameControllerAxis axis;
        Sint16 value;
        uint8_t buttons;
    };
    const stick_case cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -12001, BUTTON_LEFT}, {SDL_CONTROLLER_AXIS_LEFTX, -12000, 0},
        {SDL_CONTROLLER_AXIS_LEFTX, 12000, 0},            {SDL_CONTROLLER_AXIS_LEFTX, 12001, BUTTON_RIGHT},
        {SDL_CONTROLLER_AXIS_LEFTY, -12001, BUTTON_UP},   {SDL_CONTROLLER_AXIS_LEFTY, -12000, 0},
        {SDL_CONTROLLER_AXIS_LEFTY, 12000, 0},            {SDL_CONTROLLER_AXIS_LEFTY, 12001, BUTTON_DOWN},
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, BUTTON_LEFT}, {SDL_CONTROLLER_AXIS_LEFTY, 32767, BUTTON_DOWN},
    };
    for (const stick_case& c : cases) {
        SCOPED_TRACE(testing::Message() << SDL_GameControllerGetStringForAxis(c.axis) << " " << c.value);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, c.axis == SDL_CONTROLLER_AXIS_LEFTX ? c.value : 0);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, c.axis == SDL_CONTROLLER_AXIS_LEFTY ? c.value : 0);
        input = input_state{};
        EXPECT_EQ(host_frame(nullptr, input), 1);
        EXPECT_EQ(input.p1_buttons, c.buttons);
    }
    host_close();
    testing::internal::GetCapturedStderr();
}

TEST(SdlFrontEnd, HeldKeysFillPlayerOneAndTheCabinetSwitches) {
    const scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(open_dummy_window(dir, "0"));
    // The dummy driver sends no key events, so held keys are set in SDL's
    // own key-state array, which it then keeps as it is.
    auto* held = const_cast<Uint8*>(SDL_GetKeyboardState(nullptr));
    struct key_case {
        SDL_Scancode key;
        uint8_t input_state::*field;  // null: the key does nothing
        uint8_t value;
    };
    const key_case cases[] = {
        {SDL_SCANCODE_UP, &input_state::p1_buttons, BUTTON_UP},
        {SDL_SCANCODE_DOWN, &input_state::p1_buttons, BUTTON_DOWN},
        {SDL_SCANCODE_LEFT, &input_state::p1_buttons, BUTTON_LEFT},
        {SDL_SCANCODE_RIGHT, &input_state::p1_buttons, BUTTON_RIGHT},
        {SDL_SCANCODE_Z, &input_state::p1_buttons, BUTTON_A},
        {SDL_SCANCODE_X, &input_state::p1_buttons, BUTTON_B},
        {SDL_SCANCODE_C, &input_state::p1_buttons, BUTTON_C},
        {SDL_SCANCODE_V, &input_state::p1_buttons, BUTTON_D},
        {SDL_SCANCODE_1, &input_state::start1, 1},
        {SDL_SCANCODE_2, &input_state::start2, 1},
        {SDL_SCANCODE_3, &input_state::select1, 1},
        {SDL_SCANCODE_5, &input_state::coin1, 1},
        {SDL_SCANCODE_6, &input_state::coin2, 1},
        {SDL_SCANCODE_9, &input_state::service_button, 1},
        {SDL_SCANCODE_F2, &input_state::test_button, 1},
        {SDL_SCANCODE_4, nullptr, 0},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        held[c.key] = 1;
        input_state input{};
        EXPECT_EQ(host_frame(nullptr, input), 1);
        held[c.key] = 0;
        input_state expected{};
        if (c.field != nullptr) expected.*c.field = c.value;
        EXPECT_EQ(std::memcmp(&input, &expected, sizeof input), 0);
    }
    // Keys add to the player bits already there; the switches are set outright.
    held[SDL_SCANCODE_Z] = 1;
    input_state input{};
    input.p1_buttons = BUTTON_UP;
    input.p2_buttons = BUTTON_B;
    input.start1 = 1;
    EXPECT_EQ(host_frame(nullptr, input), 1);
    held[SDL_SCANCODE_Z] = 0;
    EXPECT_EQ(input.p1_buttons, BUTTON_UP | BUTTON_A);
    EXPECT_EQ(input.p2_buttons, BUTTON_B);
    EXPECT_EQ(input.start1, 0);
    host_close();
}

TEST(SdlFrontEnd, ADeviceAtAnotherRateGetsResampledSound) {
    const scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(open_dummy_window(dir, "600"));
    // The disk driver takes any rate, so a 48 kHz device is opened by hand
    // in place of the one the front end found.
    SDL_CloseAudioDevice(sdl_state.audio_device);
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    sdl_state.audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    ASSERT_NE(sdl_state.audio_device, 0u) << SDL_GetError();
    sdl_state.device_rate = 48000;
    sdl_state.audio_stream = SDL_NewAudioStream(AUDIO_S16LSB, 2, DEVICE_SOUND_RATE, AUDIO_S16LSB, 2, 48000);
    ASSERT_NE(sdl_state.audio_stream, nullptr);
    SDL_Delay(100);

    const std::vector<int16_t> s = sound(4096, 0);
    host_audio(s.data(), 4096);
    const Uint32 queued = SDL_GetQueuedAudioSize(sdl_state.audio_device);
    host_close();
    // 35 ms of silence at 192 bytes a millisecond, then 4,096 frames at
    // 48/55.555 of their count, less the few hundred frames that the
    // resampler's filter still holds back.
    const double converted = 4096.0 * 48000 / DEVICE_SOUND_RATE * 4;
    EXPECT_GE(queued, 6720 + converted - 4096);
    EXPECT_LE(queued, 6720 + converted + 4);
}


TEST(SdlFrontEnd, AStalledFrameRestartsTheScheduleInsteadOfRunningFast) {
    const scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(open_dummy_window(dir, "0"));
    const uint64_t f = SDL_GetPerformanceFrequency();
    input_state input{};

    // Half a second behind: the deadline jumps to now instead of catching up.
    sdl_state.pace_deadline = SDL_GetPerformanceCounter() - f / 2;
    const uint64_t before = SDL_GetPerformanceCounter();
    EXPECT_EQ(host_frame(nullptr, input), 1);
    EXPECT_GE(sdl_state.pace_deadline, before);
    EXPECT_LE(sdl_state.pace_deadline, SDL_GetPerformanceCounter());

    // On schedule: the deadline advances by one frame and the call waits for it.
    const uint64_t deadline = sdl_state.pace_deadline;
    EXPECT_EQ(host_frame(nullptr, input), 1);
    EXPECT_EQ(sdl_state.pace_deadline, deadline + static_cast<uint64_t>(f / PACED_FRAME_RATE));
    EXPECT_GE(SDL_GetPerformanceCounter() + f / 1000, sdl_state.pace_deadline);  // slept to within 1 ms
    host_close();
}

// The window's pixels as the software renderer of the dummy driver drew
// them; its window surface keeps them after the present.
std::vector<uint32_t> window_pixels(int& w, int& h) {
    SDL_GetRendererOutputSize(sdl_state.renderer, &w, &h);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    EXPECT_EQ(SDL_RenderReadPixels(sdl_state.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4), 0)
        << SDL_GetError();
    return pixels;
}

TEST(SdlFrontEnd, ThePictureIsScaledByNearestPixelsToARoundedSize) {
    const scratch_dir dir;
    // Textures would be filtered by default; the front end's own choice must win.
    setenv("SDL_RENDER_SCALE_QUALITY", "linear", 1);
    ASSERT_NO_FATAL_FAILURE(open_dummy_window(dir, "20"));
    unsetenv("SDL_RENDER_SCALE_QUALITY");

    // Columns alternate between two colours and rows between two others, so
    // any blending of neighbours shows as a third colour.
    std::vector<uint32_t> picture(FRAMEBUFFER_PIXELS);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            picture[y * SCREEN_WIDTH + x] = 0xFF000000u | (x % 2 ? 0xFF0000u : 0x000000u) | (y % 2 ? 0x00FF00u : 0u);
        }
    }
    struct window_case {
        int w, h;
        int x, y, pw, ph;  // where the picture lands and its size
    };
    const window_case cases[] = {
        {1000, 500, 143, 0, 714, 500},  // s = 500 / 224
        {335, 400, 0, 82, 335, 235},    // s = 335 / 320: 234.5 rows round up
        {960, 300, 265, 0, 429, 300},   // s = 300 / 224: 428.57 columns round up
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        SDL_SetWindowSize(sdl_state.window, c.w, c.h);
        input_state input{};
        ASSERT_EQ(host_frame(picture.data(), input), 1);
        int w = 0, h = 0;
        const std::vector<uint32_t> pixels = window_pixels(w, h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        int outside = 0, blended = 0;
        int left = w, right = -1, top = h, bottom = -1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
                const bool inside = x >= c.x && x < c.x + c.pw && y >= c.y && y < c.y + c.ph;
                if (!inside) {
                    outside += p != BLACK;
                    continue;
                }
                blended += (p & 0xFFFF) != 0 && (p & 0xFFFF) != 0xFF00;
                blended += (p & 0xFF0000) != 0 && (p & 0xFF0000) != 0xFF0000;
                if (p != BLACK) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        }
        EXPECT_EQ(outside, 0) << "pixels drawn outside the picture's place";
        EXPECT_EQ(blended, 0) << "pixels mixed from neighbours";
        // The picture's edges all hold coloured pixels.
        EXPECT_EQ(left, c.x);
        EXPECT_EQ(right, c.x + c.pw - 1);
        EXPECT_EQ(top, c.y);
        EXPECT_EQ(bottom, c.y + c.ph - 1);
    }
    host_close();
}

}  // namespace
