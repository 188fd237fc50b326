/*
 * Runs the 68000 up to a target cycle by alternating native routines with the interpreter. Each
 * pass of exec_run_until first takes a due interrupt or burns the slice of a stopped CPU, then
 * turns the PC into a slot and either calls that slot's routine or hands the registers to the kit
 * until it reaches an address with a routine, stops or uses up the slice. Both sides share
 * cycle_count and cycle_target, and device code may lower the target in mid-run. exec_init has to
 * run first, since the lookups index arrays that it allocates.
 */
#include "cpu/exec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bus/bus.h"
#include "common/cpu_state.h"
#include "cpu/bus_access.h"
#include "cpu/cpu.h"
#include "cpu/interp_bridge.h"
#include "cpu/verify.h"
#include "cpu/kit.h"

uint8_t pending_irqs;

recompiled_routine** dispatch_low;
recompiled_routine** dispatch_banked;
recompiled_routine** dispatch_system;
uint8_t* miss_bitmap;
uint32_t miss_list[MISS_LIST_CAPACITY];
uint64_t miss_count;
profile_slot profile_table[PROFILE_SLOTS];
uint64_t native_block_count;
uint64_t interpreted_instruction_count;
int interp_only;
int verify_enabled;

namespace {

// Keeps the budget of one interpreter call well inside the int32_t it is cast to, however far off
// the target is.
constexpr int64_t INTERP_SLICE = 100000;
constexpr int64_t INTERRUPT_CYCLES = 44;
// Forward moves of up to this many bytes continue the code being interpreted.
constexpr uint32_t FALL_THROUGH_REACH = 10;

// The address a routine was generated for: the PC of its slot with bits
// 24-31 cleared and a system-ROM repeat folded onto the first 128 KB.
// Routines compare the whole PC, so they must be handed this form.
uint32_t slot_address(int32_t slot) {
    if (slot < SLOT_BANKED_BASE) return static_cast<uint32_t>(slot) << 1;
    if (slot < SLOT_SYSTEM_BASE) return 0x200000 + (static_cast<uint32_t>(slot - SLOT_BANKED_BASE) << 1);
    return 0xC00000 + (static_cast<uint32_t>(slot - SLOT_SYSTEM_BASE) << 1);
}

inline recompiled_routine* routine_at(uint32_t pc) {
    const int32_t slot = exec_find_slot(pc);
    return slot < 0 ? nullptr : dispatch_low[slot];
}

// Stacks a six-byte frame, the old SR at the new SP and the PC two bytes above it, then loads the
// PC from the level's vector, $64 for level 1.
void take_interrupt(int level) {
    cpu_stopped = 0;
    const uint16_t old_sr = cpu_compose_sr();
    // Sets S, clears T and replaces the mask: $8011 at level 2 becomes $2211. This comes before
    // the pushes, since entering supervisor mode swaps the stack pointers and the frame belongs on
    // the supervisor stack.
    cpu_set_sr(static_cast<uint16_t>(((old_sr | 0x2000) & 0x78FF) | level << 8));
    cpu_a[7] -= 4;
    cpu_bus_write32(cpu_a[7], cpu_pc);
    cpu_a[7] -= 2;
    cpu_bus_write16(cpu_a[7], old_sr);
    const uint32_t handler = cpu_bus_read32(0x000060 + 4 * static_cast<uint32_t>(level));
    cycle_count += INTERRUPT_CYCLES;
    cpu_pc = handler;
}

void run_interpreter() {
    interp_push_state();
    if (interp_only) {
        while (cycle_count < cycle_target && !interp_is_stopped())
            cycle_count += interp_execute(static_cast<int32_t>(std::min(cycle_target - cycle_count, INTERP_SLICE)));
    } else {
        // One instruction per kit call, so native code takes over at the first
        // address that has a routine.
        const uint32_t entry = cpu_pc;
        // Recorded before the loop, so an entry counts as a miss even when no cycles are left to
        // interpret it.
        exec_record_miss(entry);
        uint32_t prev = entry;
        const uint64_t start = interpreted_instruction_count;
        while (cycle_count < cycle_target && !interp_is_stopped()) {
            cycle_count += interp_execute(1);
            interpreted_instruction_count++;
            const uint32_t pc = interp_get_reg(nullptr, INTERP_REG_PC);
            // An odd PC has no slot, so it can neither end the run nor be a miss. From $3000, a
            // step to $300A counts as falling through, one to $300C as a jump.
            if ((pc & 1) == 0) {
                if (routine_at(pc)) break;
                if (pc < prev || pc > prev + FALL_THROUGH_REACH) exec_record_miss(pc);
            }
            prev = pc;
        }
        exec_profile_add(entry, interpreted_instruction_count - start);
    }
    interp_pull_state();
}

}  // namespace

void exec_init(const entry_record* table, uint64_t count, int interpreter_only) {
    // Zero-filled on every call, so that a second set-up starts afresh.
    if (!dispatch_low) {
        dispatch_low = static_cast<recompiled_routine**>(std::calloc(DISPATCH_SLOTS, sizeof(recompiled_routine*)));
        miss_bitmap = static_cast<uint8_t*>(std::calloc(DISPATCH_SLOTS / 8, 1));
        if (!dispatch_low || !miss_bitmap) {
            std::fprintf(stderr, "error: out of memory for the native dispatch arrays\n");
            std::exit(1);
        }
        dispatch_banked = dispatch_low + SLOT_BANKED_BASE;
        dispatch_system = dispatch_low + SLOT_SYSTEM_BASE;
    } else {
        std::memset(dispatch_low, 0, DISPATCH_SLOTS * sizeof(recompiled_routine*));
        std::memset(miss_bitmap, 0, DISPATCH_SLOTS / 8);
    }
    // Entries of miss_list at or beyond miss_count are not read, so the list itself needs no
    // clearing.
    miss_count = 0;
    std::memset(profile_table, 0, sizeof profile_table);
    native_block_count = 0;
    interpreted_instruction_count = 0;
    interp_only = interpreter_only;

    for (uint64_t i = 0; i < count; i++) {
        // A banked record gets its slot whatever bank is selected now, because exec_find_slot
        // checks the bank at each lookup. Records outside the ranges are skipped.
        const uint32_t a = table[i].entry_address & 0xFFFFFE;
        int32_t slot;
        if (a <= 0x0FFFFE)
            slot = static_cast<int32_t>(a >> 1);
        else if (a >= 0x200000 && a <= 0x2FFFFE)
            slot = SLOT_BANKED_BASE + static_cast<int32_t>((a - 0x200000) >> 1);
        else if (a >= 0xC00000 && a <= 0xCFFFFE)
            slot = SLOT_SYSTEM_BASE + static_cast<int32_t>((a >> 1) & 0xFFFF);
        else
            continue;
        dispatch_low[slot] = table[i].entry_routine;
    }

    interp_init();
    interp_set_cpu_model(CPU_MODEL_68000);
}

int32_t exec_find_slot(uint32_t pc) {
    if (pc & 1) return -1;
    const uint32_t a = pc & 0xFFFFFE;
    if (a <= 0x0FFFFE) return static_cast<int32_t>(a >> 1);
    if (a >= 0x200000 && a <= 0x2FFFFE) {
        if (bus_bank_offset() != 0) return -1;
        return SLOT_BANKED_BASE + static_cast<int32_t>((a - 0x200000) >> 1);
    }
    // Bits 1-16 pick the slot: $C20400 and $C00400 both give $0200, while $C10400 gives $8200.
    if (a >= 0xC00000 && a <= 0xCFFFFE) return SLOT_SYSTEM_BASE + static_cast<int32_t>((a >> 1) & 0xFFFF);
    return -1;
}

void exec_record_miss(uint32_t pc) {
    const int32_t slot = exec_find_slot(pc);
    if (slot < 0) return;
    uint8_t& byte = miss_bitmap[slot >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (slot & 7));
    if (byte & bit) return;
    // Marked even when the list is full, so the address is never offered again.
    byte |= bit;
    if (miss_count < MISS_LIST_CAPACITY) miss_list[miss_count++] = pc & 0xFFFFFE;
}

void exec_profile_add(uint32_t pc, uint64_t count) {
    if (count == 0) return;  // an empty slot would stay empty anyway
    // The low 12 bits of the product pick the home slot. They depend only on the low 12 bits of
    // the PC, so entries $1000 apart collide and move on to the next free slot.
    uint32_t i = (pc * 0x9E3779B1u) & (PROFILE_SLOTS - 1);
    for (uint32_t probe = 0; probe < PROFILE_SLOTS; probe++) {
        profile_slot& slot = profile_table[i];
        if (slot.count == 0) {
            slot = {pc, count};
            return;
        }
        if (slot.pc == pc) {
            slot.count += count;
            return;
        }
        i = (i + 1) & (PROFILE_SLOTS - 1);
    }
}

void exec_run_until(int64_t target) {
    cycle_target = target;
    if (cycle_count >= target) return;
    for (;;) {
        const int level = highest_pending_level(pending_irqs);
        if (irq_mask < level) {
            take_interrupt(level);
        } else if (cpu_stopped) {
            cycle_count = cycle_target;  // a device may have lowered it during this call
            return;
        }
        const int32_t slot = interp_only ? -1 : exec_find_slot(cpu_pc);
        recompiled_routine* routine = slot < 0 ? nullptr : dispatch_low[slot];
        if (routine) {
            cpu_pc = slot_address(slot);
            if (verify_enabled)
                verify_run_block(routine);
            else
                routine();
            native_block_count++;
        } else {
            run_interpreter();
        }
        // Tested only after a dispatch, so an interrupt whose 44 cycles reach the target still
        // gets its native handler started.
        if (cycle_count >= cycle_target) return;
    }
}

void exec_limit_timeslice(int64_t cycle) {
    if (cycle < cycle_target) {
        cycle_target = cycle;
        // The kit is working through a budget taken from the old target, so it has to be told to
        // return early.
        if (interp_active) interp_end_timeslice();
    }
}

void interp_sync_irq() {
    if (interp_active) interp_set_irq_level(highest_pending_level(pending_irqs));
}

void verify_set_enabled(int flag) { verify_enabled = flag; }
