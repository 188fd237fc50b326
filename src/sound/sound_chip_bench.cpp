// Sound frames through the adapter, as the sound board makes them, with all
// four FM channels, the three SSG tones and all seven ADPCM channels playing;
// reported as a multiple of real time (55,555.6 frames a second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sound/sound_chip.h"

namespace {

void reg(int bank, uint8_t r, uint8_t v) {
    sound_chip_write(uint32_t(2 * bank), r);
    sound_chip_write(uint32_t(2 * bank + 1), v);
}

void start_everything() {
    reg(0, 0x22, 0x0B);
    for (int ch : {1, 2, 4, 5}) {
        int bank = ch / 3, slot = ch % 3;
        for (int o = 0; o < 16; o += 4) {
            reg(bank, uint8_t(0x30 + o + slot), 0x12);
            reg(bank, uint8_t(0x40 + o + slot), uint8_t(o ? 0x10 : 0x08));
            reg(bank, uint8_t(0x50 + o + slot), 0x1F);
            reg(bank, uint8_t(0x60 + o + slot), 0x85);
            reg(bank, uint8_t(0x70 + o + slot), 0x02);
            reg(bank, uint8_t(0x80 + o + slot), 0x2F);
        }
        reg(bank, uint8_t(0xA4 + slot), uint8_t(0x20 + ch));
        reg(bank, uint8_t(0xA0 + slot), 0x69);
        reg(bank, uint8_t(0xB0 + slot), uint8_t(0x30 | ch));
        reg(bank, uint8_t(0xB4 + slot), 0xF3);
        reg(0, 0x28, uint8_t(0xF0 | (bank << 2) | slot));
    }
    for (int c = 0; c < 3; c++) {
        reg(0, uint8_t(2 * c), uint8_t(0x40 + 30 * c));
        reg(0, uint8_t(2 * c + 1), 1);
        reg(0, uint8_t(8 + c), c == 2 ? 0x10 : 0x0C);
    }
    reg(0, 0x06, 0x0A);
    reg(0, 0x07, 0x30);
    reg(0, 0x0B, 0x40);
    reg(0, 0x0D, 0x0E);
    reg(1, 0x01, 0x3F);
    for (int c = 0; c < 6; c++) {
        reg(1, uint8_t(0x08 + c), 0xDF);
        reg(1, uint8_t(0x10 + c), uint8_t(c * 0x10));
        reg(1, uint8_t(0x20 + c), uint8_t(c * 0x10 + 0x0F));
    }
    reg(1, 0x00, 0x3F);
    reg(0, 0x11, 0xC0);
    reg(0, 0x13, 0x01);
    reg(0, 0x14, 0xFF);
    reg(0, 0x15, 0x03);
    reg(0, 0x1A, 0x80);
    reg(0, 0x1B, 0xC0);
    reg(0, 0x10, 0x90);
}

void BM_SoundChipGenerate(benchmark::State &state) {
    static std::vector<uint8_t> rom(0x40000);
    for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 2654435761u >> 13);
    const uint8_t *regions[] = {rom.data()};
    const uint64_t sizes[] = {rom.size()};
    sound_chip_create(regions, sizes, 1);
    std::vector<sound_frame> out(939);  // about one video frame's worth
    // The board makes a few frames between two chip writes, or a whole video frame's.
    const uint64_t per_call = uint64_t(state.range(0));
    uint64_t frames = 0;
    for (auto _ : state) {
        if (frames % (939 * 64) == 0) start_everything();
        for (uint64_t done = 0; done < out.size(); done += per_call)
            sound_chip_generate(out.data() + done, std::min(per_call, out.size() - done));
        benchmark::DoNotOptimize(out.data());
        frames += out.size();
    }
    state.counters["x_real_time"] = benchmark::Counter(double(frames) / (8000000.0 / 144.0), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundChipGenerate)->Arg(4)->Arg(939);

}  // namespace

BENCHMARK_MAIN();
