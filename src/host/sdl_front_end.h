// The window a player sees: the picture scaled and letterboxed, the sound
// through an audio queue, the keyboard and two gamepads, frame pacing.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "common/machine_types.h"

constexpr int GAMEPAD_SLOTS = 2;

// Everything the front end holds from sdl_open to sdl_close.
struct sdl_front_end {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;  // 320×224 ARGB8888, streaming
    bool fullscreen_on = false;
    SDL_AudioDeviceID audio_device = 0;  // 0 = no sound
    SDL_AudioStream* audio_stream = nullptr;  // only when the device wants another format
    int32_t device_rate = 0;
    int32_t device_frame_bytes = 4;
    int32_t device_buffer_bytes = 0;  // what the device takes from the queue at a time
    bool audio_started = false;
    bool audio_warned = false;  // one flag for queue and resampler warnings
    bool audio_lost = false;    // the device went away (reported once); the queue still drains
    uint64_t audio_debug_counter = 0;
    // The queue as the last frame's sound found it, before anything was
    // added: the reading that decided its silence also paces the next frame.
    uint32_t queued_before_sound = 0;
    SDL_GameController* gamepads[GAMEPAD_SLOTS] = {};  // slot 0 = player 1
    uint64_t pace_deadline = 0;  // performance-counter value at which this frame should end
    // The X server went away or refused a request of the window: its part of
    // SDL is never called again.
    bool display_lost = false;
};

extern sdl_front_end sdl_state;

// The clock that paces the frames and the audio device's queue, as the
// front end reaches them: SDL's own, unless a test puts a model device and
// clock in their place.
struct sdl_clock_and_queue {
    Uint64 (*counter)() = SDL_GetPerformanceCounter;
    Uint64 (*frequency)() = SDL_GetPerformanceFrequency;
    void (*delay)(Uint32 ms) = SDL_Delay;
    Uint32 (*queued)(SDL_AudioDeviceID device) = SDL_GetQueuedAudioSize;
    int (*queue)(SDL_AudioDeviceID device, const void* data, Uint32 bytes) = SDL_QueueAudio;
};

extern sdl_clock_and_queue sdl_clock;

constexpr int DEVICE_SOUND_RATE = 55555;
constexpr double PACED_FRAME_RATE = 59.185606;

// The queue the pacing steers towards, measured where a frame's sound finds it.
constexpr double AUDIO_TARGET_MS = 45;
// A frame's sound that finds less than AUDIO_GUARD_MS queued (the device is
// about to run dry: at the start, after a stall) gets silence before it, up
// to AUDIO_FILL_MS. Steered towards AUDIO_TARGET_MS, the queue stays far
// above the guard, whole device buffers taken at once included, so steady
// play never gets silence cut into it.
constexpr uint32_t AUDIO_GUARD_MS = 5;
constexpr uint32_t AUDIO_FILL_MS = 35;
// Above this much queued, a frame's sound is left out.
constexpr uint32_t AUDIO_DROP_MS = 300;
// How long the first sound waits for a device that is slow to start taking
// sound (a sound server whose output is asleep).
constexpr uint32_t AUDIO_START_WAIT_MS = 2000;

// What a frame's sound does to the device's queue, decided from the queue
// as the sound finds it.
struct sound_plan {
    bool drop = false;           // the queue is too full: the frame's sound is left out
    uint32_t silence_bytes = 0;  // zero bytes queued before the sound, whole device frames
};
sound_plan sdl_plan_sound(uint32_t queued, int32_t device_rate, int32_t device_frame_bytes);

// Milliseconds by which the next frame is stretched (or shortened, below
// 0), from the queue as the last frame's sound found it: a tenth of its
// distance from AUDIO_TARGET_MS, within half a millisecond either way.
double sdl_pace_adjust_ms(uint32_t queued_before_sound, int32_t device_rate, int32_t device_frame_bytes);

// Whether the video driver SDL chose shows a window somewhere: SDL falls
// back by itself to a driver that shows nothing (offscreen, dummy) when no
// display can be reached, where a window would play unseen and never be
// closed. Such a driver counts only when `asked_drivers` (SDL_VIDEODRIVER,
// a comma-separated list in any case of letters, or null) names it.
bool sdl_display_found(const char* driver, const char* asked_drivers);

// Opens the window (320·scale × 224·scale; a scale below 1 counts as 1), the
// renderer, the texture, the audio device and gamepad support. Returns 0, or
// -1 after an "error: " line with everything released again; so also when
// no display was found (see sdl_display_found).
int sdl_open(const char* title, int32_t scale, bool fullscreen);

// Handles pending events, reads keyboard and gamepads into `input`, shows
// `picture` when given (320×224 framebuffer pixels) and waits for the next
// frame. Returns 1 to go on, 0 when the user quit.
int sdl_poll_present(const uint32_t* picture, input_state& input);

// Queues n stereo frames (left, right signed 16-bit) on the audio device,
// every piece whole device frames. The first sound starts the device and
// waits, at most AUDIO_START_WAIT_MS, until the device takes sound at its
// rate, so that the game starts with its sound instead of ahead of it.
void sdl_queue_audio(const int16_t* frames, uint64_t n);

// ORs one controller's directions and buttons into four bytes of an input record.
void sdl_read_pad(SDL_GameController* pad, uint8_t& buttons, uint8_t& start, uint8_t& coin, uint8_t& select);

// Closes the gamepads, the sound and the window. After a lost display only
// the gamepads and the sound: the process ends right after.
void sdl_close();

// What the run does when the X server of its window goes away under it (the
// server ended, a forwarded connection dropped). Xlib allows no return to
// the program after that, so `end_run` is called from inside it, once, after
// the line "error: the display NAME was lost", with the front end marked
// lost; it completes the run's files, and the process then ends with
// status 1.
void sdl_on_display_lost(void (*end_run)());
