// The scan-line renderer: backdrop, sprites, then the fix layer, one line per
// call, straight from VRAM, the converted tiles and the converted palette.
#include <algorithm>

#include "common/machine_types.h"
#include "video/palette.h"
#include "video/render.h"
#include "video/tiles.h"
#include "video/video.h"

const uint8_t hshrink_table[16][16] = {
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

// Which row of which of its 32 tiles a visible slot shows on raster line v.
struct sprite_row {
    int tile_index;  // 0-31 in the slot's tile map
    int row;         // 0-15, before vertical flip
};

sprite_row locate_row(int v, int top, int size, int vs) {
    // The slot's 512 lines fold in the middle: the lower half runs the zoom
    // table backwards and mirrors it onto tiles 31-16.
    const int d = (v - top) & X_WRAP;
    const bool upper = d < 256;
    const int i = upper ? (d & 0xFF) : 255 - (d & 0xFF);

    int k = i;
    bool upper_mapping = upper;
    if (size > MAX_TILES_TALL) {
        // Sizes from 33 repeat the shrunk sprite every 2 * vs + 2 lines,
        // alternately forwards and mirrored.
        const int period = 2 * vs + 2;
        const int r = i % period;
        if (r <= vs) {
            k = r;
        } else {
            k = 2 * vs + 1 - r;
            upper_mapping = !upper;
        }
    }

    const uint8_t z = zoom_table[vs * 256 + k];
    if (upper_mapping) return {z >> 4, z & 15};
    return {(z >> 4) ^ 0x1F, 15 - (z & 15)};
}

uint32_t animated_tile(uint32_t tile, uint16_t attribute) {
    if (attribute & 0x8) return (tile & ~7u) | (anim_counter & 7u);
    if (attribute & 0x4) return (tile & ~3u) | (anim_counter & 3u);
    return tile;
}

// Draws the hs + 1 columns that the shrink keeps, from column x on, wrapping
// at 512; only columns 0-319 are on the screen.
void draw_sprite_pixels(const uint8_t* pixels, bool hflip, int hs, int x, const uint32_t* colours,
                        uint32_t* out) {
    const uint8_t* keep = hshrink_table[hs];
    int c = x;
    for (int k = 0; k < 16; ++k) {
        if (!keep[k]) continue;
        const uint8_t p = pixels[hflip ? 15 - k : k];
        if (p != 0 && c < SCREEN_WIDTH) out[c] = colours[p];
        c = (c + 1) & X_WRAP;
    }
}

void draw_sprites(int v, const uint32_t* bank_colours, uint32_t* out) {
    const uint8_t* tiles = sprite_tiles;
    const uint32_t tile_count = tiles ? sprite_tile_count : 0;
    if (tile_count == 0) return;  // nothing could be drawn

    int x = 0, top = 0, size = 0, vs = 0, prev_hs = 0, visible = 0;
    for (int s = 0; s < SPRITE_SLOTS; ++s) {
        const uint16_t shrink = vram[VRAM_SPRITE_SHRINK + s];
        const uint16_t y_word = vram[VRAM_SPRITE_Y + s];
        const int hs = (shrink >> 8) & 0xF;
        if (y_word & 0x40) {
            // Chained: one shrunk tile width to the right of the previous slot,
            // with its vertical position, size and shrink.
            x = (x + prev_hs + 1) & X_WRAP;
        } else {
            x = vram[VRAM_SPRITE_X + s] >> 7;
            vs = shrink & 0xFF;
            size = y_word & 0x3F;
            top = 512 - (y_word >> 7);
        }
        prev_hs = hs;
        if (size == 0) continue;

        const int bottom = (top + std::min(size, MAX_TILES_TALL) * 16 - 1) & X_WRAP;
        const bool on_line = top <= bottom ? (v >= top && v <= bottom) : (v >= top || v <= bottom);
        if (!on_line) continue;
        if (++visible > SPRITES_PER_LINE) break;
        if (x >= HIDDEN_X_FIRST && x <= HIDDEN_X_LAST) continue;

        const sprite_row where = locate_row(v, top, size, vs);
        const uint32_t map = 64 * s + 2 * where.tile_index;
        const uint16_t attribute = vram[map + 1];
        uint32_t tile = vram[map] | (static_cast<uint32_t>(attribute & 0xF0) << 12);
        tile = animated_tile(tile, attribute) & sprite_tile_mask;
        if (tile >= tile_count) continue;
        const int row = (attribute & 0x2) ? 15 - where.row : where.row;

        const uint8_t* pixels = tiles + static_cast<size_t>(tile) * SPRITE_TILE_BYTES + 16 * row;
        const uint32_t* colours = bank_colours + (attribute >> 8) * 16;
        draw_sprite_pixels(pixels, attribute & 0x1, hs, x, colours, out);
    }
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
        const uint8_t* pixels = tiles + tile * FIX_TILE_BYTES + 8 * tile_row;
        const uint32_t* colours = bank_colours + (w >> 12) * 16;
        uint32_t* dest = out + 8 * column;
        for (int k = 0; k < 8; ++k) {
            if (pixels[k] != 0) dest[k] = colours[pixels[k]];
        }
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
