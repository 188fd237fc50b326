// Sound time, the YM2610 timer model, the catch-up of the sound CPU to the
// 68000, the latches as the 68000 sees them, and the output ring.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/cpu_state.h"
#include "common/machine_types.h"
#include "sound/sound_board.h"

z80core_state sound_cpu;

uint8_t command_latch;
uint8_t reply_latch;
int32_t command_pending;
int32_t nmi_enabled;
int32_t nmi_asserted;

int64_t sound_now;
int64_t sound_frames_produced;
sound_frame output_ring[OUTPUT_RING_FRAMES];
int64_t output_ring_fill;
int64_t output_ring_read;

namespace {

// Moves an expired deadline past sound_now by whole periods (the period as the
// registers give it now) and reports the expiry, however many periods passed.
bool expire(int64_t &deadline, int64_t period) {
    if (deadline > sound_now) return false;
    deadline += ((sound_now - deadline) / period + 1) * period;
    return true;
}

// The run of the sound CPU in progress, if any: sound time and t_states
// where it began.
bool cpu_running;
int64_t run_start_now;
uint64_t run_start_t_states;

// Brings the sound CPU to the 68000's present; it may end past it by one
// instruction and its interrupt entry. The outcome is that of single steps,
// each with the interrupt line set from the timer flags before it and the
// timers brought up to date after it, but the CPU runs many instructions per
// call: up to the first instruction boundary at the target or a timer
// deadline, the line and the timers can change only through a port, and
// every port access ends the run after its instruction.
void catch_up() {
    const int64_t target = cycle_count / SOUND_CLOCK_DIVIDER;
    // Before the first reset the CPU has no callbacks and could not advance.
    if (sound_now >= target || !sound_cpu.port_out_cb) return;
    z80core_state &cpu = sound_cpu;
    const chip_shadow_state &ym = chip_shadow;
    do {
        cpu.int_request = (ym.ym_timer_status & 3) != 0;
        const int64_t stop = std::min({target, ym.ym_timer_a_deadline, ym.ym_timer_b_deadline});
        run_start_now = sound_now;
        run_start_t_states = cpu.t_states;
        // A deadline already behind sound_now still gets the one step after
        // which stepping would have seen it.
        cpu.run_until = cpu.t_states + uint64_t(std::max<int64_t>(stop - sound_now, 1));
        cpu_running = true;
        z80core_run(&cpu);
        cpu_running = false;
        sound_now = run_start_now + int64_t(cpu.t_states - run_start_t_states);
        if (sound_timers_due()) sound_update_timers();
    } while (sound_now < target);
}

}  // namespace

void sound_port_access_starts(z80core_state *cpu) {
    if (!cpu_running) return;
    sound_now = run_start_now + int64_t(cpu->step_start - run_start_t_states);
    cpu->run_until = 0;
}

void sound_update_timers() {
    chip_shadow_state &ym = chip_shadow;
    // Timer A first: when both expire in one update, A's flag is set first.
    if (expire(ym.ym_timer_a_deadline, sound_timer_a_period(ym)) && (ym.ym_timer_control & 0x04))
        ym.ym_timer_status |= 0x01;
    if (expire(ym.ym_timer_b_deadline, sound_timer_b_period(ym)) && (ym.ym_timer_control & 0x08))
        ym.ym_timer_status |= 0x02;
}

namespace {

// Frames are made as they fall due, but their samples wait, with the chip
// writes between them, until someone looks: the chip then renders the
// stretch in one call, each write at its frame, which is far cheaper than a
// call per write and gives the same samples. The stretch is a run of ring
// entries that has not wrapped; only the board reads them, after a flush.
constexpr uint64_t PENDING_FRAMES_MAX = 4096;
constexpr uint64_t PENDING_WRITES_MAX = 1024;
int64_t pending_start;   // ring index of the stretch's first frame
uint64_t pending_frames;
sound_chip_timed_write pending_writes[PENDING_WRITES_MAX];
uint64_t pending_write_count;

bool nothing_pending() { return pending_frames == 0 && pending_write_count == 0; }

// Where the next frame made goes in the ring.
int64_t ring_write_index() { return int64_t(uint64_t(output_ring_read + output_ring_fill) % OUTPUT_RING_FRAMES); }

}  // namespace

void sound_flush_frames() {
    if (nothing_pending()) return;
    sound_chip_generate_timed(output_ring + pending_start, pending_frames, pending_writes, pending_write_count);
    pending_frames = 0;
    pending_write_count = 0;
}

void sound_produce_frames() {
    const int64_t target = sound_now / CYCLES_PER_SOUND_FRAME;
    while (sound_frames_produced < target) {
        // Each chunk ends at the target or at the ring's end, never wrapping inside one chip call.
        const int64_t w = ring_write_index();
        const int64_t n = std::min(target - sound_frames_produced, OUTPUT_RING_FRAMES - w);
        // The waiting stretch grows by the chunk where it goes on in the ring.
        if (pending_start + int64_t(pending_frames) != w || pending_frames + uint64_t(n) > PENDING_FRAMES_MAX)
            sound_flush_frames();
        if (nothing_pending()) pending_start = w;
        if (uint64_t(n) > PENDING_FRAMES_MAX) {
            sound_chip_generate(output_ring + w, uint64_t(n));
        } else {
            pending_frames += uint64_t(n);
        }
        sound_frames_produced += n;
        output_ring_fill += n;
        if (output_ring_fill > OUTPUT_RING_FRAMES) {
            // The chunk overwrote the oldest frames: the newest OUTPUT_RING_FRAMES remain.
            output_ring_read = int64_t(uint64_t(output_ring_read + output_ring_fill) % OUTPUT_RING_FRAMES);
            output_ring_fill = OUTPUT_RING_FRAMES;
        }
    }
}

void sound_write_chip_at_now(uint32_t port, uint8_t value) {
    // The frames up to now belong to the chip as it was before this write.
    sound_produce_frames();
    if (pending_write_count == PENDING_WRITES_MAX) sound_flush_frames();
    if (nothing_pending()) pending_start = ring_write_index();
    pending_writes[pending_write_count++] = {pending_frames, uint8_t(port), value};
}

void sound_reset() {
    z80core_init(&sound_cpu);
    nmi_enabled = 0;
    command_pending = 0;
    std::memset(sound_ram, 0, sizeof sound_ram);
    std::memset(&chip_shadow, 0, sizeof chip_shadow);
    sound_cpu.mem_read_cb = sound_mem_read;
    sound_cpu.mem_write_cb = sound_mem_write;
    sound_cpu.port_in_cb = sound_port_in;
    sound_cpu.port_out_cb = sound_port_out;
    sound_cpu.read_pages = sound_read_pages();
    nmi_asserted = 0;
    sound_cpu.t_states = 0;
    std::copy(std::begin(SOUND_BANK_RESET), std::end(SOUND_BANK_RESET), sound_banks);
    sound_map_memory();
    chip_shadow.ym_timer_a_deadline = NO_EVENT;
    chip_shadow.ym_timer_b_deadline = NO_EVENT;
    sound_now = cycle_count / SOUND_CLOCK_DIVIDER;
    // What was made before the reset is heard as it was.
    sound_flush_frames();
    sound_chip_reset();
    // Frames that were due but not yet made are skipped.
    sound_frames_produced = sound_now / CYCLES_PER_SOUND_FRAME;
}

int32_t sound_init(const uint8_t *game_sound_rom_image, uint64_t game_sound_rom_bytes,
                   const uint8_t *system_sound_rom_image, const uint8_t *const *sample_regions,
                   const uint64_t *sample_region_sizes, int32_t sample_region_count) {
    // Frames made before are heard from the chip as it was.
    sound_flush_frames();
    sound_chip_create(sample_regions, sample_region_sizes, sample_region_count);
    game_sound_rom = game_sound_rom_image;
    game_sound_rom_size = game_sound_rom_bytes;
    system_sound_rom = system_sound_rom_image;
    command_latch = 0;
    reply_latch = 0;
    sound_reset();
    return 0;
}

void sound_sync() { catch_up(); }

void sound_write_command(uint8_t value) {
    catch_up();
    command_latch = value;
    command_pending = 1;
    if (nmi_enabled) {
        // A second command before port 0 is read replaces the latch, no second NMI.
        if (!nmi_asserted) z80core_raise_nmi(&sound_cpu);
        nmi_asserted = 1;
    } else {
        nmi_asserted = 0;
    }
}

uint8_t sound_read_reply() {
    catch_up();
    return reply_latch;
}

void sound_select_rom(int32_t select) {
    if (select == sound_rom_select) return;
    catch_up();
    const uint8_t command = command_latch;
    const uint8_t reply = reply_latch;
    sound_rom_select = select;
    sound_reset();
    command_latch = command;
    reply_latch = reply;
}

uint64_t sound_read_frames(sound_frame *out, uint64_t max) {
    sound_produce_frames();
    sound_flush_frames();
    const uint64_t n = std::min(uint64_t(output_ring_fill), max);
    if (n == 0) return 0;
    const uint64_t first = std::min(n, uint64_t(OUTPUT_RING_FRAMES - output_ring_read));
    std::memcpy(out, output_ring + output_ring_read, first * sizeof(sound_frame));
    std::memcpy(out + first, output_ring, (n - first) * sizeof(sound_frame));
    output_ring_read = (output_ring_read + int64_t(n)) % OUTPUT_RING_FRAMES;
    output_ring_fill -= int64_t(n);
    return n;
}

void sound_shutdown() {}
