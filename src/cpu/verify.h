// Block verification: a native block is run under the bus-access log, then
// replayed in the interpreter from the same starting state with its data
// accesses matched against the log, and the two register files compared.
#pragma once

#include <cstdint>

#include "common/machine_types.h"

constexpr int VERIFY_REPORT_LIMIT = 20;
constexpr int REPLAY_LOG_CAPACITY = 64;
constexpr int REPLAY_HISTORY_SIZE = 48;

extern uint64_t verified_block_count;
extern uint64_t mismatch_count;

// The replay cells, grouped.
struct replay_state {
    int replay_active;
    const access_record* replay_native_log;
    uint64_t replay_native_count;
    uint64_t replay_position;
    int replay_mismatch;
    char replay_message[256];
    access_record replay_interp_log[REPLAY_LOG_CAPACITY];
    uint64_t replay_interp_count;  // every access, also those past the log's capacity
    uint32_t replay_history[REPLAY_HISTORY_SIZE];
};

extern replay_state replay;
// The interpreter's data callbacks test this flag on every access.
inline int& replay_active = replay.replay_active;

// Runs the routine as a verified block; the machine is left exactly as a
// plain call would have left it.
void verify_run_block(recompiled_routine* routine);

// One data read or write of `size` bytes (1 or 2) during a replay.
uint32_t verify_match_read(uint32_t address, uint32_t size);
void verify_match_write(uint32_t address, uint32_t size, uint32_t value);
