// The video chip's registers as the 68000 sees them, and raster timing.
#include "video/video.h"

#include "common/cpu_state.h"
#include "common/machine_types.h"
#include "cpu/exec.h"

uint16_t vram[VRAM_WORDS];
uint16_t vram_address;
uint16_t vram_modulo;

uint8_t anim_speed;
uint8_t anim_countdown;
uint8_t anim_counter;
uint8_t anim_disable;

uint8_t raster_timer_mode;
uint32_t raster_timer_reload;
int64_t raster_timer_deadline = NO_EVENT;

namespace {

constexpr uint8_t IRQ_LEVEL1 = 1;  // vertical blank
constexpr uint8_t IRQ_LEVEL2 = 2;  // raster timer
constexpr uint8_t IRQ_LEVEL3 = 4;  // reset

// The timer counts in units of 2 cycles.
int64_t timer_period() {
    return (static_cast<int64_t>(raster_timer_reload) + 1) * 2;
}

// The executor must leave its slice by the deadline so the event fires on time.
void schedule_timer(int64_t deadline) {
    raster_timer_deadline = deadline;
    exec_limit_timeslice(deadline);
}

void start_timer_now() {
    if (raster_timer_reload == TIMER_RELOAD_NEVER) {
        raster_timer_deadline = NO_EVENT;
        return;
    }
    schedule_timer(cycle_count + timer_period());
}

// Bits 15-7 the raster line as the chip numbers it (0x100-0x1FF for lines
// 0-255, then 0xF8-0xFF), bits 2-0 the animation counter.
uint16_t line_counter_word() {
    const int64_t line = (cycle_count - frame_start) / CYCLES_PER_LINE;
    const int64_t chip_line = line + 0x100 <= 0x1FF ? line + 0x100 : line - 8;
    return static_cast<uint16_t>((static_cast<uint64_t>(chip_line) << 7) | (anim_counter & 7));
}

void acknowledge(uint16_t value) {
    uint8_t cleared = 0;
    if (value & 1) cleared |= IRQ_LEVEL3;
    if (value & 2) cleared |= IRQ_LEVEL2;
    if (value & 4) cleared |= IRQ_LEVEL1;
    pending_irqs &= static_cast<uint8_t>(~cleared);
    interp_sync_irq();
}

}  // namespace

uint16_t video_reg_read(uint32_t address) {
    switch (address & 0x6) {
    case 0x4:
        return vram_modulo;
    case 0x6:
        return line_counter_word();
    default:  // both data slots; reading never moves the address
        return vram[vram_fold(vram_address)];
    }
}

void video_reg_write(uint32_t address, uint16_t value) {
    switch (address & 0xE) {
    case 0x0:
        vram_address = value;
        break;
    case 0x2:
        vram[vram_fold(vram_address)] = value;
        // The address advances within its 32K half.
        vram_address = static_cast<uint16_t>(((vram_address + vram_modulo) & 0x7FFF) | (vram_address & 0x8000));
        break;
    case 0x4:
        vram_modulo = value;
        break;
    case 0x6:
        anim_speed = static_cast<uint8_t>(value >> 8);
        raster_timer_mode = static_cast<uint8_t>(value & 0xF0);
        anim_disable = (value >> 3) & 1;
        break;
    case 0x8:
        raster_timer_reload = (raster_timer_reload & 0x0000FFFF) | (static_cast<uint32_t>(value) << 16);
        break;
    case 0xA:
        raster_timer_reload = (raster_timer_reload & 0xFFFF0000) | value;
        if (raster_timer_mode & TIMER_START_ON_LOAD) start_timer_now();
        break;
    case 0xC:
        acknowledge(value);
        break;
    default:
        break;
    }
}

void video_reset() {
    for (uint16_t& word : vram) word = 0;
    vram_address = 0;
    vram_modulo = 1;
    anim_speed = 0;
    anim_countdown = 0;
    anim_counter = 0;
    anim_disable = 0;
    raster_timer_mode = 0;
    raster_timer_reload = 0;
    raster_timer_deadline = NO_EVENT;
}

int64_t video_next_timer_event() {
    return raster_timer_deadline;
}

void video_fire_timer() {
    const int64_t fired = raster_timer_deadline;
    raster_timer_deadline = NO_EVENT;
    if (raster_timer_mode & TIMER_RAISES_IRQ) pending_irqs |= IRQ_LEVEL2;
    // The next period counts from the deadline, not from the (possibly late)
    // moment of firing, so one late event does not shift the later ones.
    if ((raster_timer_mode & TIMER_REPEATS) && raster_timer_reload != TIMER_RELOAD_NEVER && fired != NO_EVENT) {
        schedule_timer(fired + timer_period());
    }
}

void video_vblank_event() {
    pending_irqs |= IRQ_LEVEL1;
    if (!anim_disable) {
        if (anim_countdown != 0) {
            --anim_countdown;
        } else {
            ++anim_counter;
            anim_countdown = anim_speed;
        }
    }
    if (raster_timer_mode & TIMER_START_ON_VBLANK) start_timer_now();
}
