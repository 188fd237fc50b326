/*
 * Checks a native block against the interpreter. verify_run_block runs the routine while the bus
 * logs its accesses, rewinds the CPU globals to the starting state and steps the interpreter for
 * the same number of instructions. During that replay verify_match_read and verify_match_write
 * walk the native log in order through replay_position, and the first disagreement is stored in
 * replay. If the accesses agree, the register snapshots decide. All of this works on the one
 * global replay object, so blocks are verified one at a time.
 */
#include "cpu/verify.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "bus/bus.h"
#include "common/cpu_state.h"
#include "cpu/interp_bridge.h"
#include "cpu/kit.h"

// Counts each block that went through verify_run_block, mismatching ones included.
uint64_t verified_block_count;
uint64_t mismatch_count;
replay_state replay;

namespace {

// cycle_count is not part of the snapshot, so verify_run_block saves and restores it separately.
struct cpu_snapshot {
    uint32_t d[8];
    uint32_t a[8];
    uint32_t other_sp;
    uint32_t pc;
    uint8_t x, n, z, v, c, s, t, mask;
    uint8_t stopped;
};

cpu_snapshot take_snapshot() {
    cpu_snapshot snap;
    std::copy(cpu_d, cpu_d + 8, snap.d);
    std::copy(cpu_a, cpu_a + 8, snap.a);
    snap.other_sp = cpu_other_sp;
    snap.pc = cpu_pc;
    snap.x = flag_x;
    snap.n = flag_n;
    snap.z = flag_z;
    snap.v = flag_v;
    snap.c = flag_c;
    snap.s = flag_s;
    snap.t = flag_t;
    snap.mask = irq_mask;
    snap.stopped = cpu_stopped;
    return snap;
}

void restore_snapshot(const cpu_snapshot& snap) {
    std::copy(snap.d, snap.d + 8, cpu_d);
    std::copy(snap.a, snap.a + 8, cpu_a);
    cpu_other_sp = snap.other_sp;
    cpu_pc = snap.pc;
    flag_x = snap.x;
    flag_n = snap.n;
    flag_z = snap.z;
    flag_v = snap.v;
    flag_c = snap.c;
    flag_s = snap.s;
    flag_t = snap.t;
    irq_mask = snap.mask;
    cpu_stopped = snap.stopped;
}

uint16_t composed_sr(const cpu_snapshot& s) {
    // Each flag must be 0 or 1 to stay within its own bit. With s = 1, mask = 7, z = 1 and the
    // rest 0 the result is 0x2000 | 0x700 | 4 = 0x2704.
    return static_cast<uint16_t>(s.t << 15 | s.s << 13 | (s.mask & 7) << 8 | s.x << 4 | s.n << 3 |
                                 s.z << 2 | s.v << 1 | s.c);
}

// T, the STOP state and PC bits 24-31 are deliberately left out.
bool registers_match(const cpu_snapshot& a, const cpu_snapshot& b) {
    return std::equal(a.d, a.d + 8, b.d) && std::equal(a.a, a.a + 8, b.a) &&
           a.other_sp == b.other_sp && a.x == b.x && a.n == b.n && a.z == b.z && a.v == b.v &&
           a.c == b.c && a.s == b.s && a.mask == b.mask &&
           ((a.pc ^ b.pc) & 0xFFFFFF) == 0;
}

// The low byte of kind is nonzero for a write and the high byte is the size in bytes, so 0x201 is
// a 16-bit write and 0x100 an 8-bit read.
const char* direction_word(uint16_t kind) { return (kind & 0xFF) ? "write" : "read"; }
int size_bits(uint16_t kind) { return 8 * (kind >> 8); }

void log_interp_access(uint16_t kind, uint32_t address, uint32_t value) {
    // A full log keeps its earliest entries and does not wrap, because print_report pairs entry j
    // with native access j.
    if (replay.replay_interp_count < REPLAY_LOG_CAPACITY)
        replay.replay_interp_log[replay.replay_interp_count] = {kind, address, value};
    replay.replay_interp_count++;
}

// Only the first difference of a block is described.
__attribute__((format(printf, 1, 2))) void note_difference(const char* format, ...) {
    // After a difference replay_position stays on the unmatched record, so later differences may
    // be mere consequences of the first.
    if (replay.replay_mismatch) return;
    replay.replay_mismatch = 1;
    va_list args;
    va_start(args, format);
    std::vsnprintf(replay.replay_message, sizeof replay.replay_message, format, args);
    va_end(args);
}

// Kind 0x201, address 0x100000 and value 0x1234 give "W16 $100000=1234".
void format_cell(char* out, size_t size, const access_record& r) {
    std::snprintf(out, size, "%s%d $%06X=%X", (r.kind & 0xFF) ? "W" : "R", size_bits(r.kind), r.address,
                  r.value);
}

void print_report(uint32_t entry_pc, uint64_t instructions, uint64_t native_count, const cpu_snapshot& native,
                  const cpu_snapshot& interp, uint64_t stepped) {
    std::fprintf(stderr, "[verify] MISMATCH in block entered at $%06X (%llu instructions)\n", entry_pc,
                 static_cast<unsigned long long>(instructions));
    if (replay.replay_mismatch) {
        std::fprintf(stderr, "  bus: %s\n", replay.replay_message);
        // The longer log sets the number of rows and the shorter one leaves blank cells. The cap
        // also keeps j inside replay_interp_log, whose count can exceed its capacity.
        const uint64_t rows = std::min<uint64_t>(std::max(native_count, replay.replay_interp_count),
                                                 REPLAY_LOG_CAPACITY);
        for (uint64_t j = 0; j < rows; j++) {
            char native_cell[48] = "";
            char interp_cell[48] = "";
            if (j < native_count) format_cell(native_cell, sizeof native_cell, replay.replay_native_log[j]);
            if (j < replay.replay_interp_count)
                format_cell(interp_cell, sizeof interp_cell, replay.replay_interp_log[j]);
            std::fprintf(stderr, "    native %-24s interp %s\n", native_cell, interp_cell);
        }
    }
    for (int r = 0; r < 8; r++) {
        if (native.d[r] != interp.d[r])
            std::fprintf(stderr, "  D%d native %08X interp %08X\n", r, native.d[r], interp.d[r]);
        if (native.a[r] != interp.a[r])
            std::fprintf(stderr, "  A%d native %08X interp %08X\n", r, native.a[r], interp.a[r]);
    }
    if (native.pc != interp.pc) std::fprintf(stderr, "  PC native %06X interp %06X\n", native.pc, interp.pc);
    if (native.other_sp != interp.other_sp)
        std::fprintf(stderr, "  other SP native %08X interp %08X\n", native.other_sp, interp.other_sp);
    const uint16_t native_sr = composed_sr(native);
    const uint16_t interp_sr = composed_sr(interp);
    if (native_sr != interp_sr)
        std::fprintf(stderr, "  SR native %04X interp %04X (XNZVC)\n", native_sr, interp_sr);
    const uint64_t shown = std::min<uint64_t>(stepped, REPLAY_HISTORY_SIZE);
    // Prints the ring oldest first. With 50 steps, k runs from 2 to 49, and steps 48 and 49 sit in
    // slots 0 and 1, where they replaced the first two.
    for (uint64_t k = stepped - shown; k < stepped; k++) {
        const uint32_t pc = replay.replay_history[k % REPLAY_HISTORY_SIZE];
        char text[256] = "";
        interp_disassemble(text, pc, CPU_MODEL_68000);
        std::fprintf(stderr, "    %06X  %s\n", pc, text);
    }
}

}  // namespace

uint32_t verify_match_read(uint32_t address, uint32_t size) {
    const uint32_t a = address & 0xFFFFFF;
    // The interpreter has no value of its own for a read, so 0 is logged and the report shows "=0"
    // in its column even for a matching read.
    log_interp_access(static_cast<uint16_t>(size << 8), a, 0);
    if (replay.replay_position < replay.replay_native_count) {
        const access_record& r = replay.replay_native_log[replay.replay_position];
        // Only kind and address can be compared. The logged value is the answer, so the replay
        // sees what the native code read.
        if (r.kind == (size << 8) && r.address == a) {
            replay.replay_position++;
            return r.value;
        }
        note_difference("interpreter read%d $%06X where native did %s%d $%06X", static_cast<int>(8 * size), a,
                        direction_word(r.kind), size_bits(r.kind), r.address);
        return 0;
    }
    note_difference("interpreter read%d $%06X after native's last access", static_cast<int>(8 * size), a);
    return 0;
}

void verify_match_write(uint32_t address, uint32_t size, uint32_t value) {
    const uint32_t a = address & 0xFFFFFF;
    // Drops the bits above the access size, so that they cannot cause a false difference.
    const uint32_t v = value & (size == 1 ? 0xFF : 0xFFFF);
    log_interp_access(static_cast<uint16_t>(size << 8 | 1), a, v);
    if (replay.replay_position >= replay.replay_native_count) {
        note_difference("interpreter write%d $%06X=%X after native's last access", static_cast<int>(8 * size), a,
                        v);
        return;
    }
    // The write is only compared here and not performed.
    const access_record& r = replay.replay_native_log[replay.replay_position];
    if (r.kind == (size << 8 | 1) && r.address == a && r.value == v) {
        replay.replay_position++;
        return;
    }
    note_difference("interpreter write%d $%06X=%X where native did %s%d $%06X=%X", static_cast<int>(8 * size), a,
                    v, direction_word(r.kind), size_bits(r.kind), r.address, r.value);
}

void verify_run_block(recompiled_routine* routine) {
    const cpu_snapshot start = take_snapshot();
    const uint32_t entry_pc = cpu_pc;
    const uint64_t start_count = native_instruction_count;

    bus_begin_access_log();
    routine();
    access_record* log = nullptr;
    const uint64_t native_count = bus_end_access_log(&log);

    const cpu_snapshot native = take_snapshot();
    const int64_t native_cycles = cycle_count;
    // Taken before the replay, since it sets how many instructions the interpreter steps.
    const uint64_t instructions = native_instruction_count - start_count;

    // The replay must begin from the state the routine saw, not from the one it left behind.
    restore_snapshot(start);
    interp_push_state();
    interp_set_irq_level(0);  // the replay must take no interrupt
    replay.replay_native_log = log;
    replay.replay_native_count = native_count;
    replay.replay_position = 0;
    replay.replay_mismatch = 0;
    replay.replay_interp_count = 0;
    replay.replay_active = 1;
    uint64_t stepped = 0;
    // A stopped interpreter ends the loop early, so stepped can be smaller than instructions.
    while (stepped != instructions && !interp_is_stopped()) {
        replay.replay_history[stepped % REPLAY_HISTORY_SIZE] = interp_get_reg(nullptr, INTERP_REG_PC);
        interp_execute(1);
        stepped++;
    }
    replay.replay_active = 0;
    interp_pull_state();
    // Read after interp_pull_state, so the globals hold the interpreter's result.
    const cpu_snapshot interp = take_snapshot();

    bool mismatch = replay.replay_mismatch != 0;
    // Catches native accesses left over at the end; the match functions only notice those the
    // interpreter makes.
    if (!mismatch && replay.replay_position != native_count) {
        note_difference("interpreter made %zu accesses, native %zu", static_cast<size_t>(replay.replay_position),
                        static_cast<size_t>(native_count));
        mismatch = true;
    }
    if (!mismatch) mismatch = !registers_match(native, interp);
    if (mismatch) {
        mismatch_count++;
        // Later mismatches are still counted, just not printed.
        if (mismatch_count <= VERIFY_REPORT_LIMIT)
            print_report(entry_pc, instructions, native_count, native, interp, stepped);
    }

    // The native result stands, whether or not the replay agreed with it.
    restore_snapshot(native);
    cycle_count = native_cycles;
    verified_block_count++;
}
