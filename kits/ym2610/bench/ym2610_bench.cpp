// Frames per second of the model with every unit playing, reported as a
// multiple of real time (55,555.6 frames a second at 8 MHz).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ymfm/ym2610.h"

namespace {

// 256 KiB of sample data shared by both ADPCM units, since the access kind is ignored; addresses
// beyond it read 0.
struct rom_bus : ymfm::ymfm_interface {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x40000);
    uint8_t ym_fetch_byte(ymfm::ym_access_kind, uint32_t address) override {
        return address < rom.size() ? rom[address] : 0;
    }
};

// Selects the register, then writes its data: bank 0 uses ports 0 and 1, bank 1 ports 2 and 3.
void w(ymfm::ym2610_model &chip, int bank, uint8_t reg, uint8_t value) {
    chip.ym2610_write(uint32_t(2 * bank), reg);
    chip.ym2610_write(uint32_t(2 * bank + 1), value);
}

void start_everything(ymfm::ym2610_model &chip) {
    w(chip, 0, 0x22, 0x0B);  // LFO on
    // These are the bits set in the constructor's mask 0x36; channel 4 becomes bank 1, slot 1.
    for (int ch : {1, 2, 4, 5}) {
        int bank = ch / 3, slot = ch % 3;
        for (int o = 0; o < 16; o += 4) {
            w(chip, bank, uint8_t(0x30 + o + slot), 0x12);
            w(chip, bank, uint8_t(0x40 + o + slot), uint8_t(o ? 0x10 : 0x08));
            w(chip, bank, uint8_t(0x50 + o + slot), 0x1F);
            w(chip, bank, uint8_t(0x60 + o + slot), 0x85);
            w(chip, bank, uint8_t(0x70 + o + slot), 0x02);
            w(chip, bank, uint8_t(0x80 + o + slot), 0x2F);
        }
        // The high byte is only latched and takes effect with the low write, so it must go first.
        w(chip, bank, uint8_t(0xA4 + slot), uint8_t(0x20 + ch));
        w(chip, bank, uint8_t(0xA0 + slot), 0x69);
        w(chip, bank, uint8_t(0xB0 + slot), uint8_t(0x30 | ch));
        w(chip, bank, uint8_t(0xB4 + slot), 0xF3);
        // Key-on goes through bank 0 for both banks, with bit 2 choosing the bank: channel 4
        // writes 0xF5.
        w(chip, 0, 0x28, uint8_t(0xF0 | (bank << 2) | slot));
    }
    for (int c = 0; c < 3; c++) {
        w(chip, 0, uint8_t(2 * c), uint8_t(0x40 + 30 * c));
        w(chip, 0, uint8_t(2 * c + 1), 1);
        // Channel 2 follows the envelope; the other two have a fixed level.
        w(chip, 0, uint8_t(8 + c), c == 2 ? 0x10 : 0x0C);
    }
    w(chip, 0, 0x06, 0x0A);
    // Set bits switch a source off: all three tones sound, with noise on the first channel only.
    w(chip, 0, 0x07, 0x30);
    w(chip, 0, 0x0B, 0x40);
    w(chip, 0, 0x0D, 0x0E);
    w(chip, 1, 0x01, 0x3F);
    for (int c = 0; c < 6; c++) {
        w(chip, 1, uint8_t(0x08 + c), 0xDF);
        // Addresses count 256-byte units, so channel 1 runs from unit 0x10 through 0x1F, 4 KiB.
        w(chip, 1, uint8_t(0x10 + c), uint8_t(c * 0x10));
        w(chip, 1, uint8_t(0x20 + c), uint8_t(c * 0x10 + 0x0F));
    }
    // Starts all six channels, after their levels and addresses are in place.
    w(chip, 1, 0x00, 0x3F);
    w(chip, 0, 0x11, 0xC0);
    // Start 0x0100 and end 0x03FF cover bytes 0x10000 to 0x3FFFF, up to the last byte of the ROM.
    w(chip, 0, 0x12, 0x00);
    w(chip, 0, 0x13, 0x01);
    w(chip, 0, 0x14, 0xFF);
    w(chip, 0, 0x15, 0x03);
    w(chip, 0, 0x19, 0x00);
    w(chip, 0, 0x1A, 0x80);
    w(chip, 0, 0x1B, 0xC0);
    // Start and repeat, written last so that playback begins with the settings above.
    w(chip, 0, 0x10, 0x90);
}

void BM_GenerateEverythingPlaying(benchmark::State &state) {
    rom_bus bus;
    // A fixed pattern of varied bytes, so every run decodes the same data.
    for (size_t i = 0; i < bus.rom.size(); i++) bus.rom[i] = uint8_t(i * 2654435761u >> 13);
    ymfm::ym2610_model chip(bus, 0x36);
    chip.output_mode = 2;
    chip.ym2610_apply_output_mode();
    chip.ym2610_reset();
    std::vector<int32_t> out(3 * 1024);
    const uint32_t per_call = uint32_t(state.range(0));
    // Starting at 0 makes the first pass key everything; the next re-key comes 65,536 frames, or
    // 64 passes, later.
    uint64_t frames = 0;
    for (auto _ : state) {
        // Re-key everything now and then so the ADPCM samples keep running.
        if ((frames & 0xFFFF) == 0) start_everything(chip);
        // The sound board asks for a few frames at a time, between its chip writes.
        for (uint32_t i = 0; i < 1024; i += per_call) chip.ym2610_generate(&out[3 * i], per_call);
        benchmark::DoNotOptimize(out.data());
        frames += 1024;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    // kIsRate divides by the elapsed time, so 5,555,556 frames in one second report about 100.
    state.counters["x_real_time"] = benchmark::Counter(double(frames) / (8000000.0 / 144.0), benchmark::Counter::kIsRate);
}
// Frames per call: 1024 must be a multiple.
BENCHMARK(BM_GenerateEverythingPlaying)->Arg(1)->Arg(4)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
