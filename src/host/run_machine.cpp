#include "host/run_machine.h"

#include <zlib.h>

#include <cstdio>

#include "common/stop_signals.h"
#include "host/machine.h"
#include "host/options.h"
#include "host/outputs.h"
#include "host/rom_loader.h"
#include "host/script.h"

void host_startup_hook() {}

namespace {

uint32_t crc_of(const uint8_t* bytes, uint64_t size) {
    uLong crc = crc32(0, nullptr, 0);
    // zlib takes at most 4 GB a call; our images are far smaller, but stay exact.
    while (size > 0) {
        const uInt chunk = static_cast<uInt>(size < 0x40000000 ? size : 0x40000000);
        crc = crc32(crc, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace

bool routines_fit_roms(const routine_source& source, const uint8_t* program_rom, uint64_t program_rom_size,
                       const uint8_t* system_rom) {
    return crc_of(program_rom, program_rom_size) == source.program_crc &&
           crc_of(system_rom, SYSTEM_ROM_SIZE) == source.system_crc;
}

int32_t run_machine(int32_t argc, const char* const* argv, const game_descriptor& game,
                    const entry_record* entries, uint64_t entry_count, const routine_source* source) {
    host_startup_hook();
    // Before anything is opened: a file given descriptor 2 would get the
    // messages written into it.
    host_open_standard_streams();
    // Before the first message: a reader of standard error that goes away
    // must not take the run and its files with it.
    host_ignore_write_signals();
    // Whatever mask the parent left: a stop must reach the run.
    unblock_stop_signals();

    run_options options;
    if (host_parse_options(argc, argv, options) != 0) return 2;

    // Read before any ROM is touched, so a bad script costs no loading time.
    script_events script;
    if (options.input_path != nullptr && host_read_script_file(options.input_path, script) != 0) return 1;

    // Before any ROM is touched too, and before any file is changed.
    if (host_check_outputs(options, rom_set_files(options, game)) != 0) return 1;

    loaded_roms roms;
    if (rom_load_set(options, game, roms) != 0) return 1;

    // Routines hold the code of the set they were made from; on another set
    // they would run the wrong code, so that set runs in the interpreter.
    if (source != nullptr && entry_count != 0 && !options.interp &&
        !routines_fit_roms(*source, roms.program_rom.data.get(), game.program_rom_size, roms.system_rom.data.get())) {
        std::fprintf(stderr,
                     "warning: the recompiled routines were made from another ROM set; "
                     "everything runs in the interpreter\n");
        options.interp = true;
    }

    return machine_run(options, script, game, roms, entries, entry_count);
}
