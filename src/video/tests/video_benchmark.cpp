// Start-up tile conversion of the game's full sprite image, and one frame of
// the renderer over a worst-case VRAM.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/machine_types.h"
#include "video/tiles.h"
#include "video/video.h"

namespace {

constexpr uint64_t GAME_SPRITE_IMAGE_BYTES = 0x3000000;  // 48 MB

std::vector<uint8_t> random_bytes(uint64_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 rng(seed);
    for (uint64_t i = 0; i < size; i += 4) {
        const uint32_t r = rng();
        for (uint64_t k = 0; k < 4 && i + k < size; ++k) bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    return bytes;
}

struct rom_set {
    std::vector<uint8_t> sprites;
    std::vector<uint8_t> fix = std::vector<uint8_t>(0x20000, 0xFF);
    std::vector<uint8_t> system_fix = std::vector<uint8_t>(SYSTEM_FIX_ROM_BYTES, 0xFF);
    std::vector<uint8_t> zoom = random_bytes(ZOOM_TABLE_BYTES, 2);

    void load() {
        video_load_graphics(sprites.data(), sprites.size(), fix.data(), fix.size(), system_fix.data(), zoom.data());
    }
};

void BM_ConvertSpriteImage48MB(benchmark::State& state) {
    rom_set roms;
    roms.sprites = random_bytes(GAME_SPRITE_IMAGE_BYTES, 1);
    for (auto _ : state) {
        roms.load();
        benchmark::DoNotOptimize(sprite_tiles);
        benchmark::ClobberMemory();
    }
    video_free_graphics();
}
BENCHMARK(BM_ConvertSpriteImage48MB)->Unit(benchmark::kMillisecond)->Iterations(10);

// 96 slots of size 63 (visible on every line, through the repeating zoom
// lookup), full width, spread over the screen, each map entry a random tile
// whose every pixel is opaque; the other 285 slots are scanned and skipped;
// every fix column holds an opaque tile.
void BM_RenderWorstCaseFrame(benchmark::State& state) {
    rom_set roms;
    roms.sprites = random_bytes(GAME_SPRITE_IMAGE_BYTES, 3);
    for (uint64_t i = 0; i < roms.sprites.size(); i += 4) roms.sprites[i] = 0xFF;  // colour bit 0 everywhere
    roms.load();

    video_reset();
    std::mt19937 rng(4);
    for (int s = 0; s < SPRITES_PER_LINE; ++s) {
        vram[VRAM_SPRITE_SHRINK + s] = static_cast<uint16_t>(0x0F00 | (rng() & 0xFF));
        vram[VRAM_SPRITE_Y + s] = static_cast<uint16_t>((rng() & 0x1FF) << 7 | 63);
        vram[VRAM_SPRITE_X + s] = static_cast<uint16_t>((s * 3) << 7);
        for (int t = 0; t < 32; ++t) {
            const uint32_t tile = rng() % sprite_tile_count;
            vram[64 * s + 2 * t] = static_cast<uint16_t>(tile);
            vram[64 * s + 2 * t + 1] = static_cast<uint16_t>((rng() & 0xFF00) | ((tile >> 16) << 4) | (rng() & 3));
        }
    }
    for (int c = 0; c < 40; ++c) {
        for (int r = 0; r < 32; ++r) vram[VRAM_FIX_MAP + 32 * c + r] = static_cast<uint16_t>(rng() & 0xFFFF);
    }
    video_select_system_fix(1);

    std::vector<uint32_t> picture(FRAMEBUFFER_PIXELS);
    for (auto _ : state) {
        for (int line = 0; line < SCREEN_HEIGHT; ++line) video_render_line(line, picture.data() + line * SCREEN_WIDTH);
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    video_free_graphics();
}
BENCHMARK(BM_RenderWorstCaseFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
