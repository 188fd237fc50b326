// Checks the built demo ROM set against the layout the loader reads: file
// names and sizes, the stored word order of the 68000 files, the sprite
// pairs' byte interleave and tile format, and the designed contents that the
// system ROM, the game and the sound drivers agree on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

bytes load(const std::string& name)
{
    std::ifstream f(std::string(KV_BINARY_DIR) + "/demo-roms/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The files store each 16-bit word low byte first; the 68000 sees it high
// byte first.
uint16_t word68k(const bytes& rom, size_t at)
{
    return static_cast<uint16_t>(rom.at(at + 1) << 8 | rom.at(at));
}

uint32_t long68k(const bytes& rom, size_t at)
{
    return static_cast<uint32_t>(word68k(rom, at)) << 16 | word68k(rom, at + 2);
}

std::string text68k(const bytes& rom, size_t at, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += static_cast<char>(rom.at((at + i) ^ 1));
    return s;
}

// Pixel of a 16x16 sprite tile in the interleaved image: right half first,
// four bytes per half-row holding colour bits 0, 2, 1, 3.
int sprite_pixel(const bytes& image, size_t tile, int x, int y)
{
    size_t half = 128 * tile + (x < 8 ? 64 : 0) + 4 * y;
    int bit = x & 7;
    return (image.at(half) >> bit & 1) | (image.at(half + 1) >> bit & 1) << 2 |
           (image.at(half + 2) >> bit & 1) << 1 | (image.at(half + 3) >> bit & 1) << 3;
}

// Pixel of an 8x8 fix tile: pixel pairs 0-1, 2-3, 4-5, 6-7 from bytes 16, 24,
// 0 and 8 on from the tile's start, left pixel in the low nibble.
int fix_pixel(const bytes& rom, size_t tile, int x, int y)
{
    static const int base[4] = {16, 24, 0, 8};
    uint8_t b = rom.at(32 * tile + base[x / 2] + y);
    return x & 1 ? b >> 4 : b & 15;
}

TEST(DemoRoms, FilesHaveTheSizesTheLoaderExpects)
{
    EXPECT_EQ(load("tq-v5.tq1").size(), 0x20000u);
    EXPECT_EQ(load("tfnt.tfnt").size(), 0x20000u);
    EXPECT_EQ(load("tz1.tz1").size(), 0x20000u);
    EXPECT_EQ(load("901-qz.qz").size(), 0x10000u);
    EXPECT_EQ(load("819-qa1.q1").size(), 0x100000u);
    EXPECT_EQ(load("819-qa2.sq2").size(), 0x400000u);
    EXPECT_EQ(load("819-t1.t1").size(), 0x4000u);
    EXPECT_EQ(load("819-z1.z1").size(), 0x20000u);
    for (const char* w : {"819-w1.w1", "819-w2.w2", "819-w3.w3", "819-w4.w4"}) {
        size_t n = load(w).size();
        EXPECT_GT(n, 0u) << w;
        EXPECT_EQ(n % 256, 0u) << w << " holds whole 256-byte sample blocks";
    }
}

TEST(DemoRoms, SpritePairsAreEqualHalvesOfWholeTiles)
{
    size_t total = 0;
    for (auto [even, odd, tiles] : {std::tuple{"819-g1.g1", "819-g2.g2", 32u},
                                    std::tuple{"819-g3.g3", "819-g4.g4", 8u},
                                    std::tuple{"819-g5.g5", "819-g6.g6", 8u}}) {
        EXPECT_EQ(load(even).size(), 64u * tiles) << even;
        EXPECT_EQ(load(odd).size(), 64u * tiles) << odd;
        total += 2 * load(even).size();
    }
    EXPECT_LE(total, 0x3000000u);
}

TEST(DemoRoms, SystemRomVectorsReadBackIn68000Order)
{
    bytes rom = load("tq-v5.tq1");
    ASSERT_EQ(rom.size(), 0x20000u);
    EXPECT_EQ(long68k(rom, 0), 0x0010FC00u);  // supervisor stack
    uint32_t reset = long68k(rom, 4);
    EXPECT_GE(reset, 0xC00080u);
    EXPECT_LT(reset, 0xC20000u);
    EXPECT_EQ(reset & 1, 0u);
    for (int level = 1; level <= 3; level++) {
        uint32_t v = long68k(rom, 0x60 + 4 * level);
        EXPECT_GE(v, 0xC00080u) << level;
        EXPECT_LT(v, 0xC20000u) << level;
    }
    EXPECT_EQ(text68k(rom, 0x80, 27), "QUORVELL DEMO SYSTEM ROM V5");
    // The first instruction of the boot: move.w #$2700,sr.
    EXPECT_EQ(word68k(rom, reset - 0xC00000), 0x46FC);
    EXPECT_EQ(word68k(rom, reset - 0xC00000 + 2), 0x2700);
}

TEST(DemoRoms, GameRomHasVectorsAndTheHeaderTheSystemRomLooksFor)
{
    bytes rom = load("819-qa1.q1");
    ASSERT_EQ(rom.size(), 0x100000u);
    EXPECT_EQ(long68k(rom, 0), 0x0010F000u);
    for (int level = 1; level <= 3; level++) {
        uint32_t v = long68k(rom, 0x60 + 4 * level);
        EXPECT_GT(v, 0x100u) << level;
        EXPECT_LT(v, 0x100000u) << level;
    }
    EXPECT_EQ(text68k(rom, 0x100, 4), "QRVL");
    uint32_t entry = long68k(rom, 0x104);
    EXPECT_GE(entry, 0x118u);
    EXPECT_LT(entry, 0x100000u);
    EXPECT_EQ(entry & 1, 0u);
    EXPECT_EQ(text68k(rom, 0x108, 8), "QUORVELL");
    EXPECT_EQ(word68k(rom, entry), 0x46FC);  // move.w #$2700,sr
}

TEST(DemoRoms, EachProgramBankIdentifiesItself)
{
    bytes rom = load("819-qa2.sq2");
    ASSERT_EQ(rom.size(), 0x400000u);
    for (uint16_t bank = 0; bank < 4; bank++) {
        EXPECT_EQ(text68k(rom, bank * 0x100000u, 4), "BANK") << bank;
        EXPECT_EQ(word68k(rom, bank * 0x100000u + 4), bank);
    }
}

TEST(DemoRoms, SpriteImageInterleavesThePairsIntoTheTileFormat)
{
    bytes image;
    for (auto [even, odd] : {std::pair{"819-g1.g1", "819-g2.g2"}, std::pair{"819-g3.g3", "819-g4.g4"},
                             std::pair{"819-g5.g5", "819-g6.g6"}}) {
        bytes e = load(even), o = load(odd);
        ASSERT_EQ(e.size(), o.size());
        for (size_t k = 0; k < e.size(); k++) {
            image.push_back(e[k]);
            image.push_back(o[k]);
        }
    }
    ASSERT_EQ(image.size(), 48u * 128);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            EXPECT_EQ(sprite_pixel(image, 0, x, y), 0);
            EXPECT_EQ(sprite_pixel(image, 5, x, y), 5);
            EXPECT_EQ(sprite_pixel(image, 16, x, y), 1 + (x >= 8) + 2 * (y >= 8));
            EXPECT_EQ(sprite_pixel(image, 18, x, y), x < 15 ? x + 1 : 15);
            EXPECT_EQ(sprite_pixel(image, 19, x, y), y < 15 ? y + 1 : 15);
        }
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(sprite_pixel(image, 24 + k, 8, 8), k + 1);
        EXPECT_EQ(sprite_pixel(image, 24 + k, 0, 0), 15);
    }
    // The second and third pairs start where the one before ended.
    EXPECT_EQ(sprite_pixel(image, 32, 0, 0), 5);
    EXPECT_EQ(sprite_pixel(image, 32, 4, 0), 6);
    EXPECT_EQ(sprite_pixel(image, 32, 0, 4), 6);
    EXPECT_EQ(sprite_pixel(image, 40, 0, 0), 7);
    EXPECT_EQ(sprite_pixel(image, 40, 1, 0), 9);
    EXPECT_EQ(sprite_pixel(image, 40, 15, 15), 7);
}

TEST(DemoRoms, FixFontsDrawTheirGlyphsAtTheirCodes)
{
    bytes sys = load("tfnt.tfnt"), game = load("819-t1.t1");
    // "A": .###. over #...#
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(fix_pixel(sys, 'A', x, 0), x >= 1 && x <= 3 ? 1 : 0) << x;
        EXPECT_EQ(fix_pixel(sys, 'A', x, 1), x == 0 || x == 4 ? 1 : 0) << x;
        EXPECT_EQ(fix_pixel(sys, ' ', x, 3), 0);
        EXPECT_EQ(fix_pixel(sys, 0x7F, x, 7), 1);
    }
    // The game's font adds a shadow in colour 2 below and right of the ink.
    EXPECT_EQ(fix_pixel(game, 'A', 2, 1), 2);
    EXPECT_EQ(fix_pixel(game, 'A', 4, 1), 1);
    EXPECT_EQ(fix_pixel(sys, 'A', 2, 1), 0);
}

// Every character the ROMs print has ink in both fonts; the space has none.
TEST(DemoRoms, FixFontsCoverTheCharacterSet)
{
    bytes sys = load("tfnt.tfnt"), game = load("819-t1.t1");
    ASSERT_EQ(sys.size(), 0x20000u);
    ASSERT_EQ(game.size(), 0x4000u);
    const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.,:-+/!?=()*#'<>_";
    for (const bytes* font : {&sys, &game}) {
        for (char c : chars) {
            int ink = 0;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    ink += fix_pixel(*font, static_cast<uint8_t>(c), x, y) == 1;
            EXPECT_GT(ink, 0) << c;
        }
        for (int i = 0; i < 32; i++)
            EXPECT_EQ(font->at(32 * ' ' + i), 0);
    }
}

TEST(DemoRoms, ZoomTableSpreadsTheSourceLines)
{
    bytes zoom = load("901-qz.qz");
    ASSERT_EQ(zoom.size(), 0x10000u);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(zoom[255 * 256 + i], i);
    EXPECT_EQ(zoom[127 * 256 + 10], 20);
    EXPECT_EQ(zoom[127 * 256 + 127], 254);
    EXPECT_EQ(zoom[127 * 256 + 128], 0xFF);
    EXPECT_EQ(zoom[0], 0);
    EXPECT_EQ(zoom[1], 0xFF);
}

TEST(DemoRoms, SoundRomsHaveTheirEntryPointsAndBankedData)
{
    for (const char* name : {"tz1.tz1", "819-z1.z1"}) {
        bytes rom = load(name);
        ASSERT_EQ(rom.size(), 0x20000u) << name;
        EXPECT_EQ(rom[0], 0xF3) << name;     // di
        EXPECT_EQ(rom[0x66], 0xF5) << name;  // push af: the NMI's entry
    }
    EXPECT_EQ(load("tz1.tz1")[0x38], 0xFB);  // ei: the system driver polls its timer
    bytes game = load("819-z1.z1");
    EXPECT_EQ(game[0x38], 0x08);  // ex af,af': the game driver's timer interrupt
    EXPECT_EQ(game[0x14000], 0xB5);  // what the bank-check command replies
    // The tune opens on A4: F-number 1038 in block 4.
    EXPECT_EQ(game[0x10000] | (game[0x10001] & 7) << 8, 1038);
    EXPECT_EQ(game[0x10001] >> 3, 4);
}

// The sound driver's ADPCM-A table (ROM bank 12, at 0x18000): for channels
// 0-3 the first and last 256-byte block of beep, coin, noise and thump. The
// sample ROMs form one address space, "819-w1.w1" first; beep and coin fill
// w1, the voice w2, the noise w3 and the thump w4.
TEST(DemoRoms, EffectTableAddressesTheSampleRoms)
{
    bytes z = load("819-z1.z1");
    ASSERT_EQ(z.size(), 0x20000u);
    auto block = [&](int entry, int field) { return z[0x18000 + 4 * entry + 2 * field] | z[0x18000 + 4 * entry + 2 * field + 1] << 8; };
    size_t w1 = load("819-w1.w1").size() / 256, w2 = load("819-w2.w2").size() / 256;
    size_t w3 = load("819-w3.w3").size() / 256, w4 = load("819-w4.w4").size() / 256;
    EXPECT_EQ(block(0, 0), 0);
    EXPECT_EQ(static_cast<size_t>(block(1, 0)), static_cast<size_t>(block(0, 1)) + 1);
    EXPECT_EQ(static_cast<size_t>(block(1, 1)) + 1, w1);
    EXPECT_EQ(static_cast<size_t>(block(2, 0)), w1 + w2);
    EXPECT_EQ(static_cast<size_t>(block(2, 1)) + 1, w1 + w2 + w3);
    EXPECT_EQ(static_cast<size_t>(block(3, 0)), w1 + w2 + w3);
    EXPECT_EQ(static_cast<size_t>(block(3, 1)) + 1, w1 + w2 + w3 + w4);
}

// The beep decodes, with the ADPCM-A decoder the encoder assumes, to a
// 1,000 Hz tone at 18,518 samples a second: in the tenth of a second after
// its 64-sample attack, 1,852 samples, it changes sign 200 times.
TEST(DemoRoms, BeepDecodesToItsTone)
{
    static const int steps[49] = {16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73,
                                  80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307,
                                  337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166,
                                  1282, 1411, 1552};
    static const int adjust[8] = {-1, -1, -1, -1, 2, 5, 7, 9};
    bytes w1 = load("819-w1.w1");
    bytes z = load("819-z1.z1");
    ASSERT_EQ(z.size(), 0x20000u);
    size_t end = 256 * (static_cast<size_t>(z[0x18002] | z[0x18003] << 8) + 1);
    ASSERT_LE(end, w1.size());
    int acc = 0, index = 0, prev_sign = 0, changes = 0, peak = 0;
    for (size_t i = 0; i < 2 * end; i++) {
        int code = i & 1 ? w1[i / 2] & 15 : w1[i / 2] >> 4;
        int delta = (2 * (code & 7) + 1) * steps[index] / 8;
        acc += code & 8 ? -delta : delta;
        ASSERT_GE(acc, -2048) << i;
        ASSERT_LE(acc, 2047) << i;
        index = std::clamp(index + adjust[code & 7], 0, 48);
        if (i < 64 || i >= 64 + 1852)
            continue;
        peak = std::max(peak, std::abs(acc));
        if (std::abs(acc) > 100) {
            int sign = acc > 0 ? 1 : -1;
            changes += prev_sign != 0 && sign != prev_sign;
            prev_sign = sign;
        }
    }
    EXPECT_GT(peak, 1000);
    EXPECT_NEAR(changes, 200, 3);
}

}  // namespace
