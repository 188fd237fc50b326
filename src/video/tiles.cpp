// Conversion of the board's bit-plane graphics into one byte per pixel, once
// at start-up, so the renderer reads a colour number with a single load.
#include <sys/mman.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "video/palette.h"
#include "video/tiles.h"
#include "video/video.h"

uint8_t* sprite_tiles;
uint32_t sprite_tile_count;
uint32_t sprite_tile_mask;
uint8_t* fix_tiles;
uint64_t fix_tile_count;
uint8_t* system_fix_tiles;
uint8_t zoom_table[ZOOM_TABLE_BYTES];
uint32_t use_system_fix = 1;

namespace {

// Pixel x of a row is byte x of the 64-bit words assembled below.
static_assert(std::endian::native == std::endian::little);

constexpr uint32_t SPRITE_SOURCE_BYTES = 128;
constexpr uint32_t FIX_SOURCE_BYTES = 32;

// Moves bit x of b to bit 0 of byte x. Multiplying by the sum of 2^(7x)
// places copy x of b at bit 7x, so bit x of copy x lands on bit 8x; the even
// and the odd bits go separately, so that no two copies overlap and carry.
constexpr uint64_t spread_bits(uint64_t b) {
    constexpr uint64_t copies = 0x0002040810204081ull;
    constexpr uint64_t byte_lows = 0x0101010101010101ull;
    return (((b & 0x55) * copies) | ((b & 0xAA) * copies)) & byte_lows;
}

constexpr bool spread_bits_is_exact() {
    for (uint64_t b = 0; b < 256; ++b) {
        for (int x = 0; x < 8; ++x) {
            if (((spread_bits(b) >> (8 * x)) & 0xFF) != ((b >> x) & 1)) return false;
        }
    }
    return true;
}
static_assert(spread_bits_is_exact());

// The spread of every byte value, worked out at compile time: a half-row
// then costs four lookups, three shifts and three ORs.
struct spread_table {
    uint64_t of[256];
    constexpr spread_table() : of() {
        for (int b = 0; b < 256; ++b) of[b] = spread_bits(static_cast<uint64_t>(b));
    }
};
constexpr spread_table spread;

// Eight pixels of a half-row from its four plane bytes, whose bits weigh
// 1, 4, 2 and 8 in that order.
inline uint64_t sprite_half_row(const uint8_t* planes) {
    return spread.of[planes[0]] | spread.of[planes[2]] << 1 | spread.of[planes[1]] << 2 | spread.of[planes[3]] << 3;
}

// The source holds the right half (pixels 8-15) first, then the left half.
void convert_sprite_tiles(const uint8_t* source, uint64_t count, uint8_t* out) {
    for (uint64_t t = 0; t < count; ++t) {
        const uint8_t* right = source + t * SPRITE_SOURCE_BYTES;
        const uint8_t* left = right + 64;
        uint8_t* tile = out + t * SPRITE_TILE_BYTES;
        for (int row = 0; row < 16; ++row) {
            const uint64_t left_pixels = sprite_half_row(left + 4 * row);
            const uint64_t right_pixels = sprite_half_row(right + 4 * row);
            std::memcpy(tile + 16 * row, &left_pixels, 8);
            std::memcpy(tile + 16 * row + 8, &right_pixels, 8);
        }
    }
}

// Two pixels per byte, the left one in the low nibble; the pixel pairs of
// row r come from bytes 16 + r, 24 + r, r and 8 + r.
void convert_fix_tiles(const uint8_t* source, uint64_t count, uint8_t* out) {
    static constexpr int pair_source[4] = {16, 24, 0, 8};
    for (uint64_t t = 0; t < count; ++t) {
        const uint8_t* in = source + t * FIX_SOURCE_BYTES;
        uint8_t* tile = out + t * FIX_TILE_BYTES;
        for (int row = 0; row < 8; ++row) {
            for (int pair = 0; pair < 4; ++pair) {
                const uint8_t b = in[pair_source[pair] + row];
                tile[8 * row + 2 * pair] = b & 0xF;
                tile[8 * row + 2 * pair + 1] = b >> 4;
            }
        }
    }
}

// The sprite tiles are 96 MB for this game, written once and then read at
// random by the renderer: huge pages make both the first touch and the
// renderer's lookups far cheaper than 4 KB pages. The memory is returned
// with std::free. Never null for a size of 0.
constexpr uint64_t HUGE_PAGE_BYTES = 2u << 20;

uint8_t* allocate_tile_memory(uint64_t bytes) {
    if (bytes < HUGE_PAGE_BYTES) return static_cast<uint8_t*>(std::malloc(bytes + 1));
    const uint64_t rounded = (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    void* memory = std::aligned_alloc(HUGE_PAGE_BYTES, rounded);
#ifdef MADV_HUGEPAGE
    if (memory) madvise(memory, rounded, MADV_HUGEPAGE);  // only advice: failure changes nothing
#endif
    return static_cast<uint8_t*>(memory);
}

uint32_t tile_mask_for(uint64_t count) {
    if (count <= 1) return 0;
    uint64_t p = 2;
    while (p < count) p *= 2;
    return static_cast<uint32_t>(p - 1);
}

void clear_graphics() {
    video_free_graphics();
    sprite_tile_count = 0;
    sprite_tile_mask = 0;
    fix_tile_count = 0;
}

}  // namespace

int video_load_graphics(const uint8_t* sprite_image, uint64_t sprite_image_size,
                        const uint8_t* fix_rom, uint64_t fix_rom_size,
                        const uint8_t* system_fix_rom, const uint8_t* zoom_rom) {
    clear_graphics();

    const uint64_t sprite_count = sprite_image ? sprite_image_size / SPRITE_SOURCE_BYTES : 0;
    const uint64_t fix_count = fix_rom ? fix_rom_size / FIX_SOURCE_BYTES : 0;
    sprite_tiles = allocate_tile_memory(sprite_count * SPRITE_TILE_BYTES);
    fix_tiles = allocate_tile_memory(fix_count * FIX_TILE_BYTES);
    system_fix_tiles = static_cast<uint8_t*>(std::calloc(SYSTEM_FIX_TILES, FIX_TILE_BYTES));
    if (!sprite_tiles || !fix_tiles || !system_fix_tiles) {
        clear_graphics();
        return -1;
    }

    convert_sprite_tiles(sprite_image, sprite_count, sprite_tiles);
    sprite_tile_count = static_cast<uint32_t>(sprite_count);
    sprite_tile_mask = tile_mask_for(sprite_count);

    convert_fix_tiles(fix_rom, fix_count, fix_tiles);
    fix_tile_count = fix_count;

    if (system_fix_rom) convert_fix_tiles(system_fix_rom, SYSTEM_FIX_TILES, system_fix_tiles);

    if (zoom_rom) {
        std::memcpy(zoom_table, zoom_rom, ZOOM_TABLE_BYTES);
    } else {
        std::memset(zoom_table, 0, ZOOM_TABLE_BYTES);
    }

    const uint32_t initial = palette_convert(0x0000);
    for (auto& bank : palette_argb) {
        for (uint32_t& colour : bank) colour = initial;
    }
    return 0;
}

void video_select_system_fix(int value) {
    use_system_fix = static_cast<uint32_t>(value);
}

void video_free_graphics() {
    std::free(sprite_tiles);
    std::free(fix_tiles);
    std::free(system_fix_tiles);
    sprite_tiles = nullptr;
    fix_tiles = nullptr;
    system_fix_tiles = nullptr;
}
