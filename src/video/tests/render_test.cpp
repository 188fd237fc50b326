// The scan-line renderer over small VRAM scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "video/palette.h"
#include "video/render.h"
#include "video/tiles.h"
#include "video/video.h"

namespace {

using line_pixels = std::array<uint32_t, 320>;

// Every palette entry gets a colour that names it, so a pixel tells which
// palette and colour number drew it.
uint32_t entry_colour(int bank, int entry) {
    return 0xFF000000u | static_cast<uint32_t>(bank) << 16 | static_cast<uint32_t>(entry);
}
int entry_of(uint32_t pixel) {
    return static_cast<int>(pixel & 0xFFF);
}
uint32_t colour(int palette, int number) {
    return entry_colour(0, palette * 16 + number);
}
const uint32_t BACKDROP = entry_colour(0, BACKDROP_ENTRY);

// Sprite tiles: 0-7 solid in colour t + 1, a ramp whose pixel x has colour x
// (column 0 transparent), and a diagonal whose row r lights pixel r only.
constexpr uint32_t SOLID = 0;
constexpr uint32_t RAMP = 8;
constexpr uint32_t DIAGONAL = 9;
constexpr uint32_t SPRITE_TILES = 10;

// Fix tiles (game and system sets): 0 blank, 1 solid, 2 a diagonal; the
// system set's solid tile has colour 2, the game's colour 1.
constexpr uint32_t FIX_SOLID = 1;
constexpr uint32_t FIX_DIAGONAL = 2;
constexpr uint32_t GAME_FIX_TILES = 3;

constexpr uint16_t HFLIP = 0x1;
constexpr uint16_t VFLIP = 0x2;
constexpr uint16_t ANIM4 = 0x4;
constexpr uint16_t ANIM8 = 0x8;

class Render : public ::testing::Test {
protected:
    // One opaque tile more than the counts admit, so that drawing past the
    // count would show.
    std::vector<uint8_t> sprites = std::vector<uint8_t>((SPRITE_TILES + 1) * SPRITE_TILE_BYTES, 11);
    std::vector<uint8_t> game_fix = std::vector<uint8_t>((GAME_FIX_TILES + 1) * FIX_TILE_BYTES, 11);
    std::vector<uint8_t> system_fix = std::vector<uint8_t>(SYSTEM_FIX_TILES * FIX_TILE_BYTES);

    void SetUp() override {
        video_reset();
        for (int bank = 0; bank < PALETTE_BANKS; ++bank) {
            for (int e = 0; e < PALETTE_ENTRIES; ++e) palette_argb[bank][e] = entry_colour(bank, e);
        }
        palette_set_bank(0);

        std::memset(game_fix.data(), 0, GAME_FIX_TILES * FIX_TILE_BYTES);
        std::memset(&sprites[RAMP * SPRITE_TILE_BYTES], 0, 2 * SPRITE_TILE_BYTES);
        for (uint32_t t = 0; t < 8; ++t) std::memset(&sprites[t * SPRITE_TILE_BYTES], t + 1, SPRITE_TILE_BYTES);
        for (int r = 0; r < 16; ++r) {
            for (int x = 0; x < 16; ++x) sprites[RAMP * SPRITE_TILE_BYTES + 16 * r + x] = static_cast<uint8_t>(x);
            sprites[DIAGONAL * SPRITE_TILE_BYTES + 17 * r] = 1;
        }
        std::memset(&game_fix[FIX_SOLID * FIX_TILE_BYTES], 1, FIX_TILE_BYTES);
        std::memset(&system_fix[FIX_SOLID * FIX_TILE_BYTES], 2, FIX_TILE_BYTES);
        for (int r = 0; r < 8; ++r) {
            game_fix[FIX_DIAGONAL * FIX_TILE_BYTES + 9 * r] = 1;
            system_fix[FIX_DIAGONAL * FIX_TILE_BYTES + 9 * r] = 1;
        }
        sprite_tiles = sprites.data();
        sprite_tile_count = SPRITE_TILES;
        sprite_tile_mask = 15;
        fix_tiles = game_fix.data();
        fix_tile_count = GAME_FIX_TILES;
        system_fix_tiles = system_fix.data();
        use_system_fix = 0;

        // Vertical shrink 255 is full size: line i of the upper half shows
        // tile i / 16, row i % 16.
        std::memset(zoom_table, 0, ZOOM_TABLE_BYTES);
        for (int i = 0; i < 256; ++i) zoom_table[0xFF00 + i] = static_cast<uint8_t>(i);
    }

    void TearDown() override {
        sprite_tiles = nullptr;
        fix_tiles = nullptr;
        system_fix_tiles = nullptr;
    }

    // Renders into a row with guard pixels on both sides, which must stay;
    // a guard as wide as a tile holds any overrun of one tile row.
    static line_pixels render(int line) {
        constexpr uint32_t GUARD = 0x5A5A5A5A;
        constexpr int GUARD_PIXELS = 16;
        std::array<uint32_t, GUARD_PIXELS + 320 + GUARD_PIXELS> padded;
        padded.fill(GUARD);
        std::fill_n(padded.begin() + GUARD_PIXELS, 320, 0u);
        video_render_line(line, padded.data() + GUARD_PIXELS);
        for (int i = 0; i < GUARD_PIXELS; ++i) {
            EXPECT_EQ(padded[i], GUARD) << "before column 0, line " << line;
            EXPECT_EQ(padded[GUARD_PIXELS + 320 + i], GUARD) << "after column 319, line " << line;
        }
        line_pixels out;
        std::copy_n(padded.begin() + GUARD_PIXELS, 320, out.begin());
        return out;
    }

    // A master slot: top on screen line `first_line` (raster line + 16) when
    // y_word is not given directly.
    static void set_master(int slot, int x, int first_line, int size, int hs = 15, int vs = 255) {
        set_master_y(slot, x, static_cast<uint16_t>(((496 - first_line) & 0x1FF) << 7 | size), hs, vs);
    }
    static void set_master_y(int slot, int x, uint16_t y_word, int hs = 15, int vs = 255) {
        vram[VRAM_SPRITE_X + slot] = static_cast<uint16_t>(x << 7);
        vram[VRAM_SPRITE_Y + slot] = y_word;
        vram[VRAM_SPRITE_SHRINK + slot] = static_cast<uint16_t>(hs << 8 | vs);
    }
    static void set_chained(int slot, int hs = 15) {
        vram[VRAM_SPRITE_Y + slot] = 0x40;
        vram[VRAM_SPRITE_SHRINK + slot] = static_cast<uint16_t>(hs << 8);
    }
    static void set_tile(int slot, int t, uint32_t tile, int palette, uint16_t flags = 0) {
        vram[64 * slot + 2 * t] = static_cast<uint16_t>(tile);
        vram[64 * slot + 2 * t + 1] = static_cast<uint16_t>(palette << 8 | ((tile >> 16) & 0xF) << 4 | flags);
    }
    static void set_fix(int column, int map_row, uint32_t tile, int palette) {
        vram[VRAM_FIX_MAP + 32 * column + map_row] = static_cast<uint16_t>(palette << 12 | tile);
    }
};

// The columns of a line that are not backdrop.
std::vector<int> drawn_columns(const line_pixels& px) {
    std::vector<int> columns;
    for (int c = 0; c < 320; ++c) {
        if (px[c] != BACKDROP) columns.push_back(c);
    }
    return columns;
}

TEST_F(Render, BackdropIsEntry4095OfTheCurrentBank) {
    for (int bank : {0, 1}) {
        palette_set_bank(bank);
        const line_pixels px = render(100);
        for (int c = 0; c < 320; ++c) ASSERT_EQ(px[c], entry_colour(bank, BACKDROP_ENTRY)) << c;
    }
}

TEST_F(Render, LinesOutsideTheScreenDrawNothing) {
    for (int line : {-1, 224, 100000}) {
        const line_pixels px = render(line);
        for (int c = 0; c < 320; ++c) ASSERT_EQ(px[c], 0u) << line;
    }
}

TEST_F(Render, ShrinkRowsKeepOneMoreColumnEachAndNestInOneAnother) {
    for (int hs = 0; hs < 16; ++hs) {
        int kept = 0;
        for (int k = 0; k < 16; ++k) {
            kept += hshrink_table[hs][k];
            if (hs > 0 && hshrink_table[hs - 1][k]) {
                EXPECT_EQ(hshrink_table[hs][k], 1) << hs << ", " << k;
            }
        }
        EXPECT_EQ(kept, hs + 1) << hs;
    }
    EXPECT_EQ(hshrink_table[0][8], 1);
}

TEST_F(Render, ShrinkAndFlipPickTheTileColumns) {
    struct shrink_case {
        int hs;
        uint16_t flags;
        std::vector<int> colours;  // ramp colour at columns 200, 201, ...; 0 = transparent
    };
    const shrink_case cases[] = {
        {0, 0, {8}},
        {0, HFLIP, {7}},
        {1, 0, {4, 8}},
        {2, 0, {4, 8, 12}},
        {3, 0, {2, 4, 8, 12}},
        {3, HFLIP, {13, 11, 7, 3}},
        {4, 0, {2, 4, 8, 12, 14}},
        {5, 0, {2, 4, 6, 8, 12, 14}},
        {6, 0, {2, 4, 6, 8, 10, 12, 14}},
        {7, 0, {0, 2, 4, 6, 8, 10, 12, 14}},
        {8, 0, {0, 2, 4, 6, 8, 9, 10, 12, 14}},
        {9, 0, {0, 2, 3, 4, 6, 8, 9, 10, 12, 14}},
        {10, 0, {0, 2, 3, 4, 6, 8, 9, 10, 12, 14, 15}},
        {11, 0, {0, 2, 3, 4, 6, 7, 8, 9, 10, 12, 14, 15}},
        {12, 0, {0, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15}},
        {13, 0, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15}},
        {14, 0, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {15, HFLIP, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const shrink_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hs " << c.hs << " flags " << c.flags);
        SetUp();
        set_master(0, 200, 50, 1, c.hs);
        set_tile(0, 0, RAMP, 1, c.flags);
        const line_pixels px = render(50);
        for (int column = 0; column < 320; ++column) {
            const int k = column - 200;
            const bool drawn = k >= 0 && k < static_cast<int>(c.colours.size()) && c.colours[k] != 0;
            ASSERT_EQ(px[column], drawn ? colour(1, c.colours[k]) : BACKDROP) << "column " << column;
        }
    }
}

TEST_F(Render, ChainedSlotsFollowThePreviousShrunkWidth) {
    // Master at 40 (hs 15), then a chained slot with hs 3 at 56 that is four
    // columns wide, then a chained hs 15 slot at 60.
    set_master(0, 40, 30, 1);
    set_tile(0, 0, SOLID + 2, 1);
    set_chained(1, 3);
    set_tile(1, 0, SOLID + 2, 2);
    set_chained(2);
    set_tile(2, 0, SOLID + 2, 3);

    const line_pixels px = render(30);
    for (int c = 0; c < 320; ++c) {
        uint32_t expected = BACKDROP;
        if (c >= 40 && c <= 55) expected = colour(1, 3);
        if (c >= 56 && c <= 59) expected = colour(2, 3);
        if (c >= 60 && c <= 75) expected = colour(3, 3);
        ASSERT_EQ(px[c], expected) << c;
    }
    // The chained slots share the master's height: one tile.
    EXPECT_TRUE(drawn_columns(render(46)).empty());
}

TEST_F(Render, SpritePalettesUseAllEightBits) {
    const int palettes[] = {1, 127, 128, 201, 255};
    for (int i = 0; i < 5; ++i) {
        set_master(i, 20 * i, 70, 1);
        set_tile(i, 0, SOLID + 1, palettes[i]);
    }
    const line_pixels px = render(70);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(px[20 * i], colour(palettes[i], 2)) << palettes[i];
}

TEST_F(Render, ChainsWrapAtColumn512) {
    set_master(0, 480, 0, 1);  // 480 and 496 are off-screen; the third slot starts at 512 = 0
    set_tile(0, 0, SOLID, 1);
    set_chained(1);
    set_tile(1, 0, SOLID, 1);
    set_chained(2);
    set_tile(2, 0, SOLID, 2);
    const std::vector<int> columns = drawn_columns(render(0));
    ASSERT_EQ(columns.size(), 16u);
    EXPECT_EQ(columns.front(), 0);
    EXPECT_EQ(columns.back(), 15);
    EXPECT_EQ(render(0)[0], colour(2, 1));
}

TEST_F(Render, StartColumnsWrapOrHide) {
    struct x_case {
        int x;
        int first_column;   // -1: nothing drawn
        int first_colour;   // ramp colour at first_column
        int columns;
    };
    const x_case cases[] = {
        {319, -1, 0, 0},  // only ramp column 0, which is transparent
        {318, 319, 1, 1},
        {310, 311, 1, 9},  // unshrunk, clipped at the right edge
        {305, 306, 1, 14},
        {320, -1, 0, 0},  // 320-496 draw nothing
        {400, -1, 0, 0},
        {497, 0, 15, 1},  // the last column wraps to screen column 0
        {500, 0, 12, 4},
        {511, 0, 1, 15},
    };
    for (const x_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x);
        SetUp();
        set_master(0, c.x, 10, 1);
        set_tile(0, 0, RAMP, 1);
        const line_pixels px = render(10);
        const std::vector<int> columns = drawn_columns(px);
        ASSERT_EQ(static_cast<int>(columns.size()), c.columns);
        for (int i = 0; i < c.columns; ++i) {
            EXPECT_EQ(columns[i], c.first_column + i);
            EXPECT_EQ(px[columns[i]], colour(1, c.first_colour + i));
        }
    }
}

TEST_F(Render, LaterSlotsDrawOverEarlierOnesExceptWhereTransparent) {
    set_master(0, 100, 20, 1);
    set_tile(0, 0, SOLID + 4, 6);
    set_master(1, 100, 20, 1);
    set_tile(1, 0, RAMP, 7);
    const line_pixels px = render(20);
    EXPECT_EQ(px[100], colour(6, 5));  // ramp column 0 is colour 0
    for (int k = 1; k < 16; ++k) EXPECT_EQ(px[100 + k], colour(7, k)) << k;
}

// Each of the slot's 32 tile-map entries holds the diagonal tile with its own
// index as palette, so the one lit pixel gives the map entry and the row.
struct located {
    int tile_index;
    int row;
    bool operator==(const located&) const = default;
};

class RenderRows : public Render {
protected:
    static void map_diagonals(int slot, uint16_t flags = 0) {
        for (int t = 0; t < 32; ++t) set_tile(slot, t, DIAGONAL, t, flags);
    }
    static std::optional<located> locate(int line, int x) {
        const line_pixels px = render(line);
        const std::vector<int> columns = drawn_columns(px);
        if (columns.empty()) return std::nullopt;
        EXPECT_EQ(columns.size(), 1u) << "line " << line;
        return located{entry_of(px[columns[0]]) / 16, columns[0] - x};
    }
};

TEST_F(RenderRows, VerticalPositionSizeAndWrap) {
    struct row_case {
        uint16_t y_word;
        int line;
        std::optional<located> expected;
    };
    const row_case cases[] = {
        {(496 - 40) << 7 | 2, 40, located{0, 0}},
        {(496 - 40) << 7 | 2, 57, located{1, 1}},
        {(496 - 40) << 7 | 2, 71, located{1, 15}},
        {(496 - 40) << 7 | 2, 72, std::nullopt},
        {(496 - 40) << 7 | 2, 39, std::nullopt},
        // Y 0 gives top 512: lines 0-31 in raster terms, screen lines 0-15.
        {0 << 7 | 2, 0, located{1, 0}},
        {0 << 7 | 2, 15, located{1, 15}},
        {0 << 7 | 2, 16, std::nullopt},
        // Top 500 wraps past 511 to raster line 19.
        {12 << 7 | 2, 0, located{1, 12}},
        {12 << 7 | 2, 3, located{1, 15}},
        {12 << 7 | 2, 4, std::nullopt},
        // Size 32 covers all 512 lines; its lower half runs on tiles 16-31.
        {240 << 7 | 32, 0, located{16, 0}},
        {240 << 7 | 32, 17, located{17, 1}},
        {496 << 7 | 32, 223, located{13, 15}},
        // Sizes from 32 are 512 lines tall: distance 500 from the top is in
        // the lower half, line 255 - 244 = 11 of its zoom row.
        {484 << 7 | 32, 0, located{31, 4}},
        {484 << 7 | 63, 0, located{31, 4}},
        {484 << 7 | 31, 0, std::nullopt},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "y word " << c.y_word << std::dec << " line " << c.line);
        SetUp();
        set_master_y(0, 100, c.y_word);
        map_diagonals(0);
        EXPECT_EQ(locate(c.line, 100), c.expected);
    }
}

TEST_F(RenderRows, VerticalFlipMirrorsTheRow) {
    set_master(0, 100, 40, 2);
    map_diagonals(0, VFLIP);
    EXPECT_EQ(locate(40, 100), (located{0, 15}));
    EXPECT_EQ(locate(57, 100), (located{1, 14}));
}

TEST_F(RenderRows, ChainedSlotsTakeTheVerticalShrinkOfTheChainsFirst) {
    // The master is full height (vs 255); the chained slot's own shrink word
    // says vs 0, whose zoom row would show tile 0, row 0 on every line.
    set_master(0, 100, 60, 2);
    map_diagonals(0);
    set_chained(1);
    map_diagonals(1);
    for (int d : {5, 21}) {
        SCOPED_TRACE(testing::Message() << "line " << d << " of the slot");
        const line_pixels px = render(60 + d);
        const std::vector<int> columns = drawn_columns(px);
        ASSERT_EQ(columns.size(), 2u);
        EXPECT_EQ(columns[0], 100 + d % 16);
        EXPECT_EQ(columns[1], 116 + d % 16);
        EXPECT_EQ(entry_of(px[columns[1]]) / 16, d / 16);
    }
}

TEST_F(RenderRows, ShrunkSizesUpTo32ReadTheirOwnZoomRow) {
    // vs 255, line 5 of the sprite: entry 0xFF05.
    zoom_table[0xFF05] = 0x37;
    set_master(0, 100, 60, 2);
    map_diagonals(0);
    EXPECT_EQ(locate(65, 100), (located{3, 7}));

    // vs 3 reads row 0x300.
    SetUp();
    zoom_table[0x0302] = 0x15;
    set_master(0, 100, 60, 2, 15, 3);
    map_diagonals(0);
    EXPECT_EQ(locate(62, 100), (located{1, 5}));
}

TEST_F(RenderRows, SizesFrom33RepeatThroughTheZoomRowForwardsAndMirrored) {
    // Zoom row 3: entry k shows tile k, row k. The period is 2 * 3 + 2 = 8
    // lines: four forwards, then the same four mirrored through the other
    // half's mapping (tile k ^ 31, row 15 - k).
    for (int k = 0; k < 4; ++k) zoom_table[0x300 + k] = static_cast<uint8_t>(k * 0x11);
    struct repeat_case {
        int first_line;  // the slot's top as a screen line; -256 puts line 0 in its lower half
        int line;
        located expected;
    };
    const repeat_case cases[] = {
        {0, 0, {0, 0}},   {0, 3, {3, 3}},    {0, 4, {28, 12}}, {0, 7, {31, 15}},
        {0, 9, {1, 1}},   {0, 100, {28, 12}},
        {-256, 0, {0, 0}}, {-256, 1, {1, 1}}, {-256, 4, {28, 12}},
    };
    for (const repeat_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "top line " << c.first_line << " line " << c.line);
        SetUp();
        for (int k = 0; k < 4; ++k) zoom_table[0x300 + k] = static_cast<uint8_t>(k * 0x11);
        set_master(0, 100, c.first_line, 33, 15, 3);
        map_diagonals(0);
        EXPECT_EQ(locate(c.line, 100), std::optional<located>(c.expected));
    }
}

TEST_F(Render, TileNumbersTakeHighBitsAnimationMaskAndCount) {
    struct tile_case {
        uint32_t tile;  // bits 19-16 go to the attribute word
        uint16_t flags;
        uint8_t counter;
        uint32_t mask;
        int colour;  // solid tile t shows colour t + 1; 0 = nothing drawn
    };
    const tile_case cases[] = {
        {5, 0, 0, 15, 6},
        {0x10005, 0, 0, 0xFFFF, 6},    // bits 19-16 masked off
        {0x10005, 0, 0, 0xFFFFF, 0},   // bits 19-16 kept: beyond the count
        {0x80005, 0, 0, 0xFFFFF, 0},   // bit 19 alone kept
        {10, 0, 0, 15, 0},             // the count itself is beyond the last tile
        {13, 0, 0, 15, 0},
        {21, 0, 0, 15, 6},             // masked to 5
        {0, ANIM8, 0x0E, 15, 7},       // low three bits from the counter
        {7, ANIM8, 0x0A, 15, 3},
        {4, ANIM4, 0x07, 15, 8},       // low two bits from the counter
        {5, ANIM4, 0x00, 15, 5},
        {0, ANIM8 | ANIM4, 0x05, 15, 6},  // eight frames win
    };
    for (const tile_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "tile " << c.tile << " flags " << c.flags);
        SetUp();
        anim_counter = c.counter;
        sprite_tile_mask = c.mask;
        set_master(0, 10, 100, 1);
        set_tile(0, 0, c.tile, 2, c.flags);
        const line_pixels px = render(100);
        EXPECT_EQ(px[10], c.colour ? colour(2, c.colour) : BACKDROP);
    }
}

TEST_F(Render, NoSpriteTilesDrawsNoSprites) {
    set_master(0, 10, 100, 1);
    set_tile(0, 0, SOLID, 2);
    sprite_tiles = nullptr;  // freed
    EXPECT_TRUE(drawn_columns(render(100)).empty());
    sprite_tiles = sprites.data();
    sprite_tile_count = 0;
    EXPECT_TRUE(drawn_columns(render(100)).empty());
}

TEST_F(Render, AtMost96VisibleSlotsPerLine) {
    // Fillers are visible on the line but start in the hidden band, so they
    // only count. The probe after them is a solid sprite at column 10.
    enum filler { BAND, SIZE_ZERO, ELSEWHERE, ZERO_THEN_CHAINED };
    struct limit_case {
        int band_slots;
        std::vector<filler> then;
        bool probe_drawn;
    };
    const limit_case cases[] = {
        {95, {}, true},                   // the probe is the 96th
        {96, {}, false},                  // the probe is the 97th
        {96, {BAND}, false},              // the 97th, in the band, ends the pass
        {95, {SIZE_ZERO}, true},          // size 0 does not count
        {95, {ELSEWHERE}, true},          // nor does a slot on other lines
        {95, {ZERO_THEN_CHAINED}, true},  // a slot chained to size 0 is size 0 too
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.band_slots << " band slots, " << c.then.size() << " more");
        SetUp();
        int slot = 0;
        for (; slot < c.band_slots; ++slot) set_master(slot, 400, 100, 1);
        for (filler f : c.then) {
            switch (f) {
            case BAND: set_master(slot++, 400, 100, 1); break;
            case SIZE_ZERO: set_master(slot++, 10, 100, 0); break;
            case ELSEWHERE: set_master(slot++, 10, 150, 1); break;
            case ZERO_THEN_CHAINED:
                set_master(slot++, 10, 100, 0);
                set_chained(slot);
                set_tile(slot++, 0, SOLID + 1, 4);
                break;
            }
        }
        set_master(slot, 10, 100, 1);
        set_tile(slot, 0, SOLID, 3);
        const line_pixels px = render(100);
        EXPECT_EQ(px[10], c.probe_drawn ? colour(3, 1) : BACKDROP);
        for (int col = 26; col < 320; ++col) ASSERT_EQ(px[col], BACKDROP) << col;
    }
}

TEST_F(Render, FixLayerDrawsOverSprites) {
    set_master(0, 0, 0, 14);  // covers the first 224 lines
    for (int t = 0; t < 14; ++t) set_tile(0, t, SOLID + 2, 5);
    set_fix(1, 2, FIX_SOLID, 2);         // pixels 8-15 of screen lines 0-7
    set_fix(0, 2, GAME_FIX_TILES, 3);    // beyond the count: the sprite shows
    set_fix(1, 29, FIX_DIAGONAL, 15);    // screen lines 216-223
    set_fix(3, 3, FIX_SOLID, 1);         // not on line 0

    const line_pixels top = render(0);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(top[c], colour(5, 3)) << c;
    for (int c = 8; c < 16; ++c) EXPECT_EQ(top[c], colour(2, 1)) << c;
    for (int c = 24; c < 32; ++c) EXPECT_EQ(top[c], BACKDROP) << c;

    for (int line = 216; line < 224; ++line) {
        const line_pixels px = render(line);
        for (int k = 0; k < 8; ++k) {
            // Colour 0 of the fix tile lets the sprite through; fix palettes reach 15.
            EXPECT_EQ(px[8 + k], k == (line & 7) ? colour(15, 1) : colour(5, 3)) << line << ", " << k;
        }
    }
}

TEST_F(Render, FixLayerDrawsTheSelectedSet) {
    set_fix(0, 10, FIX_SOLID, 1);
    set_fix(1, 10, 4000, 1);  // a system tile only
    struct set_case {
        int system;
        uint32_t column0;
    };
    const set_case cases[] = {{1, colour(1, 2)}, {0, colour(1, 1)}};
    system_fix[4000 * FIX_TILE_BYTES + 8 * 3] = 9;  // tile 4000, row 3, pixel 0
    for (const set_case& c : cases) {
        video_select_system_fix(c.system);
        const line_pixels px = render(80 - 16 + 3);  // map row 10 is raster lines 80-87
        EXPECT_EQ(px[0], c.column0) << c.system;
        EXPECT_EQ(px[8], c.system ? colour(1, 9) : BACKDROP) << c.system;
        EXPECT_EQ(px[9], BACKDROP) << c.system;
    }
}

TEST_F(Render, UsesTheBankSelectedWhenTheLineStarts) {
    set_master(0, 0, 0, 1);
    set_tile(0, 0, SOLID, 1);
    set_fix(1, 2, FIX_SOLID, 1);
    palette_set_bank(1);
    const line_pixels px = render(0);
    EXPECT_EQ(px[0], entry_colour(1, 17));
    EXPECT_EQ(px[8], entry_colour(1, 17));
    EXPECT_EQ(px[100], entry_colour(1, BACKDROP_ENTRY));
}

// Golden scene: a sprite strip at column 60 on screen lines 100-115, built
// from a master (the ramp, palette 1), a chained slot at half width and
// flipped (the ramp, palette 2) and a chained solid slot (colour 3,
// palette 3); a game fix tile (solid colour 1, palette 4) covers columns
// 88-95 on screen lines 96-103 (map row 14). Each line lists its runs of
// non-backdrop pixels: entry first_entry + step * (column - first) over the
// columns first..last.
TEST_F(Render, GoldenStripWithChainFlipShrinkAndFix) {
    set_master(10, 60, 100, 1);
    set_tile(10, 0, RAMP, 1);
    set_chained(11, 7);
    set_tile(11, 0, RAMP, 2, HFLIP);
    set_chained(12);
    set_tile(12, 0, SOLID + 2, 3);
    set_fix(11, 14, FIX_SOLID, 4);

    struct run {
        int first, last, first_entry, step;
    };
    struct golden_line {
        int line;
        std::vector<run> runs;
    };
    const run master = {61, 75, 16 + 1, 1};         // ramp column 0 is transparent
    const run half_flipped = {76, 83, 32 + 15, -2};  // every other column, flipped: 15, 13, ..., 1
    const run fix = {88, 95, 64 + 1, 0};
    const golden_line lines[] = {
        {96, {fix}},
        {100, {master, half_flipped, {84, 99, 48 + 3, 0}, fix}},
        {103, {master, half_flipped, {84, 99, 48 + 3, 0}, fix}},
        {104, {master, half_flipped, {84, 99, 48 + 3, 0}}},
        {115, {master, half_flipped, {84, 99, 48 + 3, 0}}},
        {116, {}},
    };
    for (const golden_line& g : lines) {
        const line_pixels px = render(g.line);
        for (int c = 0; c < 320; ++c) {
            int expected = BACKDROP_ENTRY;
            for (const run& r : g.runs) {  // later runs lie on top
                if (c >= r.first && c <= r.last) expected = r.first_entry + r.step * (c - r.first);
            }
            ASSERT_EQ(px[c], entry_colour(0, expected)) << "line " << g.line << " column " << c;
        }
    }
}

}  // namespace
