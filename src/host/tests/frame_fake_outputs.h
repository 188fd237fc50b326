// Stand-ins for the outputs, linked into the frame-loop tests in place of the
// window, the recording and the files: they record what the frame loop hands
// them and play the user's part through a few settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/machine_types.h"

struct handed_picture {
    bool present = false;     // false: the hand-over carried no picture
    uint64_t checksum = 0;    // of the picture's pixels at the hand-over
    int64_t cycle = 0;        // cycle_count at the hand-over
    int64_t start = 0;        // frame_start at the hand-over
    input_state latched = {};  // the I/O ports' inputs at the hand-over (the previous frame's)
};

struct written_png {
    std::string path;
    uint64_t checksum = 0;
};

// The arguments of host_open, and whether the sound was muted after it.
struct opened_outputs {
    std::string title;
    int32_t scale = 0;
    bool headless = false;
    std::string record_path;  // empty: none
    bool fullscreen = false;
    bool muted = false;
};

struct fake_outputs {
    // What the set-up and the frame loop did.
    opened_outputs opened;
    std::vector<handed_picture> pictures;  // one per host_frame call
    std::vector<uint64_t> audio_counts;    // one per host_audio call
    std::vector<written_png> pngs;         // one per png_write call
    int closes = 0;

    // The user's part.
    int64_t quit_at_call = -1;                   // host_frame call (from 0) that reports a quit
    std::vector<input_state> live_input;         // by call: the keyboard and pads
    void (*on_hand_over)(int64_t call) = nullptr;  // runs after the call is recorded
};

extern fake_outputs fake;

uint64_t picture_checksum(const uint32_t* pixels);
