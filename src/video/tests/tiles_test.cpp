// Conversion of sprite and fix graphics to one byte per pixel, the tile mask,
// the zoom table copy and the palette fill.
#include <gtest/gtest.h>

#include <vector>

#include "video/palette.h"
#include "video/tiles.h"
#include "video/video.h"

namespace {

// The system fix and zoom buffers start at full size because video_load_graphics takes no length
// for them and reads a fixed amount. The other two pass their sizes, so they may stay empty.
struct roms {
    std::vector<uint8_t> sprites;
    std::vector<uint8_t> fix;
    std::vector<uint8_t> system_fix = std::vector<uint8_t>(SYSTEM_FIX_ROM_BYTES);
    std::vector<uint8_t> zoom = std::vector<uint8_t>(ZOOM_TABLE_BYTES);

    int load() {
        return video_load_graphics(sprites.data(), sprites.size(), fix.data(), fix.size(), system_fix.data(),
                                   zoom.data());
    }
};

class Tiles : public ::testing::Test {
protected:
    // Also correct after a test that freed the sets itself: the pointers are null by then, and
    // std::free ignores null.
    void TearDown() override { video_free_graphics(); }
};

uint8_t sprite_pixel(uint32_t tile, int x, int row) {
    return sprite_tiles[tile * SPRITE_TILE_BYTES + 16 * row + x];
}

TEST_F(Tiles, EachSpriteSourceBitLandsOnOnePixelWithItsWeight) {
    struct bit_case {
        int source_byte;
        uint8_t value;
        int x, row;
        uint8_t colour;
    };
    // A source tile is 128 bytes, right half first, with four plane bytes per row. The last case
    // is byte 207: tile 1, offset 79, so byte 15 of the left half, which is row 3, plane 3. Bit 4
    // is pixel 4, and the plane weighs 8.
    const bit_case cases[] = {
        {64, 0x01, 0, 0, 1},    // left half, plane 0
        {65, 0x02, 1, 0, 4},    // left half, plane 1 weighs 4
        {66, 0x04, 2, 0, 2},    // plane 2 weighs 2
        {2, 0x80, 15, 0, 2},    // right half, bit 7 is its rightmost pixel
        {127, 0x80, 7, 15, 8},  // last byte: plane 3 of the left half's last row
        {128 + 64 + 4 * 3 + 3, 0x10, 4, 3, 8},  // the second tile
    };
    for (const bit_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source byte " << c.source_byte);
        roms r;
        r.sprites.assign(256, 0);
        r.sprites[c.source_byte] = c.value;
        ASSERT_EQ(r.load(), 0);
        const uint32_t tile = c.source_byte / 128;
        for (int row = 0; row < 16; ++row) {
            for (int x = 0; x < 16; ++x) {
                const uint8_t expected = (x == c.x && row == c.row) ? c.colour : 0;
                ASSERT_EQ(sprite_pixel(tile, x, row), expected) << "x " << x << " row " << row;
            }
        }
    }
}

// The plane weights add up to 1 + 4 + 2 + 8 = 15. The left half and row 1 must stay 0, which shows
// that nothing spills out of the half-row.
TEST_F(Tiles, FourFullPlanesGiveColourFifteen) {
    roms r;
    r.sprites.assign(128, 0);
    for (int i = 0; i < 4; ++i) r.sprites[i] = 0xFF;  // right half, row 0
    ASSERT_EQ(r.load(), 0);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(sprite_pixel(0, x, 0), x >= 8 ? 15 : 0) << x;
    for (int x = 0; x < 16; ++x) EXPECT_EQ(sprite_pixel(0, x, 1), 0) << x;
}

// The mask is the smallest power of two that holds the count, minus one: 5 tiles round up to 8 and
// give 7. With 3 tiles the mask is 3, so a masked number can still equal the count.
TEST_F(Tiles, CountAndMaskFollowTheImageSize) {
    struct size_case {
        uint64_t bytes;
        uint32_t count;
        uint32_t mask;
    };
    const size_case cases[] = {
        {0, 0, 0},     {127, 0, 0},   {128, 1, 0},   {256, 2, 1},
        {384, 3, 3},   {512, 4, 3},   {640, 5, 7},
        {640 + 100, 5, 7},  // a partial tile is ignored
        {0x3000000, 393216, 0x7FFFF},  // the game's 48 MB image
    };
    for (const size_case& c : cases) {
        roms r;
        r.sprites.assign(c.bytes, 0xFF);
        ASSERT_EQ(r.load(), 0);
        EXPECT_EQ(sprite_tile_count, c.count) << c.bytes;
        EXPECT_EQ(sprite_tile_mask, c.mask) << c.bytes;
        // With no tiles, count - 1 would wrap. Otherwise the last pixel is 15 only if the
        // conversion reached the final tile.
        if (c.count > 0) {
            EXPECT_EQ(sprite_pixel(c.count - 1, 15, 15), 15) << c.bytes;
        }
    }
}

TEST_F(Tiles, FixSourceNibblesLandOnTheirPixels) {
    struct nibble_case {
        int source_byte;
        uint8_t value;
        int row;
        uint8_t pixels[8];
    };
    // Bytes 16, 24, 0 and 8 start the columns for pixel pairs 0 to 3, and the offset from there is
    // the row. Byte 15 is 8 + 7, so pair 3 of row 7, and its high nibble is pixel 7.
    const nibble_case cases[] = {
        {16, 0x21, 0, {1, 2, 0, 0, 0, 0, 0, 0}},  // pixels 0-1 of row 0, low nibble left
        {15, 0xF0, 7, {0, 0, 0, 0, 0, 0, 0, 15}},
        {24 + 2, 0x43, 2, {0, 0, 3, 4, 0, 0, 0, 0}},
        {4, 0x65, 4, {0, 0, 0, 0, 5, 6, 0, 0}},
    };
    for (const nibble_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source byte " << c.source_byte);
        roms r;
        r.fix.assign(64, 0);
        r.fix[32 + c.source_byte] = c.value;  // game tile 1
        r.system_fix[32 * 4095 + c.source_byte] = c.value;
        ASSERT_EQ(r.load(), 0);
        ASSERT_EQ(fix_tile_count, 2u);
        for (int row = 0; row < 8; ++row) {
            for (int x = 0; x < 8; ++x) {
                const uint8_t expected = row == c.row ? c.pixels[x] : 0;
                ASSERT_EQ(fix_tiles[FIX_TILE_BYTES + 8 * row + x], expected) << "x " << x << " row " << row;
                ASSERT_EQ(system_fix_tiles[4095 * FIX_TILE_BYTES + 8 * row + x], expected)
                    << "system, x " << x << " row " << row;
            }
        }
    }
}

TEST_F(Tiles, FixCountIgnoresAPartialTile) {
    roms r;
    r.fix.assign(31, 0x11);
    ASSERT_EQ(r.load(), 0);
    EXPECT_EQ(fix_tile_count, 0u);
    r.fix.assign(3 * 32 + 31, 0x11);
    ASSERT_EQ(r.load(), 0);
    EXPECT_EQ(fix_tile_count, 3u);
}

TEST_F(Tiles, LoadCopiesTheZoomTableAndFillsBothPaletteBanks) {
    roms r;
    // i * 7 alone repeats its low byte every 256 entries; adding i >> 8 makes the blocks differ,
    // so a block copied to the wrong place shows up.
    for (size_t i = 0; i < r.zoom.size(); ++i) r.zoom[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    // The palette is global and may still hold the fill of an earlier load, so one entry in each
    // bank is spoiled first.
    palette_argb[0][0] = 0;
    palette_argb[1][BACKDROP_ENTRY] = 0x12345678;
    ASSERT_EQ(r.load(), 0);
    for (size_t i = 0; i < r.zoom.size(); ++i) ASSERT_EQ(zoom_table[i], r.zoom[i]) << i;
    for (int bank = 0; bank < PALETTE_BANKS; ++bank) {
        for (int entry = 0; entry < PALETTE_ENTRIES; ++entry) {
            ASSERT_EQ(palette_argb[bank][entry], 0xFF040404u) << bank << ", " << entry;
        }
    }
}

// Only the pointers are reset here. The counts go back to 0 at the start of the next load, so they
// must not be taken as proof that tiles are present.
TEST_F(Tiles, FreeDropsTheSetsButKeepsTheCounts) {
    roms r;
    r.sprites.assign(384, 0);
    r.fix.assign(64, 0);
    ASSERT_EQ(r.load(), 0);
    video_free_graphics();
    EXPECT_EQ(sprite_tiles, nullptr);
    EXPECT_EQ(fix_tiles, nullptr);
    EXPECT_EQ(system_fix_tiles, nullptr);
    EXPECT_EQ(sprite_tile_count, 3u);
    EXPECT_EQ(sprite_tile_mask, 3u);
    EXPECT_EQ(fix_tile_count, 2u);
}

TEST_F(Tiles, AbsentRomsGiveEmptySets) {
    // A null image counts as empty whatever size is passed with it. The system set is still
    // allocated, zero-filled, and the zoom table is cleared.
    ASSERT_EQ(video_load_graphics(nullptr, 4096, nullptr, 4096, nullptr, nullptr), 0);
    EXPECT_EQ(sprite_tile_count, 0u);
    EXPECT_EQ(fix_tile_count, 0u);
    ASSERT_NE(system_fix_tiles, nullptr);
    EXPECT_EQ(system_fix_tiles[SYSTEM_FIX_TILES * FIX_TILE_BYTES - 1], 0);
    EXPECT_EQ(zoom_table[ZOOM_TABLE_BYTES - 1], 0);
}

}  // namespace
