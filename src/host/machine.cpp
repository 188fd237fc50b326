#include "host/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bus/bus.h"
#include "common/cpu_state.h"
#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "host/outputs.h"
#include "host/png_writer.h"
#include "sound/sound.h"
#include "sound/sound_chip.h"
#include "video/io.h"
#include "video/palette.h"
#include "video/video.h"

uint32_t framebuffer[FRAMEBUFFER_PIXELS];

namespace {

// The board's I/O ports report this system type in bit 7 of the start byte.
constexpr int32_t SYSTEM_TYPE = 1;
constexpr uint8_t PENDING_AFTER_RESET = 4;  // level 3 alone

// The sound board hands over whole stereo frames; the outputs take them as
// interleaved samples.
static_assert(sizeof(sound_frame) == 2 * sizeof(int16_t));
sound_frame audio_buffer[AUDIO_BUFFER_FRAMES];

// Screen line L is drawn once the raster has reached line L + 16.
constexpr int FIRST_DRAWN_STEP = 17;
constexpr int LAST_DRAWN_STEP = FIRST_DRAWN_STEP + SCREEN_HEIGHT - 1;  // 240
constexpr int VBLANK_STEP = 241;

void add_buttons(input_state& to, const input_state& from) {
    to.p1_buttons |= from.p1_buttons;
    to.p2_buttons |= from.p2_buttons;
    to.start1 |= from.start1;
    to.start2 |= from.start2;
    to.select1 |= from.select1;
    to.select2 |= from.select2;
    to.coin1 |= from.coin1;
    to.coin2 |= from.coin2;
    to.service_button |= from.service_button;
    to.test_button |= from.test_button;
}

void add_script_buttons(input_state& input, const script_events& script, int64_t frame) {
    for (const script_event& event : script) {
        if (event.first_frame <= frame && frame <= event.last_frame) add_buttons(input, event.buttons);
    }
}

// False when one of the frame's screenshots could not be written.
bool take_screenshots(const run_options& options, int64_t frame) {
    bool written = true;
    for (int32_t i = 0; i < options.screenshot_count; ++i) {
        const screenshot_request& request = options.screenshots[i];
        if (request.frame != frame) continue;
        if (png_write(request.path, framebuffer, SCREEN_WIDTH, SCREEN_HEIGHT) != 0) {
            std::fprintf(stderr, "error: cannot write %s\n", request.path);
            written = false;
        } else {
            std::fprintf(stderr, "[morvath] frame %ld -> %s\n", static_cast<long>(frame), request.path);
        }
    }
    return written;
}

// How far the run has come, for an end forced on it from inside the frame
// loop's calls (a lost display), which never return to it.
struct run_progress {
    const run_options* options = nullptr;  // set once the frame loop runs
    frame_loop_outcome loop;
    bool ending = false;  // the end of the run has begun: only the outputs are left to close
};

run_progress progress;

void end_without_display();

}  // namespace

int machine_setup(const run_options& options, const game_descriptor& game, loaded_roms& roms,
                  const entry_record* entries, uint64_t entry_count) {
    const memory_map_config map = {roms.program_rom.data.get(), game.program_rom_size, roms.system_rom.data.get(), 1};
    bus_init_memory_map(&map);
    io_reset(SYSTEM_TYPE);

    const int graphics = video_load_graphics(roms.sprite_image.data.get(), game.sprite_rom_size, roms.fix_rom.data.get(),
                                             roms.fix_rom.size, roms.system_fix_rom.data.get(), roms.zoom_rom.data.get());
    roms.sprite_image = rom_image{};
    if (graphics != 0) {
        std::fprintf(stderr, "error: out of memory for the converted tiles\n");
        return -1;
    }

    const uint8_t* samples[MAX_SAMPLE_ROMS] = {};
    uint64_t sample_sizes[MAX_SAMPLE_ROMS] = {};
    for (uint32_t i = 0; i < roms.sample_rom_count; ++i) {
        samples[i] = roms.sample_roms[i].data.get();
        sample_sizes[i] = roms.sample_roms[i].size;
    }
    sound_init(roms.sound_rom.data.get(), roms.sound_rom.size, roms.system_sound_rom.data.get(), samples, sample_sizes,
               static_cast<int32_t>(roms.sample_rom_count));
    const bool interpreter_only = options.interp || entry_count == 0;
    exec_init(entries, entry_count, interpreter_only ? 1 : 0);
    verify_set_enabled(options.verify ? 1 : 0);

    progress = run_progress{};
    host_on_display_lost(end_without_display);
    if (host_open(game.game_title, options.scale, options.headless, options.record_path, options.fullscreen) != 0)
        return -1;
    if (options.mute) host_set_mute();
    if (options.wav_path != nullptr && wav_open(options.wav_path) != 0) return -1;

    std::fprintf(stderr, "[morvath] %s: %zu recompiled entry points%s\n", game.short_name,
                 static_cast<size_t>(entry_count), interpreter_only ? ", interpreter only" : "");

    cycle_count = 0;
    frame_start = 0;
    machine_reset();
    return 0;
}

void machine_reset() {
    bus_reset_memory_map();
    video_reset();
    palette_set_bank(0);
    video_select_system_fix(1);
    sound_select_rom(1);
    sound_reset();
    cpu_reset();
    pending_irqs = PENDING_AFTER_RESET;
    frame_start = cycle_count;
}

void machine_run_to(int64_t target) {
    while (cycle_count < target) {
        const int64_t until = std::min(video_next_timer_event(), target);
        if (until > cycle_count) exec_run_until(until);
        // Also an event that the last instruction overshot; one per pass.
        if (video_next_timer_event() <= cycle_count) video_fire_timer();
    }
}

void machine_run_frame_lines() {
    // Every target counts from the frame start, so an executor call that
    // overshoots its target does not shift the lines after it.
    int64_t start = frame_start;
    for (int step = 1; step <= static_cast<int>(LINES_PER_FRAME); ++step) {
        machine_run_to(start + (step - 1) * CYCLES_PER_LINE);
        if (watchdog_expired()) {
            machine_reset();
            return;
        }
        if (step >= FIRST_DRAWN_STEP && step <= LAST_DRAWN_STEP) {
            const int line = step - FIRST_DRAWN_STEP;
            video_render_line(line, framebuffer + line * SCREEN_WIDTH);
        }
        if (step == VBLANK_STEP) {
            machine_run_to(start + (VBLANK_STEP - 1) * CYCLES_PER_LINE + VBLANK_OFFSET);
            video_vblank_event();
        }
        if (step == static_cast<int>(LINES_PER_FRAME)) {
            // The last line already counts as line 0 of the next frame.
            start += CYCLES_PER_FRAME;
            frame_start = start;
            machine_run_to(start);
            sound_sync();
            if (watchdog_expired()) machine_reset();
        }
    }
}

frame_loop_outcome machine_frame_loop(const run_options& options, const script_events& script) {
    progress.options = &options;
    frame_loop_outcome& outcome = progress.loop;
    outcome = {};
    if (options.frames == 0) return outcome;
    input_state input = {};
    for (int64_t frame = 0;; ++frame) {
        outcome.frames = frame;
        if (host_frame(frame == 0 ? nullptr : framebuffer, input) == 0) return outcome;
        add_script_buttons(input, script, frame);
        io_set_inputs(&input);

        machine_run_frame_lines();

        const uint64_t n = sound_read_frames(audio_buffer, AUDIO_BUFFER_FRAMES);
        host_audio(reinterpret_cast<const int16_t*>(audio_buffer), n);
        if (!take_screenshots(options, frame)) outcome.screenshots_written = false;

        if (frame + 1 == options.frames) {
            outcome.frames = frame + 1;
            return outcome;
        }
        input = {};
    }
}

int machine_end_run(const run_options& options) {
    progress.ending = true;
    exec_print_run_summary();
    if (std::getenv("KV_TIMING") != nullptr)
        std::fprintf(stderr, "[timing] %lld 68000 clocks simulated\n", static_cast<long long>(cycle_count));
    // Every file is complete before the recording, which may take its
    // time, is handed its last picture and waited for.
    wav_close();
    bool complete = true;
    if (options.dump_misses_path != nullptr && exec_write_miss_file(options.dump_misses_path) != 0) complete = false;
    input_state input = {};
    host_frame(framebuffer, input);
    if (host_close() != 0) complete = false;
    video_free_graphics();
    sound_shutdown();
    return complete ? 0 : -1;
}

namespace {

// One warning for each screenshot whose frame the run never reached; true
// when there was none.
bool report_screenshots_not_taken(const run_options& options, int64_t frames_run) {
    bool all_taken = true;
    for (int32_t i = 0; i < options.screenshot_count; ++i) {
        const screenshot_request& request = options.screenshots[i];
        if (request.frame >= 0 && request.frame < frames_run) continue;
        if (request.frame < 0)
            std::fprintf(stderr, "warning: screenshot %s not written: there is no frame %lld\n", request.path,
                         static_cast<long long>(request.frame));
        else
            std::fprintf(stderr, "warning: screenshot %s not written: the run ended before frame %lld\n",
                         request.path, static_cast<long long>(request.frame));
        all_taken = false;
    }
    return all_taken;
}

void end_without_display() {
    if (progress.options == nullptr) return;  // lost while the window opened: nothing ran yet
    if (progress.ending) {
        host_close();
        return;
    }
    report_screenshots_not_taken(*progress.options, progress.loop.frames);
    machine_end_run(*progress.options);
}

}  // namespace

int32_t machine_run(const run_options& options, const script_events& script, const game_descriptor& game,
                    loaded_roms& roms, const entry_record* entries, uint64_t entry_count) {
    if (machine_setup(options, game, roms, entries, entry_count) != 0) return 1;
    const frame_loop_outcome loop = machine_frame_loop(options, script);
    const bool all_taken = report_screenshots_not_taken(options, loop.frames);
    const int end = machine_end_run(options);
    // A file asked for that is missing or cut short fails the run as one
    // that cannot be opened does; the messages said which.
    return loop.screenshots_written && all_taken && end == 0 ? 0 : 1;
}
