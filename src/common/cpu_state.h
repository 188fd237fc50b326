// The 68000 register file of the machine.
//
// Recompiled routines, the executor, the interpreter bridge and the devices
// all reach these cells directly as process-wide variables. They live in one
// record so that their order is fixed: N, Z, V and C are consecutive (one
// 32-bit store sets all four) and V and C are adjacent (one 16-bit store
// clears both). The names below are references bound at compile time to the
// record's fields, so `flag_c = 1` compiles to a plain byte store.
#pragma once

#include <cstdint>

struct cpu_state_cells {
    uint64_t native_instruction_count;  // instructions run by recompiled routines
    int64_t cycle_target;               // routines leave at their next budget check once reached
    int64_t cycle_count;                // 12 MHz clocks since start: the machine's time base
    uint32_t cpu_d[8];
    uint32_t cpu_a[8];                  // A7 is always the active stack pointer
    uint32_t cpu_other_sp;              // USP while S = 1, SSP while S = 0
    uint32_t cpu_pc;                    // all 32 bits as last stored
    uint8_t flag_x;
    uint8_t flag_n;
    uint8_t flag_z;
    uint8_t flag_v;
    uint8_t flag_c;
    uint8_t flag_s;
    uint8_t flag_t;
    uint8_t irq_mask;                   // 0-7
    uint8_t cpu_stopped;                // 1 while waiting in STOP
};

extern cpu_state_cells cpu_state;

inline uint64_t& native_instruction_count = cpu_state.native_instruction_count;
inline int64_t& cycle_target = cpu_state.cycle_target;
inline int64_t& cycle_count = cpu_state.cycle_count;
inline uint32_t (&cpu_d)[8] = cpu_state.cpu_d;
inline uint32_t (&cpu_a)[8] = cpu_state.cpu_a;
inline uint32_t& cpu_other_sp = cpu_state.cpu_other_sp;
inline uint32_t& cpu_pc = cpu_state.cpu_pc;
inline uint8_t& flag_x = cpu_state.flag_x;
inline uint8_t& flag_n = cpu_state.flag_n;
inline uint8_t& flag_z = cpu_state.flag_z;
inline uint8_t& flag_v = cpu_state.flag_v;
inline uint8_t& flag_c = cpu_state.flag_c;
inline uint8_t& flag_s = cpu_state.flag_s;
inline uint8_t& flag_t = cpu_state.flag_t;
inline uint8_t& irq_mask = cpu_state.irq_mask;
inline uint8_t& cpu_stopped = cpu_state.cpu_stopped;

// T<<15 | S<<13 | mask<<8 | X<<4 | N<<3 | Z<<2 | V<<1 | C; the SR is never stored whole.
inline uint16_t cpu_compose_sr() {
    return static_cast<uint16_t>(flag_t << 15 | flag_s << 13 | (irq_mask & 7) << 8 | flag_x << 4 |
                                 flag_n << 3 | flag_z << 2 | flag_v << 1 | flag_c);
}

// Takes an SR value apart into T, the mask and the condition codes; bits
// outside them are ignored. S stays with the caller, because changing it
// moves the stack pointers.
inline void cpu_store_sr_fields(uint32_t sr) {
    flag_t = (sr >> 15) & 1;
    irq_mask = (sr >> 8) & 7;
    flag_x = (sr >> 4) & 1;
    flag_n = (sr >> 3) & 1;
    flag_z = (sr >> 2) & 1;
    flag_v = (sr >> 1) & 1;
    flag_c = sr & 1;
}
