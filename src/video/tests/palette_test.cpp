// Palette RAM: conversion at write time, the bank window and bank switching.
#include <gtest/gtest.h>

#include <cstring>

#include "video/palette.h"

namespace {

class Palette : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(palette_ram, 0, sizeof palette_ram);
        std::memset(palette_argb, 0, sizeof palette_argb);
        palette_set_bank(0);
    }
};

TEST_F(Palette, WordsConvertToArgb) {
    struct colour_case {
        uint16_t word;
        uint32_t argb;
    };
    const colour_case cases[] = {
        {0x0000, 0xFF040404},  // dark bit clear: every channel's sixth bit is 1
        {0x7FFF, 0xFFFFFFFF},
        {0xFFFF, 0xFFFAFAFA},  // one 6-bit step below white
        {0x8000, 0xFF000000},
        {0x0F00, 0xFFF60404},  // red's upper four bits only
        {0x4000, 0xFF0C0404},  // red's lowest bit only
        {0x7000, 0xFF0C0C0C},
        {0x2000, 0xFF040C04},  // green's lowest bit
        {0x1000, 0xFF04040C},  // blue's lowest bit
        {0x80F0, 0xFF00F200},  // green's upper bits, dark
        {0x800F, 0xFF0000F2},  // blue's upper bits, dark
    };
    for (const colour_case& c : cases) {
        palette_write(0x400000, c.word);
        EXPECT_EQ(palette_argb[0][0], c.argb) << std::hex << c.word;
        EXPECT_EQ(palette_read(0x400000), c.word) << std::hex << c.word;  // read back exactly as written
    }
}

TEST_F(Palette, EightKilobytesRepeatThroughTheWindow) {
    palette_write(0x402000, 0x1234);
    EXPECT_EQ(palette_ram[0][0], 0x1234);
    EXPECT_EQ(palette_read(0x400000), 0x1234);
    EXPECT_EQ(palette_read(0x5FE000), 0x1234);

    palette_write(0x7FFFFE, 0x7FFF);
    EXPECT_EQ(palette_ram[0][BACKDROP_ENTRY], 0x7FFF);
    EXPECT_EQ(palette_argb[0][BACKDROP_ENTRY], 0xFFFFFFFFu);
    EXPECT_EQ(palette_read(0x401FFE), 0x7FFF);

    palette_write(0x400022, 0x0F00);  // palette 1, colour 1
    EXPECT_EQ(palette_argb[0][17], 0xFFF60404u);
}

TEST_F(Palette, BanksAreSeparateAndSelectedByBitZero) {
    palette_write(0x400000, 0x0F00);
    palette_set_bank(1);
    EXPECT_EQ(palette_read(0x400000), 0x0000);
    palette_write(0x400000, 0x7FFF);
    EXPECT_EQ(palette_ram[1][0], 0x7FFF);
    EXPECT_EQ(palette_argb[1][0], 0xFFFFFFFFu);
    EXPECT_EQ(palette_ram[0][0], 0x0F00);
    EXPECT_EQ(palette_argb[0][0], 0xFFF60404u);

    palette_set_bank(2);
    EXPECT_EQ(palette_bank, 0u);
    EXPECT_EQ(palette_read(0x400000), 0x0F00);
    palette_set_bank(3);
    EXPECT_EQ(palette_bank, 1u);
    EXPECT_EQ(palette_read(0x400000), 0x7FFF);
}

}  // namespace
