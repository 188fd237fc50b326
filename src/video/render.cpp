// The scan-line renderer: backdrop, sprites, then the fix layer, one line per
// call, straight from VRAM, the converted tiles and the converted palette.
#include <algorithm>
#include <cstring>

#include "common/machine_types.h"
#include "video/palette.h"
#include "video/render.h"
#include "video/tiles.h"
#include "video/video.h"

constexpr uint8_t hshrink_table[16][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0},
    {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0},
    {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
    {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
    {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0},
    {1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0},
    {1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1},
    {1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1},
    {1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

namespace {

constexpr int FIRST_SCREEN_RASTER_LINE = 16;
constexpr int X_WRAP = 0x1FF;          // sprite X positions and columns wrap at 512
constexpr int HIDDEN_X_FIRST = 320;    // a slot starting in 320-496 draws nothing
constexpr int HIDDEN_X_LAST = 496;
constexpr int MAX_TILES_TALL = 32;     // taller sizes repeat through the zoom table

// i % p for i < 256 and p = 2 * vs + 2 without a division on the hot path:
// with m = ceil(2^24 / p), (i * m) >> 24 is exactly i / p, because the
// rounding error i * (m - 2^24 / p) / 2^24 stays below 1 / 65536 < 1 / p.
struct repeat_divisors {
    uint32_t reciprocal[256];
    constexpr repeat_divisors() : reciprocal() {
        for (uint32_t vs = 0; vs < 256; ++vs) {
            const uint32_t p = 2 * vs + 2;
            reciprocal[vs] = ((1u << 24) + p - 1) / p;
        }
    }
};
constexpr repeat_divisors repeat;

constexpr int repeat_phase(int i, int vs) {
    const uint32_t period = 2 * static_cast<uint32_t>(vs) + 2;
    const uint32_t quotient = (static_cast<uint32_t>(i) * repeat.reciprocal[vs]) >> 24;
    return static_cast<int>(static_cast<uint32_t>(i) - quotient * period);
}

constexpr bool repeat_phase_is_exact() {
    for (int vs = 0; vs < 256; ++vs) {
        for (int i = 0; i < 256; ++i) {
            if (repeat_phase(i, vs) != i % (2 * vs + 2)) return false;
        }
    }
    return true;
}
static_assert(repeat_phase_is_exact());

// Which row of which of its 32 tiles a visible slot shows on a line.
struct sprite_row {
    int tile_index;  // 0-31 in the slot's tile map
    int row;         // 0-15, before vertical flip
};

// d is the line's distance from the slot's top, 0-511.
sprite_row locate_row(int d, int size, int vs) {
    // The slot's 512 lines fold in the middle: the lower half runs the zoom
    // table backwards, through the mirrored mapping.
    int mirrored = d >> 8;
    const int i = (d & 0xFF) ^ (mirrored ? 0xFF : 0);

    int k = i;
    if (size > MAX_TILES_TALL) {
        // Sizes from 33 repeat the shrunk sprite every 2 * vs + 2 lines,
        // alternately forwards and backwards through the other mapping.
        const int r = repeat_phase(i, vs);
        const bool backwards = r > vs;
        k = backwards ? 2 * vs + 1 - r : r;
        mirrored ^= backwards;
    }

    // The plain mapping takes tile z >> 4 and row z & 15 from the entry z;
    // the mirrored one takes tile (z >> 4) ^ 31 and row 15 - (z & 15), which
    // is the plain mapping of the complemented entry, moved to tiles 16-31.
    const int z = zoom_table[vs * 256 + k] ^ (mirrored ? 0xFF : 0);
    return {(z >> 4) | (mirrored << 4), z & 15};
}

uint32_t animated_tile(uint32_t tile, uint16_t attribute) {
    if (attribute & 0x8) return (tile & ~7u) | (anim_counter & 7u);
    if (attribute & 0x4) return (tile & ~3u) | (anim_counter & 3u);
    return tile;
}

// The tile columns each shrink keeps, in drawing order, for plain and for
// horizontally flipped tiles.
struct shrink_columns {
    uint8_t plain[16][16];
    uint8_t flipped[16][16];
    constexpr shrink_columns() : plain(), flipped() {
        for (int hs = 0; hs < 16; ++hs) {
            int n = 0;
            for (int k = 0; k < 16; ++k) {
                if (!hshrink_table[hs][k]) continue;
                plain[hs][n] = static_cast<uint8_t>(k);
                flipped[hs][n] = static_cast<uint8_t>(15 - k);
                ++n;
            }
        }
    }
};
constexpr shrink_columns kept_columns;

// One slot's row on the line. The slot pass only collects these (starting
// the loads of their tile rows) and draws them afterwards, so that the
// line's scattered tile reads overlap instead of waiting one by one.
struct sprite_draw {
    const uint8_t* pixels;    // the tile row
    const uint32_t* colours;  // the slot's 16 palette entries
    const uint8_t* columns;   // the tile columns to draw, left to right
    int width;                // hs + 1 screen columns
    int x;                    // 0-319 or 497-511
    bool flipped;
};

// True when none of the eight colour numbers (0-15) is 0: subtracting 1
// from every byte sets a byte's top bit, through the borrow, only where the
// byte was 0.
inline bool no_zero_byte(uint64_t eight) {
    return ((eight - 0x0101010101010101ull) & ~eight & 0x8080808080808080ull) == 0;
}

// Eight pixels, byte j for screen column j; colour 0 is transparent.
inline void draw_eight(uint64_t eight, const uint32_t* colours, uint32_t* dest) {
    if (no_zero_byte(eight)) {
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) dest[j] = colours[(eight >> (8 * j)) & 0xFF];
    } else if (eight != 0) {
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const uint32_t p = (eight >> (8 * j)) & 0xFF;
            if (p != 0) dest[j] = colours[p];
        }
    }
}

void draw_sprite_row(const sprite_draw& d, uint32_t* out) {
    const uint32_t* colours = d.colours;
    if (d.width == 16 && d.x + 16 <= SCREEN_WIDTH) {  // unshrunk and wholly on the screen
        uint64_t left, right;
        std::memcpy(&left, d.pixels, 8);
        std::memcpy(&right, d.pixels + 8, 8);
        // Selected rather than branched on: flips come and go from slot to slot.
        const uint64_t first = d.flipped ? __builtin_bswap64(right) : left;
        const uint64_t second = d.flipped ? __builtin_bswap64(left) : right;
        draw_eight(first, colours, out + d.x);
        draw_eight(second, colours, out + d.x + 8);
        return;
    }

    // Shrunk, clipped at the right edge, or starting left of the screen and
    // wrapping at 512. Local copies, because the pixel stores cannot alias
    // them: they are not reloaded after every store.
    uint8_t row[16];
    std::memcpy(row, d.pixels, sizeof row);
    uint8_t columns[16];
    std::memcpy(columns, d.columns, sizeof columns);
    int c = d.x;
    for (int j = 0; j < d.width; ++j) {
        const uint8_t p = row[columns[j]];
        if (p != 0 && c < SCREEN_WIDTH) out[c] = colours[p];
        c = (c + 1) & X_WRAP;
    }
}

// Collects the rows that the slots draw on raster line v, in slot order.
int collect_sprite_rows(int v, const uint32_t* bank_colours, sprite_draw* draws) {
    const uint8_t* tiles = sprite_tiles;
    const uint32_t tile_count = tiles ? sprite_tile_count : 0;
    if (tile_count == 0) return 0;  // nothing could be drawn
    const uint32_t tile_mask = sprite_tile_mask;

    int drawn = 0;
    int x = 0, top = 0, size = 0, height = 0, vs = 0, prev_hs = 0, visible = 0;
    for (int s = 0; s < SPRITE_SLOTS; ++s) {
        const uint16_t y_word = vram[VRAM_SPRITE_Y + s];
        if (y_word & 0x40) {
            // Chained: one shrunk tile width to the right of the previous slot,
            // with its vertical position, size and shrink. Chained to a slot of
            // size 0 it has size 0 too, and then its position is never used.
            if (size == 0) continue;
            x = (x + prev_hs + 1) & X_WRAP;
        } else {
            size = y_word & 0x3F;
            // A slot of size 0 draws nothing, nor do the slots chained to it,
            // so its position and shrink are never needed.
            if (size == 0) continue;
            x = vram[VRAM_SPRITE_X + s] >> 7;
            vs = vram[VRAM_SPRITE_SHRINK + s] & 0xFF;
            top = 512 - (y_word >> 7);
            height = std::min(size, MAX_TILES_TALL) * 16;
        }
        const int hs = (vram[VRAM_SPRITE_SHRINK + s] >> 8) & 0xF;
        prev_hs = hs;

        // The slot covers `height` lines from `top` on, wrapping at 512.
        const int distance = (v - top) & X_WRAP;
        if (distance >= height) continue;
        if (++visible > SPRITES_PER_LINE) break;
        if (x >= HIDDEN_X_FIRST && x <= HIDDEN_X_LAST) continue;

        const sprite_row where = locate_row(distance, size, vs);
        const uint32_t map = 64 * s + 2 * where.tile_index;
        const uint16_t attribute = vram[map + 1];
        uint32_t tile = vram[map] | (static_cast<uint32_t>(attribute & 0xF0) << 12);
        tile = animated_tile(tile, attribute) & tile_mask;
        if (tile >= tile_count) continue;
        const int row = (attribute & 0x2) ? 15 - where.row : where.row;

        sprite_draw& d = draws[drawn++];
        d.pixels = tiles + static_cast<size_t>(tile) * SPRITE_TILE_BYTES + 16 * row;
        __builtin_prefetch(d.pixels);
        d.colours = bank_colours + (attribute >> 8) * 16;
        d.columns = (attribute & 0x1) ? kept_columns.flipped[hs] : kept_columns.plain[hs];
        d.width = hs + 1;
        d.x = x;
        d.flipped = attribute & 0x1;
    }
    return drawn;
}

void draw_sprites(int v, const uint32_t* bank_colours, uint32_t* out) {
    sprite_draw draws[SPRITES_PER_LINE];
    const int count = collect_sprite_rows(v, bank_colours, draws);
    for (int i = 0; i < count; ++i) draw_sprite_row(draws[i], out);  // later slots over earlier ones
}

void draw_fix_layer(int v, const uint32_t* bank_colours, uint32_t* out) {
    const uint8_t* tiles = use_system_fix ? system_fix_tiles : fix_tiles;
    const uint64_t tile_count = !tiles ? 0 : use_system_fix ? SYSTEM_FIX_TILES : fix_tile_count;
    const int map_row = v >> 3;
    const int tile_row = v & 7;
    for (int column = 0; column < SCREEN_WIDTH / 8; ++column) {
        const uint16_t w = vram[VRAM_FIX_MAP + 32 * column + map_row];
        const uint32_t tile = w & 0xFFF;
        if (tile >= tile_count) continue;
        uint64_t eight;
        std::memcpy(&eight, tiles + tile * FIX_TILE_BYTES + 8 * tile_row, 8);
        draw_eight(eight, bank_colours + (w >> 12) * 16, out + 8 * column);
    }
}

}  // namespace

void video_render_line(int line, uint32_t* out) {
    if (line < 0 || line >= SCREEN_HEIGHT) return;
    const uint32_t* colours = palette_argb[palette_bank & 1];
    const int v = line + FIRST_SCREEN_RASTER_LINE;
    std::fill_n(out, SCREEN_WIDTH, colours[BACKDROP_ENTRY]);
    draw_sprites(v, colours, out);
    draw_fix_layer(v, colours, out);
}
