// Records and constants that more than one subsystem of the machine shares.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Time -----------------------------------------------------------------

constexpr int64_t CYCLES_PER_LINE = 768;
constexpr int64_t LINES_PER_FRAME = 264;
constexpr int64_t CYCLES_PER_FRAME = CYCLES_PER_LINE * LINES_PER_FRAME;  // 202,752
constexpr int64_t VBLANK_OFFSET = 574;  // the vertical blank is raised 574 cycles into line 240

// No event: watchdog off, no raster-timer event, a stopped sound timer.
constexpr int64_t NO_EVENT = INT64_MAX;

// cycle_count at which the current video frame began. Written only by the
// frame loop and the machine reset; read by the video chip's line counter.
extern int64_t frame_start;

// ---- Pending interrupts -----------------------------------------------------

// Bit 0 = level 1 (vertical blank), bit 1 = level 2 (raster timer), bit 2 = level 3 (reset).
inline int highest_pending_level(uint8_t pending) {
    if (pending & 4) return 3;
    if (pending & 2) return 2;
    if (pending & 1) return 1;
    return 0;
}

// ---- Picture ----------------------------------------------------------------

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 224;
constexpr size_t FRAMEBUFFER_PIXELS = SCREEN_WIDTH * SCREEN_HEIGHT;

// 0xFF000000 | R<<16 | G<<8 | B (bytes B, G, R, A in memory), rows of 1,280 bytes.
// Owned by the frame loop; the renderer draws one row at a time into it.
extern uint32_t framebuffer[FRAMEBUFFER_PIXELS];

// ---- Controls ---------------------------------------------------------------

// Player button bits.
constexpr uint8_t BUTTON_UP = 0x01;
constexpr uint8_t BUTTON_DOWN = 0x02;
constexpr uint8_t BUTTON_LEFT = 0x04;
constexpr uint8_t BUTTON_RIGHT = 0x08;
constexpr uint8_t BUTTON_A = 0x10;
constexpr uint8_t BUTTON_B = 0x20;
constexpr uint8_t BUTTON_C = 0x40;
constexpr uint8_t BUTTON_D = 0x80;

// The ten bytes of controls latched once per frame; non-zero = pressed.
struct input_state {
    uint8_t p1_buttons;
    uint8_t p2_buttons;
    uint8_t start1;
    uint8_t start2;
    uint8_t select1;
    uint8_t select2;
    uint8_t coin1;
    uint8_t coin2;
    uint8_t service_button;
    uint8_t test_button;
};
static_assert(sizeof(input_state) == 10);

// One usable line of the scripted-input file: buttons to OR in over a frame range.
struct script_event {
    int64_t first_frame;
    int64_t last_frame;  // inclusive
    input_state buttons;
};

// ---- Bus-access log ---------------------------------------------------------

constexpr uint16_t ACCESS_READ8 = 0x0100;
constexpr uint16_t ACCESS_READ16 = 0x0200;
constexpr uint16_t ACCESS_WRITE8 = 0x0101;
constexpr uint16_t ACCESS_WRITE16 = 0x0201;

struct access_record {
    uint16_t kind;     // low byte 1 = write, 0 = read; high byte = size in bytes
    uint32_t address;  // 24-bit, even for words
    uint32_t value;    // zero-extended byte or word
};

// ---- Recompiled routines ----------------------------------------------------

// A routine takes nothing and returns nothing; the executor calls it with
// cpu_pc equal to one of its entry addresses.
using recompiled_routine = void();

struct entry_record {
    uint32_t entry_address;  // even, bits 24-31 zero
    recompiled_routine* entry_routine;
};

// ---- The game -----------------------------------------------------------------

struct program_rom_entry {
    const char* rom_file;  // null ends the list
    uint32_t source_offset;
    uint32_t image_offset;
    uint32_t copy_length;
    uint32_t swap_bytes;
};

struct sprite_rom_pair {
    const char* even_file;  // null ends the list
    const char* odd_file;
};

struct game_descriptor {
    const char* short_name;
    const char* game_title;
    uint32_t program_rom_size;
    program_rom_entry program_rom_files[8];
    uint32_t sprite_rom_size;
    sprite_rom_pair sprite_rom_pairs[8];
    const char* fix_rom_file;
    const char* sound_rom_file;
    const char* sample_rom_files[8];  // null ends the list
};
