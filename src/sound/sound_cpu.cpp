// The sound CPU's world: its memory map (program ROM, four bank windows, RAM)
// and its ports (latches, the YM2610 with the register shadow and timer
// control, bank switching, NMI enable).

#include "common/machine_types.h"
#include "sound/sound_board.h"

int32_t sound_rom_select = 1;
const uint8_t *system_sound_rom;
const uint8_t *game_sound_rom;
uint64_t game_sound_rom_size;
uint32_t sound_banks[4] = {SOUND_BANK_RESET[0], SOUND_BANK_RESET[1], SOUND_BANK_RESET[2],
                           SOUND_BANK_RESET[3]};
uint8_t sound_ram[SOUND_RAM_SIZE];
chip_shadow_state chip_shadow = {{}, {}, 0, 0, NO_EVENT, NO_EVENT};

namespace {

constexpr uint32_t PAGE_SHIFT = 11;  // 2 KB, the smallest bank window
// The map is handed to the Z80 core as its read pages.
static_assert(PAGE_SHIFT == Z80CORE_READ_PAGE_SHIFT, "the core's read pages must be the board's 2 KB pages");
constexpr uint32_t PAGE_SIZE = 1u << PAGE_SHIFT;
constexpr uint32_t PAGE_COUNT = Z80CORE_READ_PAGES;
constexpr uint32_t RAM_START = 0xF800;

// Every window starts on a 2 KB boundary, so each 2 KB page of the address
// space shows one run of ROM offsets. Where that run lies wholly inside the
// ROM the page points straight at it; null pages (the run wraps past the
// ROM's end, or there is no ROM) take the exact path with the modulo.
// The sound CPU reads the pages itself (sound_reset hands them over), so
// sound_mem_read is left for the null pages and the board's own reads.
const uint8_t *read_pages[PAGE_COUNT];

// The ROM offset an address shows before the wrap, added as a u32.
uint32_t window_offset(uint16_t address) {
    if (address < 0x8000) return address;
    if (address < 0xC000) return (address & 0x3FFFu) + sound_banks[3];
    if (address < 0xE000) return (address & 0x1FFFu) + sound_banks[2];
    if (address < 0xF000) return (address & 0x0FFFu) + sound_banks[1];
    return (address & 0x07FFu) + sound_banks[0];
}

struct mapped_rom {
    const uint8_t *bytes;
    uint64_t size;
};

mapped_rom current_rom() {
    if (sound_rom_select) return {system_sound_rom, SYSTEM_SOUND_ROM_SIZE};
    return {game_sound_rom, game_sound_rom_size};
}

// A missing or empty ROM reads as an open bus.
uint8_t rom_byte(uint32_t offset) {
    const mapped_rom rom = current_rom();
    if (!rom.bytes || rom.size == 0) return 0xFF;
    return rom.bytes[offset % rom.size];
}

void switch_bank(const z80core_state *cpu, uint8_t port) {
    // The bank number is the upper byte of the port address: A for IN A,(n)
    // (opcode 0xDB, two bytes before the PC), B for IN r,(C) and the block inputs.
    const uint8_t opcode = sound_mem_read(nullptr, uint16_t(cpu->z80_pc - 2));
    const uint32_t upper = opcode == 0xDB ? cpu->z80_a : cpu->z80_b;
    const int i = port & 3;
    sound_banks[i] = upper * SOUND_BANK_UNIT[i];
    sound_map_memory();
}

// Bank-0 register 0x27: load (start) or stop the timers, clear their flags.
void write_timer_control(uint8_t value, int64_t now) {
    chip_shadow_state &ym = chip_shadow;
    const uint8_t old = ym.ym_timer_control;
    if (!(value & 0x01)) {
        ym.ym_timer_a_deadline = NO_EVENT;
    } else if (!(old & 0x01)) {
        ym.ym_timer_a_deadline = now + sound_timer_a_period(ym);
    }
    if (!(value & 0x02)) {
        ym.ym_timer_b_deadline = NO_EVENT;
    } else if (!(old & 0x02)) {
        ym.ym_timer_b_deadline = now + sound_timer_b_period(ym);
    }
    if (value & 0x10) ym.ym_timer_status &= uint8_t(~0x01);
    if (value & 0x20) ym.ym_timer_status &= uint8_t(~0x02);
    ym.ym_timer_control = value;
}

void write_chip(uint8_t port, uint8_t value) {
    if (sound_timers_due()) sound_update_timers();
    const int64_t now = sound_now;
    chip_shadow_state &ym = chip_shadow;
    const int bank = (port >> 1) & 1;
    if (!(port & 1)) {
        ym.ym_address_latch[bank] = value;
    } else {
        const uint8_t reg = ym.ym_address_latch[bank];
        ym.ym_registers[bank][reg] = value;
        if (bank == 0 && reg == 0x27) write_timer_control(value, now);
    }
    // The frames up to now belong to the chip as it was before this write.
    sound_write_chip_at_now(port & 3u, value);
}

void set_nmi_enable(bool enable) {
    nmi_enabled = enable ? 1 : 0;
    if (!enable || !command_pending) {
        nmi_asserted = 0;
    } else if (!nmi_asserted) {
        // A command has been waiting unseen: its NMI comes now, once.
        z80core_raise_nmi(&sound_cpu);
        nmi_asserted = 1;
    }
}

}  // namespace

const uint8_t *const *sound_read_pages() { return read_pages; }

void sound_map_memory() {
    const mapped_rom rom = current_rom();
    for (uint32_t page = 0; page < RAM_START >> PAGE_SHIFT; page++) {
        read_pages[page] = nullptr;
        if (!rom.bytes || rom.size == 0) continue;
        const uint64_t start = window_offset(uint16_t(page << PAGE_SHIFT)) % rom.size;
        if (start + PAGE_SIZE <= rom.size) read_pages[page] = rom.bytes + start;
    }
    for (uint32_t page = RAM_START >> PAGE_SHIFT; page < PAGE_COUNT; page++)
        read_pages[page] = sound_ram + ((page << PAGE_SHIFT) - RAM_START);
}

uint8_t sound_mem_read(void *, uint16_t address) {
    const uint8_t *page = read_pages[address >> PAGE_SHIFT];
    if (page) [[likely]] return page[address & (PAGE_SIZE - 1)];
    if (address >= RAM_START) return sound_ram[address & (SOUND_RAM_SIZE - 1)];
    return rom_byte(window_offset(address));
}

void sound_mem_write(void *, uint16_t address, uint8_t value) {
    // The ROM and the bank windows are read-only.
    if (address >= RAM_START) sound_ram[address & (SOUND_RAM_SIZE - 1)] = value;
}

uint8_t sound_port_in(z80core_state *cpu, uint8_t port) {
    sound_port_access_starts(cpu);
    switch (port & 0x0F) {
    case 0:
        command_pending = 0;
        nmi_asserted = 0;
        return command_latch;
    case 4:
        sound_update_timers();
        return chip_shadow.ym_timer_status & 3;
    case 5:
        // The shadow, not the chip: every register reads back as last written.
        sound_update_timers();
        return chip_shadow.ym_registers[0][chip_shadow.ym_address_latch[0]];
    case 6:
        sound_update_timers();
        // The end-of-sample flags depend on the frames made so far.
        sound_produce_frames();
        sound_flush_frames();
        return sound_chip_read(2);
    case 7:
        sound_update_timers();
        return 0;
    case 8:
    case 9:
    case 10:
    case 11:
        switch_bank(cpu, port);
        return 0;
    default:
        return 0;
    }
}

void sound_port_out(z80core_state *cpu, uint8_t port, uint8_t value) {
    sound_port_access_starts(cpu);
    switch (port & 0x0F) {
    case 0:
        command_latch = 0;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        write_chip(port, value);
        break;
    case 8:
        set_nmi_enable(!(port & 0x10));
        break;
    case 12:
        reply_latch = value;
        break;
    default:
        break;
    }
}
