#include "video/io.h"

#include "bus/bus.h"
#include "sound/sound.h"
#include "video/palette.h"
#include "video/rtc.h"
#include "video/video.h"

input_state io_inputs;
int32_t io_system_type;

namespace {

// address & 0xFE0000: the 128 KB windows of the port area.
constexpr uint32_t WINDOW_MASK = 0xFE0000;
constexpr uint32_t PLAYER1_WINDOW = 0x300000;  // odd: test byte; odd writes kick the watchdog
constexpr uint32_t SOUND_WINDOW = 0x320000;    // odd: coins and calendar outputs
constexpr uint32_t PLAYER2_WINDOW = 0x340000;
constexpr uint32_t SYSTEM_WINDOW = 0x380000;   // even: starts and selects; odd: calendar pins
constexpr uint32_t LATCH_WINDOW = 0x3A0000;

constexpr uint8_t OPEN_BUS = 0xFF;

// Switches read active low: the bit is 0 while pressed.
uint8_t released(uint8_t pressed, uint8_t bit) { return pressed ? 0 : bit; }

uint8_t test_byte() { return static_cast<uint8_t>(0x3F | released(io_inputs.test_button, 0x80)); }

uint8_t coin_and_calendar_byte() {
    return static_cast<uint8_t>(released(io_inputs.coin1, 0x01) | released(io_inputs.coin2, 0x02) |
                                released(io_inputs.service_button, 0x04) | 0x38 |
                                rtc_time_pulse() << 6 | rtc_data_out() << 7);
}

uint8_t start_and_select_byte() {
    return static_cast<uint8_t>(released(io_inputs.start1, 0x01) | released(io_inputs.select1, 0x02) |
                                released(io_inputs.start2, 0x04) | released(io_inputs.select2, 0x08) |
                                0x70 | (io_system_type ? 0x80 : 0));
}

// The written byte does not matter: latch n = address bits 1-3, and the
// level is 1 where address bit 4 is clear.
void write_system_latch(uint32_t address) {
    const int level = address & 0x10 ? 0 : 1;
    switch (address >> 1 & 7) {
    case 1:
        bus_select_vector_page(level);
        break;
    case 5:
        // The fix tiles and the sound ROM switch together: system or game.
        video_select_system_fix(level);
        sound_select_rom(level);
        break;
    case 6:
        bus_set_backup_ram_lock(level);
        break;
    case 7:
        palette_set_bank(level);
        break;
    default:
        break;
    }
}

}  // namespace

void io_reset(int32_t system_type) {
    io_system_type = system_type;
    io_inputs = {};
    rtc_reset();
}

void io_set_inputs(const input_state* inputs) { io_inputs = *inputs; }

uint8_t io_read8(uint32_t address) {
    const bool odd = address & 1;
    switch (address & WINDOW_MASK) {
    case PLAYER1_WINDOW:
        if (!odd) return static_cast<uint8_t>(~io_inputs.p1_buttons);
        return address & 0x80 ? test_byte() : OPEN_BUS;
    case SOUND_WINDOW:
        return odd ? coin_and_calendar_byte() : sound_read_reply();
    case PLAYER2_WINDOW:
        return odd ? OPEN_BUS : static_cast<uint8_t>(~io_inputs.p2_buttons);
    case SYSTEM_WINDOW:
        return odd ? OPEN_BUS : start_and_select_byte();
    default:
        return OPEN_BUS;
    }
}

void io_write8(uint32_t address, uint8_t value) {
    if (address & 1) {
        switch (address & WINDOW_MASK) {
        case PLAYER1_WINDOW:
            watchdog_kick();
            break;
        case SYSTEM_WINDOW:
            if ((address & 0x7F) == 0x51) rtc_write_pins(value);
            break;
        case LATCH_WINDOW:
            write_system_latch(address);
            break;
        default:
            break;
        }
    } else if ((address & WINDOW_MASK) == SOUND_WINDOW) {
        sound_write_command(value);
    }
}
