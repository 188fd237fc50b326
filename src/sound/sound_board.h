// The sound board's insides: the sound CPU's memory and ports, the register
// shadow with the YM2610 timer model, the latches, sound time and the output
// ring. The board's own sources and its tests use these; everything else goes
// through sound/sound.h.
#pragma once

#include <cstdint>

#include "sound/sound.h"
#include "sound/sound_chip.h"
#include "z80/z80core.h"

constexpr int64_t SOUND_CLOCK_DIVIDER = 3;       // 12 MHz 68000 clocks per 4 MHz sound-CPU cycle
constexpr int64_t CYCLES_PER_SOUND_FRAME = 72;   // sound-CPU cycles per output frame
constexpr int64_t OUTPUT_RING_FRAMES = 16384;
constexpr uint32_t SYSTEM_SOUND_ROM_SIZE = 0x20000;
constexpr uint32_t SOUND_RAM_SIZE = 0x800;       // seen at 0xF800-0xFFFF

// Bank windows, index = port & 3: 0xF000 (2 KB), 0xE000 (4 KB), 0xC000 (8 KB), 0x8000 (16 KB).
constexpr uint32_t SOUND_BANK_UNIT[4] = {0x800, 0x1000, 0x2000, 0x4000};
constexpr uint32_t SOUND_BANK_RESET[4] = {0xF000, 0xE000, 0xC000, 0x8000};

// What the board remembers of the chip's register writes, and the timers it
// runs from them in place of the chip's own.
struct chip_shadow_state {
    uint8_t ym_address_latch[2];     // last address written on port 4 (bank 0) and port 6 (bank 1)
    uint8_t ym_registers[2][256];    // last value written to each register of each bank
    uint8_t ym_timer_control;        // last bank-0 register 0x27 value
    uint8_t ym_timer_status;         // bit 0 timer-A flag, bit 1 timer-B flag
    int64_t ym_timer_a_deadline;     // sound time of the next expiry; NO_EVENT = stopped
    int64_t ym_timer_b_deadline;
};

// Timer periods in sound-CPU cycles, from the bank-0 registers as they are
// now: timer A counts 72-cycle units from TA = 0x24 × 4 + (0x25 & 3) up to
// 1024, timer B 1,152-cycle units from TB = 0x26 up to 256.
inline int64_t sound_timer_a_period(const chip_shadow_state &ym) {
    return (1024 - (ym.ym_registers[0][0x24] * 4 + (ym.ym_registers[0][0x25] & 3))) * 72;
}
inline int64_t sound_timer_b_period(const chip_shadow_state &ym) {
    return (256 - ym.ym_registers[0][0x26]) * 1152;
}

// ---- Memory --------------------------------------------------------------------

extern int32_t sound_rom_select;  // 1 = system sound ROM mapped, 0 = the game's
extern const uint8_t *system_sound_rom;
extern const uint8_t *game_sound_rom;
extern uint64_t game_sound_rom_size;
extern uint32_t sound_banks[4];   // ROM offset shown by each bank window
extern uint8_t sound_ram[SOUND_RAM_SIZE];

// ---- Chip shadow, CPU, latches ---------------------------------------------------

extern chip_shadow_state chip_shadow;
extern z80core_state sound_cpu;

extern uint8_t command_latch;    // written by the 68000, read on sound port 0
extern uint8_t reply_latch;      // written on sound port 12, read by the 68000
extern int32_t command_pending;  // a command waits and port 0 has not been read since
extern int32_t nmi_enabled;      // port 0x08 written last rather than port 0x18
extern int32_t nmi_asserted;     // the pending command's NMI has been raised

// ---- Time and output ------------------------------------------------------------

extern int64_t sound_now;              // sound-CPU cycles
extern int64_t sound_frames_produced;  // output frame k covers sound time [72k, 72k + 72)
extern sound_frame output_ring[OUTPUT_RING_FRAMES];
extern int64_t output_ring_fill;       // frames held, 0 .. OUTPUT_RING_FRAMES
extern int64_t output_ring_read;       // ring index of the oldest frame held

// ---- Operations -------------------------------------------------------------------

// The sound CPU's four callbacks.
uint8_t sound_mem_read(void *context, uint16_t address);
void sound_mem_write(void *context, uint16_t address, uint8_t value);
uint8_t sound_port_in(z80core_state *cpu, uint8_t port);
void sound_port_out(z80core_state *cpu, uint8_t port, uint8_t value);

// Every port callback calls this first. While the catch-up runs the sound
// CPU, sound_now stays where the run began: this sets it to the start of the
// calling instruction, as stepping would have it, and ends the run after
// that instruction, so that whatever the port changes is in place before the
// next one. Outside a run it does nothing.
void sound_port_access_starts(z80core_state *cpu);

// Rebuilds the sound CPU's read map after the ROM choice or a bank changed.
void sound_map_memory();
// The read map as the Z80 core's read_pages: every non-null page shows what
// sound_mem_read returns there.
const uint8_t *const *sound_read_pages();

// Brings both timers up to sound_now (A before B).
void sound_update_timers();
// Whether sound_update_timers has an expiry to handle: the hot callers test
// this first and save the call.
inline bool sound_timers_due() {
    return chip_shadow.ym_timer_a_deadline <= sound_now || chip_shadow.ym_timer_b_deadline <= sound_now;
}
// Makes the output frames due at sound_now into the ring. Their samples are
// rendered by sound_flush_frames, which everything that reads them or the
// chip calls first.
void sound_produce_frames();
// Renders the frames made since the last flush, with the chip writes
// between them, into the ring.
void sound_flush_frames();
// Passes a chip write on at sound_now: after the frames due by then.
void sound_write_chip_at_now(uint32_t port, uint8_t value);
