// Palette RAM: two banks, one seen by the 68000 and the renderer at a time.
#include "video/palette.h"

uint16_t palette_ram[PALETTE_BANKS][PALETTE_ENTRIES];
uint32_t palette_argb[PALETTE_BANKS][PALETTE_ENTRIES];
uint32_t palette_bank;

namespace {

// Five bits from the word (upper four, then the lowest) and the sixth, shared
// by all channels, from the inverted dark bit; scaled so that 63 gives 255.
uint32_t channel(uint32_t upper4, uint32_t lowest, uint32_t sixth) {
    const uint32_t c6 = (((upper4 << 1) | lowest) << 1) | sixth;
    return c6 * 255 / 63;
}

uint32_t entry_index(uint32_t address) {
    return (address >> 1) & (PALETTE_ENTRIES - 1);
}

}  // namespace

uint32_t palette_convert(uint16_t value) {
    const uint32_t sixth = (value & 0x8000) ? 0 : 1;
    const uint32_t red = channel((value >> 8) & 0xF, (value >> 14) & 1, sixth);
    const uint32_t green = channel((value >> 4) & 0xF, (value >> 13) & 1, sixth);
    const uint32_t blue = channel(value & 0xF, (value >> 12) & 1, sixth);
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

uint16_t palette_read(uint32_t address) {
    return palette_ram[palette_bank][entry_index(address)];
}

void palette_write(uint32_t address, uint16_t value) {
    const uint32_t index = entry_index(address);
    palette_ram[palette_bank][index] = value;
    palette_argb[palette_bank][index] = palette_convert(value);
}

void palette_set_bank(int value) {
    palette_bank = static_cast<uint32_t>(value) & 1;
}
