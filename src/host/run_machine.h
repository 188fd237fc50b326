// The program driver: everything from the command line to the end of the run.
#pragma once

#include <cstdint>

#include "common/machine_types.h"
#include "generated/entry_table.h"

// Called first thing in every run; a place for start-up work that a build
// may need before anything else happens. Does nothing.
void host_startup_hook();

// Runs the machine for the command line in `argv` with the given game and
// recompiled entry points, which were translated from the ROM set that
// `source` names (null: do not check). Returns the exit status: 0 after a
// normal run, 1 when the run cannot start, 2 on a usage error. `--help`
// ends the process with status 0.
int32_t run_machine(int32_t argc, const char* const* argv, const game_descriptor& game,
                    const entry_record* entries, uint64_t entry_count, const routine_source* source = nullptr);

// Whether the loaded program-ROM image and system ROM are the bytes that the
// routines were translated from.
bool routines_fit_roms(const routine_source& source, const uint8_t* program_rom, uint64_t program_rom_size,
                       const uint8_t* system_rom);
