/*
 * Defines pending_irqs and counts the executor calls without acting on them, so no timeslice is
 * cut and no interrupt delivered.
 */
#include "video/tests/video_exec_fakes.h"

#include "cpu/exec.h"

uint8_t pending_irqs;
exec_calls recorded_exec_calls;

void exec_limit_timeslice(int64_t cycle) {
    ++recorded_exec_calls.limit_calls;
    recorded_exec_calls.last_limit = cycle;
}

void interp_sync_irq() {
    ++recorded_exec_calls.sync_calls;
}

void reset_exec_fakes() {
    recorded_exec_calls = {};
    pending_irqs = 0;
}
