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

// b, or a where choose is true, without a branch. The horizontal flip and
// the transparency of a pixel change from slot to slot and pixel to pixel
// without a pattern, so branches on them mispredict often; the compiler
// turns plain conditionals on them into branches.
template <typename T>
constexpr T select(bool choose, T a, T b) {
    const T mask = static_cast<T>(T{0} - static_cast<T>(choose));
    return static_cast<T>(b ^ ((a ^ b) & mask));
}

// Which row of which of its 32 tiles a visible slot shows on a line.
struct sprite_row {
    uint32_t tile_index;  // 0-31 in the slot's tile map
    uint32_t row;         // 0-15, before vertical flip
};

// d is the line's distance from the slot's top, 0-511.
inline sprite_row locate_row(uint32_t d, int size, uint32_t vs) {
    // The slot's 512 lines fold in the middle: the lower half runs the zoom
    // table backwards (its low byte complemented), through the mirrored
    // mapping.
    uint32_t mirrored = d >> 8;  // 0 or 1
    uint32_t k = (d & 0xFF) ^ (0xFF * mirrored);

    if (size > MAX_TILES_TALL) {
        // Sizes from 33 repeat the shrunk sprite every 2 * vs + 2 lines,
        // alternately forwards and backwards through the other mapping. On
        // the way back (phase r past vs) the entry is 2 * vs + 1 - r, which
        // is then the smaller of the two.
        const uint32_t r = static_cast<uint32_t>(repeat_phase(static_cast<int>(k), static_cast<int>(vs)));
        k = std::min(r, 2 * vs + 1 - r);
        mirrored ^= r > vs;
    }

    // The plain mapping takes tile z >> 4 and row z & 15 from the entry z;
    // the mirrored one takes tile (z >> 4) ^ 31 and row 15 - (z & 15), which
    // is the plain mapping of the complemented entry, moved to tiles 16-31.
    const uint32_t z = zoom_table[vs * 256 + k] ^ (0xFF * mirrored);
    return {(z >> 4) | (mirrored << 4), z & 15};
}

// The tile number's low bits that auto-animation replaces, by attribute
// bits 3-2: bit 3 animates over 8 tiles, else bit 2 over 4.
constexpr uint32_t animated_bits[4] = {0, 3, 7, 7};

uint32_t animated_tile(uint32_t tile, uint16_t attribute) {
    const uint32_t bits = animated_bits[(attribute >> 2) & 3];
    return (tile & ~bits) | (anim_counter & bits);
}

// The tile columns each shrink keeps, in drawing order.
struct shrink_columns {
    uint8_t of[16][16];
    constexpr shrink_columns() : of() {
        for (int hs = 0; hs < 16; ++hs) {
            int n = 0;
            for (int k = 0; k < 16; ++k) {
                if (hshrink_table[hs][k]) of[hs][n++] = static_cast<uint8_t>(k);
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
    int x;                    // 0-319 or 497-511
    uint8_t hs;               // draws hs + 1 screen columns
    bool flipped;
};

// The top bit of each byte of eight colour numbers (0-15) that is 0:
// subtracting 1 from every byte sets a byte's top bit, through the borrow,
// only where the byte was 0.
inline uint64_t zero_bytes(uint64_t eight) {
    return (eight - 0x0101010101010101ull) & ~eight & 0x8080808080808080ull;
}

// Eight opaque pixels, byte j for screen column j. Two numbers at a time,
// which lets the compiler take both bytes of a 16-bit piece without
// shifting each out on its own.
inline void draw_opaque_eight(uint64_t eight, const uint32_t* colours, uint32_t* dest) {
#pragma GCC unroll 4
    for (int j = 0; j < 8; j += 2) {
        const uint32_t two = static_cast<uint16_t>(eight >> (8 * j));
        dest[j] = colours[two & 0xFF];
        dest[j + 1] = colours[two >> 8];
    }
}

// Eight pixels, byte j for screen column j; colour 0 is transparent.
inline void draw_eight(uint64_t eight, const uint32_t* colours, uint32_t* dest) {
    if (zero_bytes(eight) == 0) {
        draw_opaque_eight(eight, colours, dest);
    } else if (eight != 0) {
        // Mixed: every pixel is stored, keeping the old one where
        // transparent, rather than branching on each.
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const uint32_t p = (eight >> (8 * j)) & 0xFF;
            dest[j] = select(p != 0, colours[p], dest[j]);
        }
    }
}

void draw_sprite_row(const sprite_draw& d, uint32_t* out) {
    // The row in drawing order: a flipped row is the byte-reversed one.
    uint64_t left, right;
    std::memcpy(&left, d.pixels, 8);
    std::memcpy(&right, d.pixels + 8, 8);
    const uint64_t first = select(d.flipped, __builtin_bswap64(right), left);
    const uint64_t second = select(d.flipped, __builtin_bswap64(left), right);

    const uint32_t* colours = d.colours;
    if (d.hs == 15 && d.x + 16 <= SCREEN_WIDTH) {  // unshrunk and wholly on the screen
        if ((zero_bytes(left) | zero_bytes(right)) == 0) {  // the usual case: all opaque
            draw_opaque_eight(first, colours, out + d.x);
            draw_opaque_eight(second, colours, out + d.x + 8);
        } else {
            draw_eight(first, colours, out + d.x);
            draw_eight(second, colours, out + d.x + 8);
        }
        return;
    }

    uint8_t row[16];
    std::memcpy(row, &first, 8);
    std::memcpy(row + 8, &second, 8);

    // Shrunk, clipped at the right edge, or starting left of the screen and
    // wrapping at 512. Kept column k of a flipped row is column 15 - k of
    // the tile, so one column list serves both. Screen column x + j wraps
    // to x + j - 512 once past 511; the columns in between are hidden.
    const uint8_t* columns = kept_columns.of[d.hs];
    const int width = d.hs + 1;
    int start = d.x;  // screen column of drawn column 0
    int j = 0;
    int end = std::min(width, SCREEN_WIDTH - d.x);
    if (d.x >= SCREEN_WIDTH) {
        start = d.x - (X_WRAP + 1);
        j = -start;
        end = width;
    }
    for (; j < end; ++j) {
        const uint8_t p = row[columns[j]];
        out[start + j] = select(p != 0, colours[p], out[start + j]);
    }
}

// Slots from `from` on that are neither chained nor sized (bits 6-0 of their
// vertical word clear), four at a time: such a slot draws nothing and only
// leaves the size at 0. Returns the first slot not so skipped.
int skip_empty_slots(int from) {
    while (from + 4 <= SPRITE_SLOTS) {
        uint64_t four;
        std::memcpy(&four, &vram[VRAM_SPRITE_Y + from], 8);
        if ((four & 0x007F007F007F007Full) != 0) break;
        from += 4;
    }
    return from;
}

// Collects the rows that the slots draw on raster line v, in slot order.
int collect_sprite_rows(int v, const uint32_t* bank_colours, sprite_draw* draws) {
    const uint8_t* tiles = sprite_tiles;
    const uint32_t tile_count = tiles ? sprite_tile_count : 0;
    if (tile_count == 0) return 0;  // nothing could be drawn
    const uint32_t tile_mask = sprite_tile_mask;

    sprite_draw* next = draws;
    int x = 0, y = 0, size = 0, height = 0, hs = 0, visible = 0;
    uint32_t vs = 0;
    for (int s = 0; s < SPRITE_SLOTS; ++s) {
        const uint16_t y_word = vram[VRAM_SPRITE_Y + s];
        if (y_word & 0x40) {
            // Chained: one shrunk tile width to the right of the previous slot,
            // with its vertical position, size and shrink. Chained to a slot of
            // size 0 it has size 0 too, and then its position is never used.
            if (size == 0) continue;
            x = (x + hs + 1) & X_WRAP;
        } else {
            size = y_word & 0x3F;
            // A slot of size 0 draws nothing, nor do the slots chained to it,
            // so its position and shrink are never needed.
            if (size == 0) {
                s = skip_empty_slots(s + 1) - 1;
                continue;
            }
            x = vram[VRAM_SPRITE_X + s] >> 7;
            vs = vram[VRAM_SPRITE_SHRINK + s] & 0xFF;
            y = y_word >> 7;
            height = std::min(size, MAX_TILES_TALL) * 16;
        }
        hs = (vram[VRAM_SPRITE_SHRINK + s] >> 8) & 0xF;

        // The slot covers `height` lines from its top, 512 - y, on, wrapping
        // at 512.
        const int distance = (v + y) & X_WRAP;
        if (distance >= height) continue;
        if (++visible > SPRITES_PER_LINE) break;
        if (x >= HIDDEN_X_FIRST && x <= HIDDEN_X_LAST) continue;

        const sprite_row where = locate_row(static_cast<uint32_t>(distance), size, vs);
        const uint32_t map = 64 * s + 2 * where.tile_index;
        const uint16_t attribute = vram[map + 1];
        uint32_t tile = vram[map] | (static_cast<uint32_t>(attribute & 0xF0) << 12);
        tile = animated_tile(tile, attribute) & tile_mask;
        if (tile >= tile_count) continue;
        const uint32_t row = where.row ^ (15u * ((attribute >> 1) & 1));  // 15 - row when flipped

        sprite_draw& d = *next++;
        d.pixels = tiles + static_cast<size_t>(tile) * SPRITE_TILE_BYTES + 16 * row;
        __builtin_prefetch(d.pixels);
        d.colours = bank_colours + (attribute >> 8) * 16;
        d.x = x;
        d.hs = static_cast<uint8_t>(hs);
        d.flipped = attribute & 0x1;
    }
    return static_cast<int>(next - draws);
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
