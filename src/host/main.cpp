/*
 * Hands quorvell_game and the entry table to run_machine, returning its result.
 */
#include "generated/entry_table.h"
#include "host/game_descriptor.h"
#include "host/run_machine.h"

int main(int argc, char** argv) {
    return run_machine(argc, argv, quorvell_game, entry_table, entry_count, &entry_table_source);
}
