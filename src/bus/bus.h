// The 68000's 24-bit address space: page tables, memory blocks, switches,
// watchdog, slow paths to the devices, and the bus-access log.
#pragma once

#include <cstdint>

#include "common/machine_types.h"

// Description of the ROM set that start-up passes in; the bus keeps a copy.
struct memory_map_config {
    uint8_t* program_rom;       // 68000 byte order
    uint64_t program_rom_size;  // 0x500000 for the game
    uint8_t* system_rom;        // 128 KB, 68000 byte order
    uint32_t backup_ram_enabled;
};

constexpr uint32_t BUS_PAGE_SIZE = 0x10000;
constexpr uint32_t BUS_ADDRESS_MASK = 0xFFFFFF;

// One host pointer per 64 KB page (address bits 16-23); null = slow path.
extern uint8_t* read_pages[256];
extern uint8_t* write_pages[256];

// The memory map while the access log runs (the live tables are then all
// null). Every remapping writes these instead of the live tables meanwhile.
extern uint8_t* saved_read_pages[256];
extern uint8_t* saved_write_pages[256];

// The RAM blocks, in 68000 byte order. Both RAMs start zeroed and keep their
// contents across machine resets; the vector page is built once at init.
extern uint8_t work_ram[BUS_PAGE_SIZE];
extern uint8_t backup_ram[BUS_PAGE_SIZE];
extern uint8_t vector_page[BUS_PAGE_SIZE];

extern uint32_t bank_offset;        // 0 or bank (0-7) x 1 MB
extern int64_t watchdog_deadline;   // NO_EVENT = off

// ---- Memory map and system switches ----------------------------------------

// Maps only whole pages: a page that would reach past the end of the
// program-ROM image stays on the slow path (reads 0xFF), and vector-page
// bytes the image lacks read 0xFF. The system ROM must hold 128 KB, which
// start-up checks before building the map.
void bus_init_memory_map(const memory_map_config* config);
void bus_reset_memory_map();
void bus_map_bank_window();
uint32_t bus_bank_offset();
// A write to $2FFFF0-$2FFFFF: selects bank (value & 7) on images over 1 MB.
void bus_write_bank_register(uint32_t value);
void bus_select_vector_page(int on);
void bus_set_backup_ram_lock(int locked);
void watchdog_kick();
int watchdog_expired();

// ---- Slow paths ------------------------------------------------------------
// Callers pass 24-bit addresses, even for words; the paths mask again anyway,
// so a stray high bit or odd word address can never index outside a page.

uint8_t bus_read8_slow(uint32_t address);
uint16_t bus_read16_slow(uint32_t address);
void bus_write8_slow(uint32_t address, uint8_t value);
void bus_write16_slow(uint32_t address, uint16_t value);
void bus_device_write8(uint32_t address, uint8_t value);
void bus_device_write16(uint32_t address, uint16_t value);

// ---- Bus-access log -----------------------------------------------------------

extern int access_logging;

// The log's array is never freed: every log reuses it from count 0.
struct access_log_state {
    access_record* records;
    uint64_t count;
    uint64_t capacity;
};
extern access_log_state access_log;

void bus_begin_access_log();
uint64_t bus_end_access_log(access_record** out);
uint32_t bus_peek16(uint32_t address);

// Resizes the array to `capacity` records, keeping its contents: 0, or -1
// (log untouched) when the memory cannot be had.
int access_log_grow(access_log_state* log, uint64_t capacity);
// Appends one record; ends the program with a message if the log cannot grow.
void access_log_append(uint16_t kind, uint32_t address, uint32_t value);
