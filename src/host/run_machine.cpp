#include "host/run_machine.h"

#include "host/machine.h"
#include "host/options.h"
#include "host/rom_loader.h"
#include "host/script.h"

void host_startup_hook() {}

int32_t run_machine(int32_t argc, const char* const* argv, const game_descriptor& game,
                    const entry_record* entries, uint64_t entry_count) {
    host_startup_hook();

    run_options options;
    if (host_parse_options(argc, argv, options) != 0) return 2;

    // Read before any ROM is touched, so a bad script costs no loading time.
    script_events script;
    if (options.input_path != nullptr && host_read_script_file(options.input_path, script) != 0) return 1;

    loaded_roms roms;
    if (rom_load_set(options, game, roms) != 0) return 1;

    return machine_run(options, script, game, roms, entries, entry_count);
}
