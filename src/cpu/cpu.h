// Services that act on the register file as a whole. Recompiled routines
// call the last three; the machine reset calls cpu_reset.
#pragma once

#include <cstdint>

#include "common/cpu_state.h"

// 68000 reset: registers cleared, supervisor mode, mask 7, SSP and PC from
// the longs at $000000 and $000004. Counters are left alone.
void cpu_reset();

// A whole-SR write; a change of S exchanges A7 and cpu_other_sp. Does not
// look at interrupts: the caller returns to the executor, which does.
void cpu_set_sr(uint16_t value);

// Exception entry for recompiled routines: stacks return_pc and the old SR
// on the supervisor stack, loads cpu_pc from the vector, charges 34 cycles.
void cpu_take_exception(uint32_t vector, uint32_t return_pc);

// A routine was entered at a PC that is none of its entries: prints the
// fatal line and aborts.
[[noreturn]] void exec_report_bad_entry(uint32_t pc);
