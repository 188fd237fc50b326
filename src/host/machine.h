// The machine as one whole: building it from the loaded ROM set, its reset,
// the frame loop that cuts emulated time into video lines, and the end of a run.
#pragma once

#include <cstdint>

#include "common/machine_types.h"
#include "host/options.h"
#include "host/rom_loader.h"
#include "host/script.h"

constexpr uint64_t AUDIO_BUFFER_FRAMES = 4096;

// Builds the machine from `roms` (the sprite image is released once its
// tiles are converted) and opens the outputs, then resets it with the clock
// at 0. Returns 0, or -1 after the message of whatever could not be opened.
int machine_setup(const run_options& options, const game_descriptor& game, loaded_roms& roms,
                  const entry_record* entries, uint64_t entry_count);

// The board's reset: at start-up and whenever the watchdog expires.
void machine_reset();

// Runs the CPU until cycle_count reaches `target`, firing raster-timer
// events as they fall due, each one before the CPU runs past it.
void machine_run_to(int64_t target);

// The 264 line steps of one frame, from the current frame_start. A watchdog
// expiry resets the machine and drops the rest of the frame.
void machine_run_frame_lines();

// What a frame loop did.
struct frame_loop_outcome {
    int64_t frames = 0;               // frames run
    bool screenshots_written = true;  // false when a screenshot could not be written
};

// Frames from index 0 until the user quits or `options.frames` have run.
frame_loop_outcome machine_frame_loop(const run_options& options, const script_events& script);

// Prints the reports, completes the WAV file, writes the misses file, hands
// over the last picture and closes the outputs (the recording last) and the
// devices. Returns 0, or -1 when the misses file, the recording or the WAV
// file could not be written completely.
int machine_end_run(const run_options& options);

// Set-up, frame loop and end of the run: the exit status (0; 1 when the
// set-up fails or an output asked for could not be written completely,
// a screenshot whose frame the run never reached included, with a warning).
int32_t machine_run(const run_options& options, const script_events& script, const game_descriptor& game,
                    loaded_roms& roms, const entry_record* entries, uint64_t entry_count);
