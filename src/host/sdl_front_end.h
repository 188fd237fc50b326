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
    bool audio_started = false;
    bool audio_warned = false;  // one flag for queue and resampler warnings
    uint64_t audio_debug_counter = 0;
    SDL_GameController* gamepads[GAMEPAD_SLOTS] = {};  // slot 0 = player 1
    uint64_t pace_deadline = 0;  // performance-counter value at which this frame should end
    bool display_lost = false;  // the X server went away: its part of SDL is never called again
};

extern sdl_front_end sdl_state;

constexpr int DEVICE_SOUND_RATE = 55555;
constexpr double PACED_FRAME_RATE = 59.185606;

// Opens the window (320·scale × 224·scale; a scale below 1 counts as 1), the
// renderer, the texture, the audio device and gamepad support. Returns 0, or
// -1 after an "error: " line with everything released again.
int sdl_open(const char* title, int32_t scale, bool fullscreen);

// Handles pending events, reads keyboard and gamepads into `input`, shows
// `picture` when given (320×224 framebuffer pixels) and waits for the next
// frame. Returns 1 to go on, 0 when the user quit.
int sdl_poll_present(const uint32_t* picture, input_state& input);

// Queues n stereo frames (left, right signed 16-bit) on the audio device.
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
