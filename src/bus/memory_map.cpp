// Page tables over the ROM images and RAM blocks, the program-ROM bank
// window, the vector-page and backup-RAM switches, and the watchdog.
#include <cstring>

#include "bus/bus.h"
#include "common/cpu_state.h"

uint8_t* read_pages[256];
uint8_t* write_pages[256];
uint8_t* saved_read_pages[256];
uint8_t* saved_write_pages[256];

uint8_t work_ram[BUS_PAGE_SIZE];
uint8_t backup_ram[BUS_PAGE_SIZE];
uint8_t vector_page[BUS_PAGE_SIZE];

uint32_t bank_offset;
int64_t watchdog_deadline = NO_EVENT;

namespace {

constexpr uint64_t MEGABYTE = 0x100000;
constexpr uint32_t VECTOR_BYTES = 128;       // exception vectors 0-31
constexpr int64_t WATCHDOG_PERIOD = 1622015;  // eight frames less one cycle

memory_map_config map_config;

// Page 00 when the vector page is switched out: the program ROM's own first
// 64 KB, or the slow path if the image is too small to hold them.
uint8_t* program_rom_page0;

// While the log runs, the map lives in the saved tables.
uint8_t** current_read_table() { return access_logging ? saved_read_pages : read_pages; }
uint8_t** current_write_table() { return access_logging ? saved_write_pages : write_pages; }

// A page is mapped only if all 64 KB of it lie inside the image; a
// malformed size leaves the pages past its end on the slow path instead of
// letting the host read beyond the block.
uint8_t* rom_page(uint64_t offset) {
    if (map_config.program_rom == nullptr || offset + BUS_PAGE_SIZE > map_config.program_rom_size) {
        return nullptr;
    }
    return map_config.program_rom + offset;
}

// Pages 00-0F (and the bank window of an image up to 1 MB) mirror the
// image's first megabyte.
uint8_t* low_rom_page(uint32_t page) {
    uint64_t window = map_config.program_rom_size < MEGABYTE ? map_config.program_rom_size : MEGABYTE;
    if (window == 0) return nullptr;
    return rom_page((uint64_t{page} * BUS_PAGE_SIZE) % window);
}

void map_backup_ram_writes(uint8_t** table, int locked) {
    uint8_t* page = map_config.backup_ram_enabled != 0 && locked == 0 ? backup_ram : nullptr;
    for (int p = 0xD0; p <= 0xDF; p++) table[p] = page;
}

}  // namespace

void bus_init_memory_map(const memory_map_config* config) {
    uint8_t** reads = current_read_table();
    uint8_t** writes = current_write_table();
    for (int p = 0; p < 256; p++) {
        reads[p] = nullptr;
        writes[p] = nullptr;
    }
    map_config = *config;

    for (uint32_t p = 0x00; p <= 0x0F; p++) reads[p] = low_rom_page(p);
    program_rom_page0 = reads[0];
    for (int p = 0x10; p <= 0x1F; p++) {
        reads[p] = work_ram;
        writes[p] = work_ram;
    }
    if (map_config.system_rom != nullptr) {
        for (int p = 0xC0; p <= 0xCF; p++) {
            reads[p] = map_config.system_rom + (p & 1) * BUS_PAGE_SIZE;
        }
    }
    if (map_config.backup_ram_enabled != 0) {
        for (int p = 0xD0; p <= 0xDF; p++) reads[p] = backup_ram;
    }

    // Bytes the image does not have read as open bus.
    uint64_t rom_bytes = map_config.program_rom == nullptr ? 0 : map_config.program_rom_size;
    if (rom_bytes > BUS_PAGE_SIZE) rom_bytes = BUS_PAGE_SIZE;
    if (rom_bytes > 0) std::memcpy(vector_page, map_config.program_rom, rom_bytes);
    std::memset(vector_page + rom_bytes, 0xFF, BUS_PAGE_SIZE - rom_bytes);
    bank_offset = 0;
    watchdog_deadline = NO_EVENT;
    if (map_config.system_rom != nullptr) std::memcpy(vector_page, map_config.system_rom, VECTOR_BYTES);

    bus_map_bank_window();
    reads[0] = vector_page;
    map_backup_ram_writes(writes, 1);
}

void bus_reset_memory_map() {
    bank_offset = 0;
    watchdog_deadline = NO_EVENT;
    bus_map_bank_window();
    current_read_table()[0] = vector_page;
    map_backup_ram_writes(current_write_table(), 1);
}

void bus_map_bank_window() {
    uint8_t** reads = current_read_table();
    uint64_t size = map_config.program_rom_size;
    for (uint32_t i = 0; i < 16; i++) {
        uint8_t* page;
        if (size > MEGABYTE) {
            uint32_t banked = bank_offset + i * BUS_PAGE_SIZE;
            page = rom_page(MEGABYTE + banked % (size - MEGABYTE));
        } else {
            page = low_rom_page(i);
        }
        reads[0x20 + i] = page;
    }
}

uint32_t bus_bank_offset() { return bank_offset; }

void bus_write_bank_register(uint32_t value) {
    // An image of 1 MB or less has no bank register: the write is dropped.
    if (map_config.program_rom_size <= MEGABYTE) return;
    bank_offset = (value & 7) << 20;
    bus_map_bank_window();
}

void bus_select_vector_page(int on) { current_read_table()[0] = on != 0 ? vector_page : program_rom_page0; }

void bus_set_backup_ram_lock(int locked) { map_backup_ram_writes(current_write_table(), locked); }

void watchdog_kick() { watchdog_deadline = cycle_count + WATCHDOG_PERIOD; }

// An unarmed watchdog never fires, even at the very end of the clock's range.
int watchdog_expired() { return watchdog_deadline != NO_EVENT && cycle_count >= watchdog_deadline; }
