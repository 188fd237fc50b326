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

// One host pointer per 64 KB page (address bits 16-23); null = slow path.
extern uint8_t* read_pages[256];
extern uint8_t* write_pages[256];

// ---- Memory map and system switches ----------------------------------------

void bus_init_memory_map(const memory_map_config* config);
void bus_reset_memory_map();
void bus_map_bank_window();
uint32_t bus_bank_offset();
void bus_select_vector_page(int on);
void bus_set_backup_ram_lock(int locked);
void watchdog_kick();
int watchdog_expired();

// ---- Slow paths (address already masked to 24 bits; words even) -------------

uint8_t bus_read8_slow(uint32_t address);
uint16_t bus_read16_slow(uint32_t address);
void bus_write8_slow(uint32_t address, uint8_t value);
void bus_write16_slow(uint32_t address, uint16_t value);
void bus_device_write8(uint32_t address, uint8_t value);
void bus_device_write16(uint32_t address, uint16_t value);

// ---- Bus-access log -----------------------------------------------------------

extern int access_logging;

void bus_begin_access_log();
uint64_t bus_end_access_log(access_record** out);
uint32_t bus_peek16(uint32_t address);
