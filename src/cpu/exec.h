// Executor and native dispatch: what the rest of the machine calls.
#pragma once

#include <cstdint>

#include "common/machine_types.h"

// Pending interrupt levels (bit 0 = level 1, bit 1 = level 2, bit 2 = level 3).
// Level-triggered: set by the video chip's events, cleared only by its
// acknowledge register; the executor never clears a bit.
extern uint8_t pending_irqs;

void exec_init(const entry_record* table, uint64_t count, int interpreter_only);
void exec_run_until(int64_t target);
// Lowers the current slice's target; device code calls it while the executor runs.
void exec_limit_timeslice(int64_t cycle);
// Re-asserts the highest pending level in the interpreter if it holds the CPU.
void interp_sync_irq();
void verify_set_enabled(int flag);
