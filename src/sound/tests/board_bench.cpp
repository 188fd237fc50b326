// The sound board over 60 emulated seconds of a busy driver
// (tests/z80/board_bench.asm): FM, ADPCM-A and ADPCM-B playing, a chip write
// every few hundred cycles, timer-B interrupts, one reply read and one command
// per video frame, the frame loop's sync and frame pull after each frame.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "common/cpu_state.h"
#include "common/machine_types.h"
#include "sound/sound_board.h"

namespace {

constexpr double EMULATED_SECONDS = 60.0;
const int64_t VIDEO_FRAMES = int64_t(EMULATED_SECONDS * 12000000.0 / double(CYCLES_PER_FRAME));

void run_busy_driver(benchmark::State &state, bool with_chip) {
    std::ifstream file(BOARD_BENCH_BIN, std::ios::binary);
    std::vector<uint8_t> rom{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (rom.empty()) {
        state.SkipWithError("cannot read the benchmark's Z80 program");
        return;
    }
    rom.resize(0x20000, 0xFF);
    std::vector<uint8_t> samples(0x40000);
    for (size_t i = 0; i < samples.size(); i++) samples[i] = uint8_t((i * 2654435761u) >> 11);
    const uint8_t *regions[] = {samples.data()};
    const uint64_t sizes[] = {samples.size()};
    std::vector<sound_frame> pulled(4096);

    uint64_t frames = 0, sounding = 0, answered = 0;
    cycle_count = 0;
    sound_init(rom.data(), rom.size(), rom.data(), regions, sizes, 1);
    // Without the chip its calls do nothing and its frames are silence: what
    // is left is the cost of the Z80, the catch-up loop and the ring.
    ymfm::ymfm_interface *const chip = sound_chip;
    if (!with_chip) sound_chip = nullptr;
    for (auto _ : state) {
        cycle_count = 0;
        sound_reset();
        for (int64_t f = 0; f < VIDEO_FRAMES; f++) {
            const int64_t start = f * CYCLES_PER_FRAME;
            cycle_count = start + CYCLES_PER_FRAME / 2;
            // The driver has long answered the previous frame's command.
            answered += f > 0 && sound_read_reply() == uint8_t(~(f - 1));
            sound_write_command(uint8_t(f));
            cycle_count = start + CYCLES_PER_FRAME;
            sound_sync();
            const uint64_t n = sound_read_frames(pulled.data(), pulled.size());
            frames += n;
            for (uint64_t i = 0; i < n; i++) sounding += pulled[i].left != 0;
        }
    }
    sound_chip = chip;
    state.counters["x_real_time"] =
        benchmark::Counter(EMULATED_SECONDS * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["sounding"] = double(sounding) / double(frames ? frames : 1);
    state.counters["answered"] = double(answered) / double(state.iterations() * (VIDEO_FRAMES - 1));
}

void BM_SoundBoardBusyDriver(benchmark::State &state) { run_busy_driver(state, true); }
BENCHMARK(BM_SoundBoardBusyDriver)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_SoundBoardBusyDriverWithoutChip(benchmark::State &state) { run_busy_driver(state, false); }
BENCHMARK(BM_SoundBoardBusyDriverWithoutChip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
