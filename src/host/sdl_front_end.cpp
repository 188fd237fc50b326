#include "host/sdl_front_end.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/stop_signals.h"

sdl_front_end sdl_state;
sdl_clock_and_queue sdl_clock;

namespace {

void (*end_run_without_display)() = nullptr;

// The largest count of whole frames of `frame_bytes` within `bytes`, in
// bytes: a piece that ended inside a frame would shift every later sample
// by one channel.
uint32_t whole_frames_of(uint32_t bytes, int32_t frame_bytes) {
    return bytes - bytes % static_cast<uint32_t>(frame_bytes);
}
XIOErrorHandler io_error_handler_before = nullptr;
XErrorHandler error_handler_before = nullptr;
bool error_handlers_ours = false;

// Xlib ends the process when the connection to the X server breaks, from
// inside whichever SDL call met the break, and lets nothing return to the
// program. So the run is ended from here, its files completed; the front
// end is marked lost first, so that nothing on the way calls into the
// broken connection again.
int lose_display(Display* display) {
    if (sdl_state.display_lost) _exit(1);  // met again on the way out
    sdl_state.display_lost = true;
    std::fprintf(stderr, "error: the display %s was lost\n", DisplayString(display));
    if (end_run_without_display != nullptr) end_run_without_display();
    std::exit(1);
}

// A request the X server refused reaches this handler only where SDL
// expected none (it catches the errors it expects itself), and Xlib's own
// handler would end the process on it: another program destroyed the
// window, say. The run ends from here as for a lost connection; the
// connection itself still works, but the window's part of SDL is not
// called again, so no request meets the same error on the way out.
int refuse_window(Display* display, XErrorEvent* error) {
    if (sdl_state.display_lost) return 0;  // met again on the way out: the run is ending already
    sdl_state.display_lost = true;
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "error: the display %s refused a request of the window: %s\n", DisplayString(display), text);
    if (end_run_without_display != nullptr) end_run_without_display();
    std::exit(1);
}

// SDL uses the one Xlib of the process, whose error handlers are the
// process's own.
void watch_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    io_error_handler_before = XSetIOErrorHandler(lose_display);
    error_handler_before = XSetErrorHandler(refuse_window);
    error_handlers_ours = true;
}

void unwatch_display() {
    if (!error_handlers_ours) return;
    XSetIOErrorHandler(io_error_handler_before);
    // SDL puts back the handler it found when its video part shuts down;
    // that one stays.
    const XErrorHandler current = XSetErrorHandler(error_handler_before);
    if (current != refuse_window) XSetErrorHandler(current);
    error_handlers_ours = false;
}

// Whether a list of video drivers, as SDL reads SDL_VIDEODRIVER, names `driver`.
bool driver_named(const char* driver, const char* list) {
    const size_t length = std::strlen(driver);
    for (const char* item = list; item != nullptr && *item != '\0';) {
        const char* end = std::strchr(item, ',');
        const size_t item_length = end != nullptr ? static_cast<size_t>(end - item) : std::strlen(item);
        if (item_length == length && SDL_strncasecmp(item, driver, length) == 0) return true;
        item = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

void shut_down_video() {
    sdl_front_end& s = sdl_state;
    if (s.texture != nullptr) SDL_DestroyTexture(s.texture);
    if (s.renderer != nullptr) SDL_DestroyRenderer(s.renderer);
    if (s.window != nullptr) SDL_DestroyWindow(s.window);
    SDL_Quit();
    // Only now: a break met while the window closes still ends the run as one.
    unwatch_display();
    s = sdl_front_end{};
}

void open_audio() {
    sdl_front_end& s = sdl_state;
    SDL_AudioSpec want{};
    want.freq = DEVICE_SOUND_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have{};
    const int allowed_changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        (s.audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed_changes)) == 0) {
        std::fprintf(stderr, "warning: no sound: %s\n", SDL_GetError());
        return;
    }
    s.device_rate = have.freq;
    s.device_frame_bytes = SDL_AUDIO_BITSIZE(have.format) / 8 * have.channels;
    if (s.device_frame_bytes == 0) s.device_frame_bytes = 4;
    s.device_buffer_bytes = static_cast<int32_t>(have.samples) * s.device_frame_bytes;
    if (have.freq == want.freq && have.format == want.format && have.channels == want.channels) {
        std::fprintf(stderr, "audio: %d Hz stereo\n", have.freq);
        return;
    }
    s.audio_stream = SDL_NewAudioStream(AUDIO_S16LSB, 2, DEVICE_SOUND_RATE, have.format, have.channels, have.freq);
    if (s.audio_stream == nullptr) {
        std::fprintf(stderr, "warning: no audio converter: %s\n", SDL_GetError());
        SDL_CloseAudioDevice(s.audio_device);
        s.audio_device = 0;
        std::fprintf(stderr, "warning: no sound: %s\n", SDL_GetError());
        return;
    }
    std::fprintf(stderr, "audio: %d Hz stereo -> device %d Hz, %d ch (resampled)\n", DEVICE_SOUND_RATE, have.freq,
                 have.channels);
}

void toggle_fullscreen() {
    sdl_front_end& s = sdl_state;
    s.fullscreen_on = !s.fullscreen_on;
    SDL_SetWindowFullscreen(s.window, s.fullscreen_on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void add_gamepad(int device_index) {
    for (int slot = 0; slot < GAMEPAD_SLOTS; ++slot) {
        if (sdl_state.gamepads[slot] != nullptr) continue;
        SDL_GameController* pad = SDL_GameControllerOpen(device_index);
        if (pad == nullptr) return;
        sdl_state.gamepads[slot] = pad;
        const char* name = SDL_GameControllerName(pad);
        std::fprintf(stderr, "gamepad: %s is player %d\n", name != nullptr ? name : "(unnamed)", slot + 1);
        return;
    }
}

void remove_gamepad(SDL_JoystickID instance) {
    for (SDL_GameController*& pad : sdl_state.gamepads) {
        if (pad != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == instance) {
            SDL_GameControllerClose(pad);
            pad = nullptr;
        }
    }
}

// The sound server went away or the device was unplugged. SDL goes on
// taking the queue at the device's rate, so the run and its pacing go on
// as they were, without sound.
void lose_audio(const SDL_AudioDeviceEvent& removed) {
    sdl_front_end& s = sdl_state;
    if (removed.iscapture != 0 || removed.which != s.audio_device || s.audio_device == 0 || s.audio_lost) return;
    s.audio_lost = true;
    std::fprintf(stderr, "warning: no sound: the audio device was lost; the run goes on without sound\n");
}

// False when the user asked to quit.
bool handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                return false;
            case SDL_KEYDOWN: {
                const SDL_Keycode key = event.key.keysym.sym;
                if (key == SDLK_ESCAPE) return false;
                if (key == SDLK_F11 || (key == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT) != 0))
                    toggle_fullscreen();
                break;
            }
            case SDL_CONTROLLERDEVICEADDED:
                add_gamepad(event.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                remove_gamepad(event.cdevice.which);
                break;
            case SDL_AUDIODEVICEREMOVED:
                lose_audio(event.adevice);
                break;
            default:
                break;
        }
    }
    return true;
}

void read_keyboard(input_state& input) {
    const Uint8* held = SDL_GetKeyboardState(nullptr);
    static const struct {
        SDL_Scancode key;
        uint8_t bit;
    } p1_keys[] = {
        {SDL_SCANCODE_UP, BUTTON_UP}, {SDL_SCANCODE_DOWN, BUTTON_DOWN}, {SDL_SCANCODE_LEFT, BUTTON_LEFT},
        {SDL_SCANCODE_RIGHT, BUTTON_RIGHT}, {SDL_SCANCODE_Z, BUTTON_A}, {SDL_SCANCODE_X, BUTTON_B},
        {SDL_SCANCODE_C, BUTTON_C}, {SDL_SCANCODE_V, BUTTON_D},
    };
    for (const auto& k : p1_keys)
        if (held[k.key]) input.p1_buttons |= k.bit;
    input.start1 = held[SDL_SCANCODE_1] ? 1 : 0;
    input.start2 = held[SDL_SCANCODE_2] ? 1 : 0;
    input.select1 = held[SDL_SCANCODE_3] ? 1 : 0;
    input.coin1 = held[SDL_SCANCODE_5] ? 1 : 0;
    input.coin2 = held[SDL_SCANCODE_6] ? 1 : 0;
    input.service_button = held[SDL_SCANCODE_9] ? 1 : 0;
    input.test_button = held[SDL_SCANCODE_F2] ? 1 : 0;
}

void present(const uint32_t* picture) {
    sdl_front_end& s = sdl_state;
    SDL_UpdateTexture(s.texture, nullptr, picture, SCREEN_WIDTH * 4);
    SDL_RenderClear(s.renderer);
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(s.renderer, &w, &h);
    const float sx = static_cast<float>(w) / SCREEN_WIDTH;
    const float sy = static_cast<float>(h) / SCREEN_HEIGHT;
    const float scale = sx < sy ? sx : sy;
    SDL_Rect dest;
    dest.w = static_cast<int>(SCREEN_WIDTH * scale + 0.5f);
    dest.h = static_cast<int>(SCREEN_HEIGHT * scale + 0.5f);
    dest.x = (w - dest.w) / 2;
    dest.y = (h - dest.h) / 2;
    SDL_RenderCopy(s.renderer, s.texture, nullptr, &dest);
    SDL_RenderPresent(s.renderer);
}

// Sleeps to the end of the frame. A queue fuller than the target, as the
// last frame's sound found it, stretches the frame by up to half a
// millisecond, an emptier one shortens it, so the sound neither runs dry
// nor lags.
void pace() {
    sdl_front_end& s = sdl_state;
    const uint64_t f = sdl_clock.frequency();
    const double ticks_per_frame = static_cast<double>(f) / PACED_FRAME_RATE;
    double adjust_ms = 0;
    if (s.audio_device != 0 && s.audio_started)
        adjust_ms = sdl_pace_adjust_ms(s.queued_before_sound, s.device_rate, s.device_frame_bytes);
    const double frame_ticks = ticks_per_frame + static_cast<double>(f) * adjust_ms / 1000;
    s.pace_deadline += static_cast<uint64_t>(frame_ticks);
    const uint64_t now = sdl_clock.counter();
    if (s.pace_deadline > now) {
        sdl_clock.delay(static_cast<Uint32>((s.pace_deadline - now) * 1000 / f));
    } else if (now - s.pace_deadline > f / 10) {
        s.pace_deadline = now;  // a stall is not made up by running fast
    }
}

void warn_audio(const char* what) {
    if (sdl_state.audio_warned) return;
    sdl_state.audio_warned = true;
    std::fprintf(stderr, "warning: %s: %s\n", what, SDL_GetError());
}

void queue_bytes(const void* data, Uint32 size) {
    if (sdl_clock.queue(sdl_state.audio_device, data, size) != 0) warn_audio("audio queue");
}

uint32_t whole_frames(uint32_t bytes) { return whole_frames_of(bytes, sdl_state.device_frame_bytes); }

void queue_silence(uint32_t bytes) {
    static const uint8_t silence[4096] = {};
    const uint32_t most = whole_frames(sizeof silence);
    while (bytes > 0) {
        const uint32_t piece = bytes < most ? bytes : most;
        queue_bytes(silence, piece);
        bytes -= piece;
    }
}

// Starts the device with two of its buffers of silence and waits until it
// has taken more than one: a device may take its first buffer at once and
// then nothing for a while (a sound server's output asleep, which wakes
// only at its next period); a game started before then would run ahead of
// its sound, which would have to be dropped or come late. The frame that
// waited is not made up for; a stop ends the wait, as it ends the run.
void start_device() {
    sdl_front_end& s = sdl_state;
    const uint32_t buffer = whole_frames(static_cast<uint32_t>(std::max(s.device_buffer_bytes, s.device_frame_bytes)));
    queue_silence(2 * buffer);
    SDL_PauseAudioDevice(s.audio_device, 0);
    s.audio_started = true;
    const uint64_t f = sdl_clock.frequency();
    const uint64_t give_up = sdl_clock.counter() + f * AUDIO_START_WAIT_MS / 1000;
    while (sdl_clock.queued(s.audio_device) >= buffer && sdl_clock.counter() < give_up && !host_stop_requested)
        sdl_clock.delay(1);
    s.pace_deadline = sdl_clock.counter();
}

}  // namespace

bool sdl_display_found(const char* driver, const char* asked_drivers) {
    if (driver == nullptr) return false;
    const bool invisible = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
    return !invisible || driver_named(driver, asked_drivers);
}

sound_plan sdl_plan_sound(uint32_t queued, int32_t device_rate, int32_t device_frame_bytes) {
    const uint32_t bytes_per_ms =
        static_cast<uint32_t>(device_rate) * static_cast<uint32_t>(device_frame_bytes) / 1000;
    sound_plan plan;
    if (queued > AUDIO_DROP_MS * bytes_per_ms) {
        plan.drop = true;
    } else if (queued < AUDIO_GUARD_MS * bytes_per_ms) {
        plan.silence_bytes = whole_frames_of(AUDIO_FILL_MS * bytes_per_ms - queued, device_frame_bytes);
    }
    return plan;
}

double sdl_pace_adjust_ms(uint32_t queued_before_sound, int32_t device_rate, int32_t device_frame_bytes) {
    const double bytes_per_ms = static_cast<double>(device_rate) * device_frame_bytes / 1000;
    if (bytes_per_ms <= 0) return 0;
    const double adjust = (queued_before_sound / bytes_per_ms - AUDIO_TARGET_MS) * 0.1;
    return std::clamp(adjust, -0.5, 0.5);
}

int sdl_open(const char* title, int32_t scale, bool fullscreen) {
    sdl_front_end& s = sdl_state;
    s = sdl_front_end{};
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "error: SDL_Init: %s\n", SDL_GetError());
        SDL_Quit();
        return -1;
    }
    if (!sdl_display_found(SDL_GetCurrentVideoDriver(), std::getenv("SDL_VIDEODRIVER"))) {
        std::fprintf(stderr, "error: no display was found for the window; --headless runs without one\n");
        SDL_Quit();
        return -1;
    }
    watch_display();
    // A scale of 0 or less would ask for an empty or negative window; a huge
    // one is left for SDL to refuse, without overflowing on the way.
    const int64_t factor = scale < 1 ? 1 : scale;
    auto side = [factor](int64_t pixels) { return static_cast<int>(std::min<int64_t>(pixels * factor, INT32_MAX)); };
    s.fullscreen_on = fullscreen;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    s.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, side(SCREEN_WIDTH),
                                side(SCREEN_HEIGHT), flags);
    if (s.window == nullptr) {
        std::fprintf(stderr, "error: SDL_CreateWindow: %s\n", SDL_GetError());
        shut_down_video();
        return -1;
    }
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED);
    if (s.renderer == nullptr) {
        std::fprintf(stderr, "warning: no accelerated renderer (%s); trying software\n", SDL_GetError());
        s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
        if (s.renderer == nullptr) {
            std::fprintf(stderr, "error: SDL_CreateRenderer: %s\n", SDL_GetError());
            shut_down_video();
            return -1;
        }
    }
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH,
                                  SCREEN_HEIGHT);
    if (s.texture == nullptr) {
        std::fprintf(stderr, "error: SDL_CreateTexture: %s\n", SDL_GetError());
        shut_down_video();
        return -1;
    }
    SDL_SetTextureScaleMode(s.texture, SDL_ScaleModeNearest);
    s.pace_deadline = sdl_clock.counter();

    open_audio();
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        std::fprintf(stderr, "warning: no gamepads: %s\n", SDL_GetError());
    return 0;
}

int sdl_poll_present(const uint32_t* picture, input_state& input) {
    if (sdl_state.display_lost || !handle_events()) return 0;
    read_keyboard(input);
    if (sdl_state.gamepads[0] != nullptr)
        sdl_read_pad(sdl_state.gamepads[0], input.p1_buttons, input.start1, input.coin1, input.select1);
    if (sdl_state.gamepads[1] != nullptr)
        sdl_read_pad(sdl_state.gamepads[1], input.p2_buttons, input.start2, input.coin2, input.select2);
    if (picture != nullptr) present(picture);
    pace();
    return 1;
}

void sdl_read_pad(SDL_GameController* pad, uint8_t& buttons, uint8_t& start, uint8_t& coin, uint8_t& select) {
    constexpr Sint16 DEAD_ZONE = 12000;
    const Sint16 x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    const Sint16 y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    auto held = [pad](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(pad, b) != 0; };
    if (held(SDL_CONTROLLER_BUTTON_DPAD_UP) || y < -DEAD_ZONE) buttons |= BUTTON_UP;
    if (held(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || y > DEAD_ZONE) buttons |= BUTTON_DOWN;
    if (held(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x < -DEAD_ZONE) buttons |= BUTTON_LEFT;
    if (held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x > DEAD_ZONE) buttons |= BUTTON_RIGHT;
    if (held(SDL_CONTROLLER_BUTTON_A)) buttons |= BUTTON_A;
    if (held(SDL_CONTROLLER_BUTTON_B)) buttons |= BUTTON_B;
    if (held(SDL_CONTROLLER_BUTTON_X)) buttons |= BUTTON_C;
    if (held(SDL_CONTROLLER_BUTTON_Y)) buttons |= BUTTON_D;
    if (held(SDL_CONTROLLER_BUTTON_START)) start |= 1;
    if (held(SDL_CONTROLLER_BUTTON_BACK)) coin |= 1;
    if (held(SDL_CONTROLLER_BUTTON_LEFTSHOULDER)) select |= 1;
}

void sdl_queue_audio(const int16_t* frames, uint64_t n) {
    sdl_front_end& s = sdl_state;
    if (s.audio_device == 0) return;
    if (!s.audio_started) start_device();
    const uint32_t bytes_per_s = static_cast<uint32_t>(s.device_rate) * static_cast<uint32_t>(s.device_frame_bytes);
    const uint32_t queued = sdl_clock.queued(s.audio_device);
    s.queued_before_sound = queued;
    const bool debug = std::getenv("KV_AUDIO_DEBUG") != nullptr;
    if (debug && ++s.audio_debug_counter % 60 == 0) {
        std::fprintf(stderr, "[audio] queued %u ms, in %zu frames%s\n", bytes_per_s ? queued * 1000u / bytes_per_s : 0u,
                     static_cast<size_t>(n), s.audio_stream != nullptr ? " (resampled)" : "");
    }
    const sound_plan plan = sdl_plan_sound(queued, s.device_rate, s.device_frame_bytes);
    if (plan.drop) {
        if (debug) std::fprintf(stderr, "[audio] dropping a frame (queue high)\n");
        return;
    }
    queue_silence(plan.silence_bytes);
    const int bytes = static_cast<int>(n * 4);
    if (s.audio_stream != nullptr) {
        if (SDL_AudioStreamPut(s.audio_stream, frames, bytes) != 0) {
            warn_audio("audio resampler");
            return;
        }
        static uint8_t converted[65536];
        // The stream refuses a request that is not a whole number of its frames.
        const int most = static_cast<int>(whole_frames(sizeof converted));
        while (SDL_AudioStreamAvailable(s.audio_stream) > 0) {
            const int got = SDL_AudioStreamGet(s.audio_stream, converted, most);
            if (got <= 0) break;
            queue_bytes(converted, static_cast<Uint32>(got));
        }
    } else {
        queue_bytes(frames, static_cast<Uint32>(bytes));
    }
}

void sdl_close() {
    sdl_front_end& s = sdl_state;
    // Each part is forgotten once closed: a display lost while the window
    // closes comes back here from the end of the run.
    for (SDL_GameController*& pad : s.gamepads) {
        if (pad != nullptr) SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    if (s.audio_stream != nullptr) SDL_FreeAudioStream(s.audio_stream);
    s.audio_stream = nullptr;
    if (s.audio_device != 0) SDL_CloseAudioDevice(s.audio_device);
    s.audio_device = 0;
    if (!s.display_lost) shut_down_video();
}

void sdl_on_display_lost(void (*end_run)()) { end_run_without_display = end_run; }
