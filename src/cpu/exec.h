// Executor and native dispatch: what the rest of the machine calls.
#pragma once

#include <cstdint>

#include "common/machine_types.h"

// Pending interrupt levels (bit 0 = level 1, bit 1 = level 2, bit 2 = level 3).
// Level-triggered: set by the video chip's events, cleared only by its
// acknowledge register; the executor never clears a bit.
extern uint8_t pending_irqs;

void exec_init(const entry_record* table, uint64_t count, int interpreter_only);
// Runs the CPU until cycle_count >= target: interrupt entry, STOP, native
// routines, the interpreter where no routine exists. A PC with bits 24-31
// set, or in a repeat of the system ROM above $C1FFFF, runs the routine of
// its canonical address and hands it that address in cpu_pc, since routines
// compare the whole PC with the addresses they were generated for.
void exec_run_until(int64_t target);
// Lowers the current slice's target; device code calls it while the executor runs.
void exec_limit_timeslice(int64_t cycle);
// Re-asserts the highest pending level in the interpreter if it holds the CPU.
void interp_sync_irq();
void verify_set_enabled(int flag);

// ---- Dispatch ---------------------------------------------------------------

// Slot numbers run through the three ranges together: $000000-$0FFFFE,
// then $200000-$2FFFFE (program-ROM bank 0 only), then the system ROM,
// whose 128 KB repeats share one set of slots.
constexpr int32_t DISPATCH_LOW_SLOTS = 0x80000;
constexpr int32_t DISPATCH_BANKED_SLOTS = 0x80000;
constexpr int32_t DISPATCH_SYSTEM_SLOTS = 0x10000;
constexpr int32_t DISPATCH_SLOTS = DISPATCH_LOW_SLOTS + DISPATCH_BANKED_SLOTS + DISPATCH_SYSTEM_SLOTS;
constexpr int32_t SLOT_BANKED_BASE = DISPATCH_LOW_SLOTS;
constexpr int32_t SLOT_SYSTEM_BASE = DISPATCH_LOW_SLOTS + DISPATCH_BANKED_SLOTS;

// Views of one zero-filled block of DISPATCH_SLOTS routine pointers, indexed
// by slot number from dispatch_low; null = no routine.
extern recompiled_routine** dispatch_low;
extern recompiled_routine** dispatch_banked;
extern recompiled_routine** dispatch_system;

// Slot number of a PC (bits 24-31 ignored), or -1: odd, outside the three
// ranges, or banked while a bank other than 0 is selected.
int32_t exec_find_slot(uint32_t pc);

// ---- Misses and profile -------------------------------------------------------

constexpr uint64_t MISS_LIST_CAPACITY = 65536;
constexpr uint32_t PROFILE_SLOTS = 4096;

struct profile_slot {
    uint32_t pc;     // full 32-bit entry PC of an interpreter run
    uint64_t count;  // instructions interpreted from it; 0 = empty slot
};

extern uint8_t* miss_bitmap;  // one bit per slot number
extern uint32_t miss_list[MISS_LIST_CAPACITY];
extern uint64_t miss_count;
extern profile_slot profile_table[PROFILE_SLOTS];

extern uint64_t native_block_count;
extern uint64_t interpreted_instruction_count;
extern int interp_only;
extern int verify_enabled;

// Records an even PC that has a slot, once per slot.
void exec_record_miss(uint32_t pc);
// Adds instructions interpreted from an entry PC; dropped once the table is full.
void exec_profile_add(uint32_t pc, uint64_t count);

// ---- Run reports ---------------------------------------------------------------

// Verify totals, the KV_PROFILE list, execution counts and native coverage.
void exec_print_run_summary();
// Merges this run's misses into the file at `path`; 0 on success, -1 (after
// an "error: " line, the old file left exactly as it was) when it cannot be
// read or written. The merged list goes to a file beside it that is renamed
// over it once complete; the read-merge-write holds an exclusive lock on
// `path`.lock, so runs that end at the same time keep all their entries.
int exec_write_miss_file(const char* path);
// Unsigned 32-bit comparator (qsort style) for the misses list.
int exec_compare_u32(const void* a, const void* b);
