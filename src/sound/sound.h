// The sound board as the rest of the machine sees it: the 68000's command and
// reply latches, the sound-ROM switch, and the frame loop's hooks.
#pragma once

#include <cstdint>

// One stereo frame of the output ring (left, right); defined with the chip
// adapter in sound/sound_chip.h.
struct sound_frame;

// Once at start-up, after the memory map and the I/O ports. The system
// sound-program ROM is always addressed as 128 KB; the game's by its size.
// The sample regions lie end to end behind the chip's ADPCM units. Returns 0.
int32_t sound_init(const uint8_t *game_sound_rom_image, uint64_t game_sound_rom_bytes,
                   const uint8_t *system_sound_rom_image, const uint8_t *const *sample_regions,
                   const uint64_t *sample_region_sizes, int32_t sample_region_count);

// At every machine reset: the sound CPU restarts at 0 with cleared RAM, a reset
// chip and stopped timers; the two latch values and the ROM choice are kept.
void sound_reset();

// Runs the sound CPU up to the 68000's present (cycle_count / 3).
void sound_sync();

// The 68000's byte write to the sound-command port: one NMI per command.
void sound_write_command(uint8_t value);
// The 68000's byte read of the sound-reply port; reading does not clear it.
uint8_t sound_read_reply();
// 1 = system, 0 = game. A real switch resets the sound side, keeping both latches.
void sound_select_rom(int32_t select);

// Makes the frames due so far, then moves up to `max` of the oldest held
// frames to `out`; returns how many.
uint64_t sound_read_frames(sound_frame *out, uint64_t max);

// The end-of-run hook; the chip and the ring stay to the end of the process.
void sound_shutdown();
