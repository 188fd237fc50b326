// The scan-line renderer against a plain per-pixel reference over random
// scenes: every slot, tile, palette, shrink, chain and fix word of a scene is
// random, with extra weight on the values where the rules change (sizes 0,
// 32 and 33, the hidden and wrapping X bands, the right edge, full size).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "video/palette.h"
#include "video/tiles.h"
#include "video/video.h"

namespace {

// ---- The reference: one pixel at a time, each rule as it is stated ----------

// The tile columns that each horizontal shrink draws.
const std::vector<int> drawn_columns_of_shrink[16] = {
    {8},
    {4, 8},
    {4, 8, 12},
    {2, 4, 8, 12},
    {2, 4, 8, 12, 14},
    {2, 4, 6, 8, 12, 14},
    {2, 4, 6, 8, 10, 12, 14},
    {0, 2, 4, 6, 8, 10, 12, 14},
    {0, 2, 4, 6, 8, 9, 10, 12, 14},
    {0, 2, 3, 4, 6, 8, 9, 10, 12, 14},
    {0, 2, 3, 4, 6, 8, 9, 10, 12, 14, 15},
    {0, 2, 3, 4, 6, 7, 8, 9, 10, 12, 14, 15},
    {0, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15},
    {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15},
    {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
};

bool column_drawn(int hs, int k) {
    const std::vector<int>& columns = drawn_columns_of_shrink[hs];
    return std::find(columns.begin(), columns.end(), k) != columns.end();
}

void reference_render_line(int line, uint32_t* out) {
    const uint32_t* colours = palette_argb[palette_bank];
    const int v = line + 16;
    for (int c = 0; c < 320; ++c) out[c] = colours[4095];

    int x = 0, top = 0, size = 0, vs = 0, prev_hs = 0, visible = 0;
    for (int s = 0; s < 381; ++s) {
        const uint16_t shrink_word = vram[0x8000 + s];
        const uint16_t y_word = vram[0x8200 + s];
        const int hs = (shrink_word >> 8) & 0xF;
        if (y_word & 0x40) {
            x = (x + prev_hs + 1) & 0x1FF;
        } else {
            x = vram[0x8400 + s] >> 7;
            vs = shrink_word & 0xFF;
            size = y_word & 0x3F;
            top = 512 - (y_word >> 7);
        }
        prev_hs = hs;
        if (size == 0) continue;

        const int bottom = (top + std::min(size, 32) * 16 - 1) & 0x1FF;
        const bool on_line = top <= bottom ? (top <= v && v <= bottom) : (v >= top || v <= bottom);
        if (!on_line) continue;
        if (++visible == 97) break;
        if (x >= 320 && x <= 496) continue;

        const int d = ((v - top) % 512 + 512) % 512;
        const bool upper_half = d < 256;
        const int i = upper_half ? (d & 0xFF) : 255 - (d & 0xFF);
        int k = i;
        bool upper_mapping = upper_half;
        if (size >= 33) {
            const int p = 2 * vs + 2;
            const int r = i % p;
            if (r <= vs) {
                k = r;
            } else {
                k = 2 * vs + 1 - r;
                upper_mapping = !upper_half;
            }
        }
        const int z = zoom_table[vs * 256 + k];
        int t = z >> 4, row = z & 15;
        if (!upper_mapping) {
            t = (z >> 4) ^ 0x1F;
            row = 15 - (z & 15);
        }

        const uint16_t w = vram[64 * s + 2 * t];
        const uint16_t a = vram[64 * s + 2 * t + 1];
        uint32_t tile = w | (static_cast<uint32_t>(a & 0xF0) << 12);
        if (a & 8) {
            tile = (tile & ~7u) | (anim_counter & 7u);
        } else if (a & 4) {
            tile = (tile & ~3u) | (anim_counter & 3u);
        }
        if (a & 2) row = 15 - row;
        tile &= sprite_tile_mask;
        if (tile >= sprite_tile_count) continue;

        const uint8_t* pixels = sprite_tiles + static_cast<size_t>(tile) * 256 + 16 * row;
        const int palette_base = (a >> 8) * 16;
        int c = x;
        for (int col = 0; col < 16; ++col) {
            if (!column_drawn(hs, col)) continue;
            const int p = (a & 1) ? pixels[15 - col] : pixels[col];
            if (p != 0 && c <= 319) out[c] = colours[palette_base + p];
            c = (c + 1) & 0x1FF;
        }
    }

    const uint8_t* fix = use_system_fix ? system_fix_tiles : fix_tiles;
    const uint64_t fix_count = use_system_fix ? 4096 : fix_tile_count;
    for (int c = 0; c < 40; ++c) {
        const uint16_t w = vram[0x7000 + 32 * c + (v >> 3)];
        const uint32_t tile = w & 0xFFF;
        if (tile >= fix_count) continue;
        for (int k = 0; k < 8; ++k) {
            const int p = fix[tile * 64 + 8 * (v & 7) + k];
            if (p != 0) out[8 * c + k] = colours[(w >> 12) * 16 + p];
        }
    }
}

// ---- Random scenes ----------------------------------------------------------------

// Room for every 20-bit tile number. The mapping is reserved, not backed:
// only the pages of the tiles a scene fills are ever touched, and they are
// given back after the scene.
constexpr uint64_t TILE_STORE_TILES = 0x100000;
constexpr uint64_t TILE_STORE_BYTES = TILE_STORE_TILES * SPRITE_TILE_BYTES;
constexpr int TILE_GROUPS = 24;  // groups of 8 consecutive tiles, the span of auto-animation
constexpr uint32_t GROUP_BYTES = 8 * SPRITE_TILE_BYTES;

constexpr uint32_t GAME_FIX_MAX = 300;

class RenderReference : public ::testing::Test {
protected:
    std::mt19937 rng{20240519};
    uint8_t* tile_store = nullptr;
    std::vector<uint32_t> groups;  // first tile of each filled group
    std::vector<uint8_t> game_fix = std::vector<uint8_t>((GAME_FIX_MAX + 1) * FIX_TILE_BYTES);
    std::vector<uint8_t> system_fix = std::vector<uint8_t>(SYSTEM_FIX_TILES * FIX_TILE_BYTES);

    void SetUp() override {
        void* store = mmap(nullptr, TILE_STORE_BYTES, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(store, MAP_FAILED);
        tile_store = static_cast<uint8_t*>(store);
    }
    void TearDown() override {
        sprite_tiles = nullptr;
        fix_tiles = nullptr;
        system_fix_tiles = nullptr;
        if (tile_store) munmap(tile_store, TILE_STORE_BYTES);
    }

    uint32_t below(uint32_t n) { return rng() % n; }
    bool chance(uint32_t percent) { return below(100) < percent; }

    // A row of pixels: all opaque, all transparent, or a mix.
    void fill_pixels(uint8_t* pixels, uint32_t count) {
        const uint32_t transparent_percent = std::array<uint32_t, 4>{0, 0, 40, 100}[below(4)];
        for (uint32_t i = 0; i < count; ++i) {
            pixels[i] = chance(transparent_percent) ? 0 : static_cast<uint8_t>(1 + below(15));
        }
    }

    // The sprite tiles: a count and a mask of one of the sizes a tile set
    // can have (up to all 20 bits), and groups of tiles filled for the
    // scene's slots to draw from.
    void make_sprite_tiles() {
        static constexpr uint32_t masks[] = {0xF, 0xFF, 0x3FFFF, 0xFFFFF};
        sprite_tile_mask = masks[below(4)];
        const uint32_t half = (sprite_tile_mask + 1) / 2;
        sprite_tile_count = half + 1 + below(half);  // the mask is the smallest covering the count
        sprite_tiles = tile_store;
        groups.clear();
        for (int g = 0; g < TILE_GROUPS; ++g) {
            // Past the count by up to one group, so some drawn tile numbers fall beyond it.
            const uint32_t first = std::min(below(sprite_tile_count + 8), sprite_tile_mask) & ~7u;
            groups.push_back(first);
            for (uint32_t t = 0; t < 8; ++t) {
                for (int r = 0; r < 16; ++r) fill_pixels(tile_store + (uint64_t{first} + t) * 256 + 16 * r, 16);
            }
        }
    }
    void release_sprite_tiles() {
        for (uint32_t first : groups) {
            // Groups are 2 KB aligned, so each lies within one page.
            const uint64_t offset = uint64_t{first} * SPRITE_TILE_BYTES;
            madvise(tile_store + (offset & ~uint64_t{4095}), 4096, MADV_DONTNEED);
        }
    }

    // A tile number for a map entry: one of the filled tiles, with bits above
    // the mask that masking removes; now and then any 20-bit number.
    uint32_t pick_tile() {
        if (chance(8)) return below(0x100000);
        const uint32_t tile = groups[below(TILE_GROUPS)] + below(8);
        const uint32_t above_mask = (rng() & 0xFFFFF) & ~sprite_tile_mask;
        return tile | (chance(50) ? above_mask : 0);
    }

    int pick_x() {
        static constexpr int edges[] = {0, 1, 15, 295, 300, 303, 304, 305, 309, 312, 316, 317,
                                        318, 319, 320, 400, 496, 497, 500, 504, 508, 511};
        return chance(35) ? edges[below(sizeof edges / sizeof edges[0])] : static_cast<int>(below(512));
    }

    int pick_size(bool tall) {
        static constexpr int edges[] = {0, 1, 2, 14, 31, 32, 33, 34, 47, 63};
        if (tall && chance(70)) return 32 + static_cast<int>(below(32));
        if (chance(40)) return edges[below(sizeof edges / sizeof edges[0])];
        return chance(60) ? 1 + static_cast<int>(below(4)) : static_cast<int>(below(64));
    }

    void make_slots() {
        std::fill_n(vram, VRAM_WORDS, uint16_t{0});
        static constexpr int slot_counts[] = {4, 40, 120, SPRITE_SLOTS};
        const int used = slot_counts[below(4)];
        const bool tall = chance(25);  // enough tall slots to pass the per-line limit
        for (int s = 0; s < used; ++s) {
            // Bits outside the fields the slot uses are random too.
            uint16_t shrink = static_cast<uint16_t>(rng());
            if (chance(40)) shrink |= 0x0F00;  // unshrunk
            if (chance(25)) shrink |= 0x00FF;  // full height
            vram[VRAM_SPRITE_SHRINK + s] = shrink;
            vram[VRAM_SPRITE_X + s] = static_cast<uint16_t>(pick_x() << 7 | (rng() & 0x7F));
            if (s > 0 && chance(35)) {
                vram[VRAM_SPRITE_Y + s] = static_cast<uint16_t>((rng() & 0xFFBF) | 0x40);
            } else {
                vram[VRAM_SPRITE_Y + s] = static_cast<uint16_t>((rng() & 0xFF80) | pick_size(tall));
            }
            for (int t = 0; t < 32; ++t) {
                const uint32_t tile = pick_tile();
                uint16_t flags = static_cast<uint16_t>(rng() & 0x3);  // the flips
                if (chance(15)) flags |= 0x8;
                if (chance(15)) flags |= 0x4;
                vram[64 * s + 2 * t] = static_cast<uint16_t>(tile);
                vram[64 * s + 2 * t + 1] = static_cast<uint16_t>((rng() & 0xFF00) | (tile >> 16) << 4 | flags);
            }
        }
    }

    void make_fix_layer() {
        fix_tile_count = 1 + below(GAME_FIX_MAX);
        // The game's set holds tiles past the count, which must never show.
        for (size_t row = 0; row < game_fix.size(); row += 8) fill_pixels(&game_fix[row], 8);
        for (size_t row = 0; row < system_fix.size(); row += 8) fill_pixels(&system_fix[row], 8);
        std::memset(game_fix.data(), 0, FIX_TILE_BYTES);  // tile 0 of each set is blank
        std::memset(system_fix.data(), 0, FIX_TILE_BYTES);
        fix_tiles = game_fix.data();
        system_fix_tiles = system_fix.data();
        video_select_system_fix(chance(50) ? 1 : 0);
        const uint32_t covered_percent = std::array<uint32_t, 3>{0, 20, 70}[below(3)];
        for (uint32_t i = 0; i < 40 * 32; ++i) {
            const uint32_t tile = !chance(covered_percent) ? 0 : chance(50) ? below(GAME_FIX_MAX + 40) : below(4096);
            vram[VRAM_FIX_MAP + i] = static_cast<uint16_t>((rng() & 0xF000) | tile);
        }
    }

    void make_scene() {
        for (auto& bank : palette_argb) {
            for (uint32_t& entry : bank) entry = rng();
        }
        palette_set_bank(static_cast<int>(rng() & 1));
        anim_counter = static_cast<uint8_t>(rng());
        for (uint8_t& z : zoom_table) z = static_cast<uint8_t>(rng());
        make_sprite_tiles();
        make_slots();
        make_fix_layer();
    }
};

std::string hex(uint32_t pixel) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", pixel);
    return text;
}

TEST_F(RenderReference, RandomScenesMatchThePerPixelRulesOnEveryLine) {
    constexpr int SCENES = 300;
    constexpr uint32_t GUARD = 0xA5A55A5A;
    int failed_scenes = 0;
    for (int scene = 0; scene < SCENES && failed_scenes < 3; ++scene) {
        make_scene();
        for (int line = 0; line < 224; ++line) {
            std::array<uint32_t, 320> expected;
            reference_render_line(line, expected.data());
            std::array<uint32_t, 16 + 320 + 16> padded;
            padded.fill(GUARD);
            video_render_line(line, padded.data() + 16);

            const auto got = padded.begin() + 16;
            const auto mismatch = std::mismatch(expected.begin(), expected.end(), got);
            const bool guards_kept = std::all_of(padded.begin(), got, [](uint32_t p) { return p == GUARD; }) &&
                                     std::all_of(got + 320, padded.end(), [](uint32_t p) { return p == GUARD; });
            if (mismatch.first != expected.end() || !guards_kept) {
                ADD_FAILURE() << "scene " << scene << " line " << line << ": "
                              << (guards_kept ? "" : "pixels written outside the line; ")
                              << (mismatch.first == expected.end()
                                      ? std::string("the line matches")
                                      : "first difference at column " +
                                            std::to_string(mismatch.first - expected.begin()) +
                                            ": expected " + hex(*mismatch.first) + ", drawn " + hex(*mismatch.second));
                ++failed_scenes;
                break;
            }
        }
        release_sprite_tiles();
    }
}

}  // namespace
