// The video chip: VRAM and its registers, raster timing, tiles and renderer.
#pragma once

#include <cstdint>

// ---- VRAM ---------------------------------------------------------------------

constexpr uint32_t VRAM_WORDS = 0x10000;

// Word addresses of the tables the renderer reads.
constexpr uint32_t VRAM_FIX_MAP = 0x7000;        // + 32 * column + row
constexpr uint32_t VRAM_SPRITE_SHRINK = 0x8000;  // + slot
constexpr uint32_t VRAM_SPRITE_Y = 0x8200;       // + slot
constexpr uint32_t VRAM_SPRITE_X = 0x8400;       // + slot

constexpr int SPRITE_SLOTS = 381;
constexpr int SPRITES_PER_LINE = 96;

// Only words 0x0000-0x7FFF and 0x8000-0x87FF are reachable: the 2,048 upper
// words repeat 16 times over addresses 0x8000-0xFFFF.
extern uint16_t vram[VRAM_WORDS];

inline uint32_t vram_fold(uint16_t address) {
    return (address & 0x8000) ? ((address & 0x7FFu) | 0x8000u) : (address & 0x7FFFu);
}

extern uint16_t vram_address;
extern uint16_t vram_modulo;  // added after each VRAM data write, within the address's half

// ---- Mode register: auto-animation and raster timer --------------------------

extern uint8_t anim_speed;      // the counter advances once every anim_speed + 1 vertical blanks
extern uint8_t anim_countdown;  // vertical blanks left before the next step
extern uint8_t anim_counter;    // wraps at 256
extern uint8_t anim_disable;    // 1 freezes the counter and the countdown

constexpr uint8_t TIMER_RAISES_IRQ = 0x10;     // firing raises level 2
constexpr uint8_t TIMER_START_ON_LOAD = 0x20;  // writing the reload's low half starts it
constexpr uint8_t TIMER_START_ON_VBLANK = 0x40;
constexpr uint8_t TIMER_REPEATS = 0x80;        // firing starts another period

constexpr uint32_t TIMER_RELOAD_NEVER = 0xFFFFFFFF;  // a reload value that schedules nothing

extern uint8_t raster_timer_mode;      // bits 7-4 of the mode register
extern uint32_t raster_timer_reload;   // period = (reload + 1) * 2 cycles
extern int64_t raster_timer_deadline;  // NO_EVENT when nothing is scheduled

// ---- Register window $3C0000-$3DFFFF -------------------------------------------

uint16_t video_reg_read(uint32_t address);
// Byte writes arrive from the bus as the byte in both halves of the word.
void video_reg_write(uint32_t address, uint16_t value);

// ---- Frame loop ------------------------------------------------------------------

void video_reset();
int64_t video_next_timer_event();
// Called once cycle_count has reached video_next_timer_event().
void video_fire_timer();
// Called 574 cycles into raster line 240.
void video_vblank_event();

// ---- Graphics, converted once at start-up (tiles.cpp) ------------------------

// The system fix ROM must hold 128 KB and the zoom ROM 64 KB; a null pointer
// leaves that set blank. Returns 0, or -1 when a tile set cannot be allocated
// (the sets are then left empty).
int video_load_graphics(const uint8_t* sprite_image, uint64_t sprite_image_size,
                        const uint8_t* fix_rom, uint64_t fix_rom_size,
                        const uint8_t* system_fix_rom, const uint8_t* zoom_rom);
// Non-zero: the fix layer draws the system's tiles; 0: the game's.
void video_select_system_fix(int value);
void video_free_graphics();

// ---- Renderer (render.cpp) ---------------------------------------------------------

// Draws screen line 0-223 (raster line + 16) into the 320 pixels at out;
// other line numbers leave out untouched.
void video_render_line(int line, uint32_t* out);
