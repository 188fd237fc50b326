// Helpers for hand-written routines in the tests. Each routine keeps the
// contract of the generated ones: it selects its entry from cpu_pc before
// counting anything, charges every instruction (cycles and count) before
// its first bus access, and leaves with the next PC in cpu_pc.
#pragma once

#include <cstdint>

#include "common/cpu_state.h"
#include "cpu/bus_access.h"
#include "cpu/cpu.h"

inline void charge(int cycles) {
    cycle_count += cycles;
    native_instruction_count++;
}

// BRA to itself at `pc`: a native loop with a budget check.
inline void idle_loop(uint32_t pc) {
    for (;;) {
        charge(10);
        if (cycle_count >= cycle_target) {
            cpu_pc = pc;
            return;
        }
    }
}

// RTE: SR (a word at A7), then the PC (a long at A7 + 2), through cpu_set_sr.
inline void return_from_exception() {
    charge(20);
    const uint16_t sr = static_cast<uint16_t>(cpu_bus_read16(cpu_a[7]));
    const uint32_t pc = cpu_bus_read32(cpu_a[7] + 2);
    cpu_a[7] += 6;
    cpu_pc = pc;
    cpu_set_sr(sr);
}
