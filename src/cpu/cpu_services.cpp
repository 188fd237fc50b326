/*
 * Keeps cpu_a[7] the stack pointer of the current mode and cpu_other_sp that of the other, through
 * reset, SR writes and exceptions alike.
 */
#include "cpu/cpu.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "cpu/bus_access.h"

void cpu_reset() {
    for (uint32_t& d : cpu_d) d = 0;
    for (uint32_t& a : cpu_a) a = 0;
    cpu_other_sp = 0;
    cpu_pc = 0;
    flag_x = flag_n = flag_z = flag_v = flag_c = 0;
    flag_t = 0;
    cpu_stopped = 0;
    flag_s = 1;
    irq_mask = 7;
    cpu_a[7] = cpu_bus_read32(0x000000);
    cpu_pc = cpu_bus_read32(0x000004);
}

void cpu_set_sr(uint16_t value) {
    const uint8_t s = (value >> 13) & 1;
    // Swapping without a change of S would put the wrong stack in A7; $2700 gives S 1, mask 7.
    if (s != flag_s) {
        flag_s = s;
        std::swap(cpu_a[7], cpu_other_sp);
    }
    flag_t = (value >> 15) & 1;
    irq_mask = (value >> 8) & 7;
    flag_x = (value >> 4) & 1;
    flag_n = (value >> 3) & 1;
    flag_z = (value >> 2) & 1;
    flag_v = (value >> 1) & 1;
    flag_c = value & 1;
}

void cpu_take_exception(uint32_t vector, uint32_t return_pc) {
    // Composed before S and T change, so the stacked word still holds the interrupted mode.
    const uint16_t old_sr = cpu_compose_sr();
    if (!flag_s) {
        flag_s = 1;
        std::swap(cpu_a[7], cpu_other_sp);
    }
    flag_t = 0;
    cpu_a[7] -= 4;
    cpu_bus_write32(cpu_a[7], return_pc);
    cpu_a[7] -= 2;
    cpu_bus_write16(cpu_a[7], old_sr);
    // Vector 32 reads the long at $000080.
    const uint32_t handler = cpu_bus_read32(vector * 4);
    // Charged after the accesses: devices they reach see the time before the exception.
    cycle_count += 34;
    cpu_pc = handler;
}

void exec_report_bad_entry(uint32_t pc) {
    // stderr is unbuffered, so the line is out before the abort.
    std::fprintf(stderr, "fatal: recompiled routine entered at $%06X, which it does not contain\n", pc);
    std::abort();
}
