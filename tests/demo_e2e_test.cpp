// The whole program on the demo ROM set, headless, with scripted input: what
// the scene is designed to show and to sound (testroms/README.md and the
// sources beside it), checked in the screenshots and the WAV file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "demo_run.h"

namespace {

// ---- The two runs -----------------------------------------------------------

// Boot, hand-over and the game's first seconds, untouched. Frame 60 lies in
// the boot screen, 240-248 in the game scene.
const scenario QUIET = {"quiet", 264, "", {60, 240, 241, 242, 243, 244, 245, 246, 247, 248}};

// Music off, one beep, nine more presses of A (the score reaches 100, a BCD
// carry), then the test switch: the game stops kicking the watchdog at frame
// 226, the board restarts in frame 234, and 294 lies in the new boot screen.
constexpr int MUSIC_OFF_FRAME = 150;
constexpr int BEEP_FRAME = 180;
constexpr int TEST_FRAME = 226;
constexpr int RESTART_FRAME = TEST_FRAME + 8;
const scenario PLAYED = {"played", RESTART_FRAME + 61,
                         "150 d\n"
                         "180 a\n"
                         "206-206 a\n208-208 a\n210-210 a\n212-212 a\n214-214 a\n"
                         "216-216 a\n218-218 a\n220-220 a\n222-222 a\n"
                         "226 test\n",
                         {RESTART_FRAME, RESTART_FRAME + 1, RESTART_FRAME + 60}};

// ---- Colours: palette words as the scene's code writes them ---------------

// The board's colour rule: five bits per channel from the word's upper four
// bits and its bits 14-12, a sixth bit 1 unless bit 15 (dark) is set, then
// scaled to eight bits.
constexpr uint32_t colour(uint16_t w) {
    const uint32_t d = (w & 0x8000) ? 0 : 1;
    auto ch = [d](uint32_t upper, uint32_t low) { return (((upper << 1 | low) << 1 | d) * 255) / 63; };
    return 0xFF000000u | ch(w >> 8 & 15, w >> 14 & 1) << 16 | ch(w >> 4 & 15, w >> 13 & 1) << 8 | ch(w & 15, w >> 12 & 1);
}
static_assert(colour(0x0000) == 0xFF040404 && colour(0x7FFF) == 0xFFFFFFFF && colour(0x8000) == 0xFF000000 &&
              colour(0xFFFF) == 0xFFFAFAFA && colour(0x4F80) == 0xFFFF8504);

// Palette 8 of bank 0, colours 1-15; bank 1 holds them in reverse order.
constexpr uint16_t TEST_COLOURS[16] = {0,      0x4F00, 0x4F80, 0x6FF0, 0x28F0, 0x20F0, 0x30F8, 0x30FF,
                                       0x108F, 0x100F, 0x580F, 0x5F0F, 0x4F08, 0x7FFF, 0x7888, 0x8000};
constexpr uint32_t bank0(int c) { return colour(TEST_COLOURS[c]); }
constexpr uint32_t bank1(int c) { return colour(TEST_COLOURS[16 - c]); }

constexpr uint32_t BOOT_BACKDROP = colour(0x0008);
constexpr uint32_t BACKDROP_TOP = colour(0x0004);     // bank 0 entry 4095
constexpr uint32_t BACKDROP_BOTTOM = colour(0x0400);  // bank 1 entry 4095
constexpr uint32_t WHITE = colour(0x7FFF);
constexpr uint32_t YELLOW = colour(0x6FF0);
constexpr uint32_t GREEN = colour(0x20F0);
constexpr uint32_t RED = colour(0x4F00);
constexpr uint32_t SHADOW = colour(0x8000);

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// ---- Fix-layer text, from the font's art ----------------------------------

// The glyphs of testroms/art/font.txt: 5x7 in the top left of an 8x8 cell.
const std::map<char, std::vector<std::string>>& font() {
    static const std::map<char, std::vector<std::string>> glyphs = [] {
        std::map<char, std::vector<std::string>> g;
        std::ifstream f(std::string(KV_SOURCE_DIR) + "/testroms/art/font.txt");
        std::string line;
        char name = 0;
        std::vector<std::string> rows;
        bool in_glyph = false;
        while (std::getline(f, line)) {
            if (!in_glyph && (line.empty() || line[0] == '#')) continue;
            if (line.rfind("char ", 0) == 0 && line.size() == 6) {
                name = line[5];
                rows.clear();
                in_glyph = true;
                continue;
            }
            rows.push_back(line);
            if (rows.size() == 7) {
                g[name] = rows;
                in_glyph = false;
            }
        }
        return g;
    }();
    return glyphs;
}

bool ink(char c, int x, int y) {
    auto it = font().find(c);
    if (it == font().end() || y < 0 || y >= 7 || x < 0) return false;
    const std::string& row = it->second[size_t(y)];
    return size_t(x) < row.size() && row[size_t(x)] == '#';
}

enum class style { system, game };  // the game's font adds a shadow below right

// Every pixel of the cells of `text` from screen column `col`, row `row`:
// ink, shadow where the game font puts it, and `paper` elsewhere.
void expect_text(const image& img, int col, int row, std::string_view text, uint32_t ink_colour, uint32_t paper,
                 style font_style) {
    ASSERT_FALSE(font().empty()) << "testroms/art/font.txt not read";
    for (size_t i = 0; i < text.size(); i++) {
        const int x0 = 8 * (col + int(i)), y0 = 8 * row;
        int wrong = 0;
        std::string first;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                uint32_t want = paper;
                if (ink(text[i], x, y))
                    want = ink_colour;
                else if (font_style == style::game && ink(text[i], x - 1, y - 1))
                    want = SHADOW;
                const uint32_t got = img.at(x0 + x, y0 + y);
                if (got != want && wrong++ == 0) {
                    char text[64];
                    std::snprintf(text, sizeof text, "(%d, %d) is %08X, not %08X", x0 + x, y0 + y, got, want);
                    first = text;
                }
            }
        EXPECT_EQ(wrong, 0) << "'" << text[i] << "' of \"" << text << "\" at column " << col + int(i) << ", row "
                            << row << ": " << wrong << " pixels wrong, first " << first;
    }
}

// The system ROM's boot screen, the same after power-on and after a watchdog
// restart: system font (no shadow) on the dark blue backdrop.
void expect_boot_screen(const image& img) {
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 224);
    EXPECT_EQ(hex(img.at(0, 0)), hex(BOOT_BACKDROP));
    EXPECT_EQ(hex(img.at(319, 223)), hex(BOOT_BACKDROP));
    expect_text(img, 4, 3, "QUORVELL DEMO SYSTEM V5", WHITE, BOOT_BACKDROP, style::system);
    const struct {
        int row;
        const char* what;
    } checks[] = {{7, "WORK RAM"}, {9, "BACKUP RAM"}, {11, "BACKUP LOCK"}, {13, "SOUND"}};
    for (const auto& c : checks) {
        expect_text(img, 4, c.row, c.what, WHITE, BOOT_BACKDROP, style::system);
        expect_text(img, 20, c.row, "OK", GREEN, BOOT_BACKDROP, style::system);
    }
    expect_text(img, 4, 16, "GAME", WHITE, BOOT_BACKDROP, style::system);
    expect_text(img, 10, 16, "QUORVELL", GREEN, BOOT_BACKDROP, style::system);
}

// ---- Sound -----------------------------------------------------------------

constexpr double RATE = 55555.6;
// 202,752 cycles of the 12 MHz clock make a frame; the chip makes a sample
// every 216 of them.
constexpr double SAMPLES_PER_FRAME = 202752.0 / 216.0;
// Well under any sounding part of the scene (its quietest tone peaks near
// 1,000), and well over rounding noise.
constexpr double SILENT = 32;

size_t at_frame(double frame) { return size_t(frame * SAMPLES_PER_FRAME); }
size_t at_seconds(size_t from, double s) { return from + size_t(s * RATE); }

double loudest(const std::vector<double>& x, size_t from, size_t to) {
    double peak = 0;
    for (size_t i = from; i < to && i < x.size(); i++) peak = std::max(peak, std::abs(x[i]));
    return peak;
}

// The first sample from `from` on louder than silence; x.size() when none.
size_t onset(const std::vector<double>& x, size_t from) {
    while (from < x.size() && std::abs(x[from]) <= SILENT) from++;
    return from;
}

// The first sample from `from` on that starts a tenth of a second of silence.
size_t end_of_sound(const std::vector<double>& x, size_t from) {
    const size_t quiet = size_t(0.1 * RATE);
    size_t run = 0;
    for (size_t i = from; i < x.size(); i++) {
        run = std::abs(x[i]) <= SILENT ? run + 1 : 0;
        if (run == quiet) return i + 1 - quiet;
    }
    return x.size();
}

// Goertzel: the power of one frequency over x[from, to).
double power(const std::vector<double>& x, size_t from, size_t to, double hz) {
    const double k = 2 * std::cos(2 * M_PI * hz / RATE);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to && i < x.size(); i++) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(to - from);
}

// The strongest frequency of x[from, to) between lo and hi Hz: a 2 Hz scan,
// then a 0.1 Hz one around its best.
double peak_frequency(const std::vector<double>& x, size_t from, size_t to, double lo, double hi) {
    double best = lo, best_power = -1;
    for (double f = lo; f <= hi; f += 2) {
        const double p = power(x, from, to, f);
        if (p > best_power) best = f, best_power = p;
    }
    const double centre = best;
    for (double f = centre - 2; f <= centre + 2; f += 0.1) {
        const double p = power(x, from, to, f);
        if (p > best_power) best = f, best_power = p;
    }
    return best;
}

// ---- Boot screen -----------------------------------------------------------

TEST(DemoBoot, SystemRomShowsItsBootScreen) {
    const demo_run& run = run_demo(QUIET, false);
    ASSERT_TRUE(run.shots.count(60));
    expect_boot_screen(run.shots.at(60));
    // The 'Q' of the title: ink at x 33-35 of its top row, paper around it.
    const image& img = run.shots.at(60);
    EXPECT_EQ(hex(img.at(32, 24)), hex(BOOT_BACKDROP));
    EXPECT_EQ(hex(img.at(33, 24)), hex(WHITE));
    EXPECT_EQ(hex(img.at(35, 24)), hex(WHITE));
    EXPECT_EQ(hex(img.at(36, 24)), hex(BOOT_BACKDROP));
}

// ---- Game scene: sprites -----------------------------------------------------

struct pixel_fact {
    int x, y;
    uint32_t argb;
    const char* what;
};

void expect_pixels(const image& img, const std::vector<pixel_fact>& facts) {
    ASSERT_EQ(img.width, 320);
    for (const pixel_fact& f : facts)
        EXPECT_EQ(hex(img.at(f.x, f.y)), hex(f.argb)) << "(" << f.x << ", " << f.y << "): " << f.what;
}

TEST(DemoScene, SpritesShowTheirDesignedColoursAtTheirPlaces) {
    const demo_run& run = run_demo(QUIET, false);
    ASSERT_TRUE(run.shots.count(240));
    const image& img = run.shots.at(240);
    expect_pixels(img, {
        {16, 40, bank0(5), "slot 1, solid colour 5: top left"},
        {31, 55, bank0(5), "slot 1: bottom right"},
        {15, 40, BACKDROP_TOP, "left of slot 1"},
        {32, 47, BACKDROP_TOP, "right of slot 1"},
        {16, 56, BACKDROP_TOP, "below slot 1"},
        {47, 47, bank0(1), "slot 2, head of the chain"},
        {63, 47, bank0(2), "slot 3, chained 16 pixels right"},
        {79, 47, bank0(3), "slot 4, chained"},
        {95, 47, bank0(4), "slot 5, chained"},
        {104, 47, BACKDROP_TOP, "after the chain"},
        {112, 40, bank0(1), "quadrants, no flip: top left"},
        {127, 55, bank0(4), "quadrants, no flip: bottom right"},
        {136, 40, bank0(2), "H flip: the top right quadrant at the top left"},
        {160, 40, bank0(3), "V flip: the bottom left quadrant at the top left"},
        {184, 40, bank0(4), "both flips: the bottom right quadrant at the top left"},
        {208, 40, bank0(1), "columns, horizontal shrink 7: column 0"},
        {215, 40, bank0(15), "columns, shrink 7: its eighth pixel is column 14"},
        {216, 40, BACKDROP_TOP, "shrink 7 leaves the tile's right half empty"},
        {223, 40, BACKDROP_TOP, "shrink 7 leaves the tile's right half empty"},
        {224, 40, bank0(3), "shrink 3: first pixel"},
        {225, 40, bank0(5), "shrink 3: second pixel"},
        {226, 40, bank0(9), "shrink 3: third pixel"},
        {227, 40, bank0(13), "shrink 3: fourth pixel"},
        {228, 40, BACKDROP_TOP, "shrink 3 is four pixels wide"},
        {232, 40, bank0(9), "shrink 0: one pixel"},
        {233, 40, BACKDROP_TOP, "shrink 0 is one pixel wide"},
        {272, 40, WHITE, "8-frame animation: border (palette 10 colour 15)"},
        {296, 55, WHITE, "4-frame animation: border"},
        {16, 72, bank0(5), "tile 32 from the second sprite pair"},
        {20, 72, bank0(6), "tile 32: the next square"},
        {40, 72, bank0(7), "tile 40 from the third pair: diagonal"},
        {41, 72, bank0(9), "tile 40: beside the diagonal"},
        {71, 128, bank1(15), "ship's nose, bank 1"},
        {159, 149, bank1(13), "star at its first place: centre"},
        {160, 147, bank1(3), "star: its body"},
    });
    // Vertical shrink 127 over two tiles of rows coloured row + 1: screen
    // line j shows source line 2j, and the lower half stays empty.
    for (int j = 0; j < 32; j++) {
        const uint32_t want = j < 16 ? bank0(std::min((2 * j) % 16 + 1, 15)) : BACKDROP_TOP;
        EXPECT_EQ(hex(img.at(250, 40 + j)), hex(want)) << "vertical shrink, line " << j;
    }
}

TEST(DemoScene, NinetySixSpritesOfTheBandShowAndTheRestDoNot) {
    const demo_run& run = run_demo(QUIET, false);
    ASSERT_TRUE(run.shots.count(240));
    const image& img = run.shots.at(240);
    int wrong = 0;
    for (int y = 176; y < 192; y++)
        for (int x = 4; x < 312; x++) {
            // Slots 100-195, three pixels each from x 8; slots 196-199 fall
            // beyond the 96 sprites a line can hold.
            const uint32_t want = x >= 8 && x < 8 + 3 * 96 ? bank1(10) : BACKDROP_BOTTOM;
            if (img.at(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "band (" << x << ", " << y << ") is " << hex(img.at(x, y)) << ", not " << hex(want);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(DemoScene, PaletteSplitsAtLine112) {
    const demo_run& run = run_demo(QUIET, false);
    for (int frame : {240, 248}) {
        ASSERT_TRUE(run.shots.count(frame));
        const image& img = run.shots.at(frame);
        // Column 316 holds nothing but the backdrop.
        for (int y = 0; y < 224; y++)
            EXPECT_EQ(hex(img.at(316, y)), hex(y < 112 ? BACKDROP_TOP : BACKDROP_BOTTOM))
                << "frame " << frame << ", line " << y;
        // The raster handler read the line counter in raster line 127.
        expect_text(img, 1, 12, "LINE", WHITE, BACKDROP_TOP, style::game);
        expect_text(img, 6, 12, "17F", YELLOW, BACKDROP_TOP, style::game);
    }
}

TEST(DemoScene, AutoAnimationStepsEveryEighthFrame) {
    const demo_run& run = run_demo(QUIET, false);
    // Inside colours are palette 10's colours 1-8 (bank 0's first eight):
    // (counter & 7) + 1 for the 8-frame tile, (counter & 3) + 5 for the 4-frame one.
    auto frame_colour = [](uint32_t argb) {
        for (int c = 1; c <= 8; c++)
            if (bank0(c) == argb) return c;
        return 0;
    };
    int steps = 0, previous = 0;
    for (int frame = 240; frame <= 248; frame++) {
        ASSERT_TRUE(run.shots.count(frame));
        const image& img = run.shots.at(frame);
        const int eight = frame_colour(img.at(280, 48));
        const int four = frame_colour(img.at(304, 48));
        ASSERT_NE(eight, 0) << "frame " << frame << ": " << hex(img.at(280, 48));
        EXPECT_EQ(four, (eight - 1) % 4 + 5) << "frame " << frame << ": both tiles follow one counter";
        if (previous != 0 && eight != previous) {
            steps++;
            EXPECT_EQ(eight, previous % 8 + 1) << "frame " << frame << ": one step forward";
        }
        previous = eight;
    }
    EXPECT_EQ(steps, 1) << "nine frames span eight vertical blanks, one step";
}

// ---- Game scene: fix-layer texts ---------------------------------------------

TEST(DemoScene, StatusTextsReportEveryCheckPassed) {
    const demo_run& run = run_demo(QUIET, false);
    ASSERT_TRUE(run.shots.count(240));
    const image& img = run.shots.at(240);
    const struct {
        int col, row;
        const char* text;
        uint32_t ink;
    } texts[] = {
        {16, 1, "QUORVELL", YELLOW},
        {1, 3, "1P", WHITE}, {4, 3, "000000", YELLOW}, {12, 3, "HI", WHITE}, {15, 3, "000000", YELLOW},
        {23, 3, "2P", WHITE}, {26, 3, "000000", YELLOW},
        {1, 4, "CREDIT", WHITE}, {8, 4, "00", YELLOW}, {23, 4, "PLAYS", WHITE}, {29, 4, "0000", YELLOW},
        {11, 12, "BANKS", WHITE}, {17, 12, "OK", GREEN}, {21, 12, "RAM CODE", WHITE}, {30, 12, "OK", GREEN},
        // $FD: the sound driver's answer to "music on".
        {1, 13, "SND", WHITE}, {5, 13, "FD", YELLOW},
        {11, 13, "Z80 BANK", WHITE}, {20, 13, "OK", GREEN}, {24, 13, "VRAM", WHITE}, {29, 13, "OK", GREEN},
        // The calendar's year, whatever the date.
        {1, 25, "20", colour(0x30FF)},
    };
    for (const auto& t : texts)
        expect_text(img, t.col, t.row, t.text, t.ink, t.row < 14 ? BACKDROP_TOP : BACKDROP_BOTTOM, style::game);
}

TEST(DemoPlay, TenPressesOfAScoreOneHundredInBcd) {
    const demo_run& run = run_demo(PLAYED, false);
    ASSERT_TRUE(run.shots.count(RESTART_FRAME));
    const image& img = run.shots.at(RESTART_FRAME);
    expect_text(img, 4, 3, "000100", YELLOW, BACKDROP_TOP, style::game);
    expect_text(img, 15, 3, "000100", YELLOW, BACKDROP_TOP, style::game);  // the high score follows
    expect_text(img, 26, 3, "000000", YELLOW, BACKDROP_TOP, style::game);
    expect_text(img, 5, 13, "EF", YELLOW, BACKDROP_TOP, style::game);  // the answer to the beep
}

TEST(DemoPlay, TestSwitchStopsTheWatchdogAndTheBoardRestartsEightFramesLater) {
    const demo_run& run = run_demo(PLAYED, false);
    ASSERT_TRUE(run.shots.count(RESTART_FRAME) && run.shots.count(RESTART_FRAME + 1) &&
                run.shots.count(RESTART_FRAME + 60));
    // Frame 234 is drawn whole before the watchdog runs out after its
    // vertical blank; the game says it has stopped kicking.
    const image& last = run.shots.at(RESTART_FRAME);
    expect_text(last, 1, 27, "WATCHDOG STOP", RED, BACKDROP_BOTTOM, style::game);
    EXPECT_EQ(hex(last.at(16, 40)), hex(bank0(5)));
    // The frame after the reset: video memory cleared, no raster split, and
    // the game's palette still in place, so nothing but bank 0's backdrop.
    const image& reset = run.shots.at(RESTART_FRAME + 1);
    int wrong = 0;
    for (uint32_t p : reset.argb) wrong += p != BACKDROP_TOP;
    EXPECT_EQ(wrong, 0) << "pixels other than " << hex(BACKDROP_TOP) << " after the reset";
    expect_boot_screen(run.shots.at(RESTART_FRAME + 60));
}

// ---- Sound ---------------------------------------------------------------------

TEST(DemoSound, SilenceThenBootChimeThenMusicAtItsTempo) {
    const demo_run& run = run_demo(QUIET, false);
    const std::vector<double>& x = run.wav.mono;
    ASSERT_GT(x.size(), at_frame(QUIET.frames - 1));

    // The system driver runs from the start but sounds nothing until the
    // boot's hello, after the RAM tests (about 27 frames).
    EXPECT_LE(loudest(x, 0, at_frame(20)), SILENT) << "before the sound driver is asked for anything";
    const size_t chime = onset(x, 0);
    EXPECT_GE(chime, at_frame(20));
    EXPECT_LE(chime, at_frame(40));
    // SSG A at 125 kHz / 284 for 30 ticks of 1/60 s.
    const size_t chime_end = end_of_sound(x, chime);
    EXPECT_NEAR(double(chime_end - chime) / RATE, 0.5, 1.0 / 60);
    EXPECT_NEAR(peak_frequency(x, at_seconds(chime, 0.05), at_seconds(chime, 0.45), 100, 2000), 440.1, 1.5);

    // Silence through the boot screen's 90 frames, then the music right
    // after the hand-over.
    const size_t music = onset(x, chime_end);
    EXPECT_GE(music, chime + at_frame(90));
    EXPECT_LE(music, chime + at_frame(110));
    ASSERT_LT(at_seconds(music, 1.95), x.size());

    // The tune's first notes at 60 ticks a second: FM channel 1 a sine, SSG
    // A the bass, silent under the first note.
    const struct {
        double from, to, fm, ssg;
        const char* note;
    } notes[] = {
        {0.1, 0.9, 440.0, 0, "A4 alone"},
        {1.1, 1.45, 554.4, 138.6, "C#5 over C#3"},
        {1.55, 1.95, 659.3, 164.9, "E5 over E3"},
    };
    for (const auto& n : notes) {
        const size_t from = at_seconds(music, n.from), to = at_seconds(music, n.to);
        EXPECT_NEAR(peak_frequency(x, from, to, 300, 2000), n.fm, 1.5) << n.note;
        const double fm_power = power(x, from, to, n.fm);
        if (n.ssg == 0) {
            EXPECT_LT(power(x, from, to, peak_frequency(x, from, to, 50, 290)), fm_power * 1e-4) << n.note;
        } else {
            EXPECT_NEAR(peak_frequency(x, from, to, 50, 290), n.ssg, 1.5) << n.note;
        }
    }
}

// Where the beep of the PLAYED run starts: after the music was switched off.
size_t beep_onset(const std::vector<double>& x) { return onset(x, at_frame(BEEP_FRAME - 5)); }

TEST(DemoSound, MusicOffIsSilentAndButtonABeepsAtOneKilohertz) {
    const demo_run& run = run_demo(PLAYED, false);
    const std::vector<double>& x = run.wav.mono;
    ASSERT_GT(x.size(), at_frame(PLAYED.frames - 1));

    // The tune's FM tone alone peaks near 1,000 in these frames.
    EXPECT_GT(loudest(x, at_frame(MUSIC_OFF_FRAME - 10), at_frame(MUSIC_OFF_FRAME)), 500) << "music before D";
    EXPECT_LE(loudest(x, at_frame(MUSIC_OFF_FRAME + 6), at_frame(BEEP_FRAME)), SILENT) << "after D, music off";

    // The press is read after frame 180's vertical blank and the command goes
    // out at once; the driver starts ADPCM-A channel 0 within a frame or two.
    const size_t beep = beep_onset(x);
    EXPECT_GE(beep, at_frame(BEEP_FRAME));
    EXPECT_LE(beep, at_frame(BEEP_FRAME + 3));
    EXPECT_NEAR(peak_frequency(x, at_seconds(beep, 0.01), at_seconds(beep, 0.2), 100, 4000), 1000, 5);
    const double length = double(end_of_sound(x, beep) - beep) / RATE;
    EXPECT_GT(length, 0.2);
    EXPECT_LT(length, 0.3);
    EXPECT_LE(loudest(x, at_seconds(beep, 0.3), at_frame(206)), SILENT) << "after the beep";

    // The watchdog restart resets the sound CPU onto the silent system
    // driver until the new boot's chime.
    EXPECT_LE(loudest(x, at_frame(RESTART_FRAME + 2), at_frame(RESTART_FRAME + 20)), SILENT) << "after the restart";
    const size_t chime = onset(x, at_frame(RESTART_FRAME + 2));
    ASSERT_LT(at_seconds(chime, 0.45), x.size());
    EXPECT_NEAR(peak_frequency(x, at_seconds(chime, 0.05), at_seconds(chime, 0.45), 100, 2000), 440.1, 1.5);
}

TEST(DemoSound, BeepFadesAsItsSampleWasMade) {
    // The beep's sample: 1,000 Hz, a 64-sample attack, then a straight fade
    // to nothing at 0.25 s; the level of a stretch follows the fade.
    const demo_run& run = run_demo(PLAYED, false);
    const std::vector<double>& x = run.wav.mono;
    const size_t beep = beep_onset(x);
    ASSERT_LT(at_seconds(beep, 0.25), x.size());
    auto rms = [&](double from, double to) {
        double sum = 0;
        const size_t a = at_seconds(beep, from), b = at_seconds(beep, to);
        for (size_t i = a; i < b; i++) sum += x[i] * x[i];
        return std::sqrt(sum / double(b - a));
    };
    const double start = rms(0.0, 0.05);  // mean fade 0.9
    EXPECT_NEAR(rms(0.1, 0.15) / start, 0.5 / 0.9, 0.1);
    EXPECT_NEAR(rms(0.18, 0.23) / start, 0.18 / 0.9, 0.08);
}

// ---- Interpreter and default mode ------------------------------------------------

// Screen row 25 shows the host's clock, which runs on between two runs.
constexpr int CLOCK_FIRST_LINE = 200, CLOCK_LAST_LINE = 207;

// Level of one video frame's worth of sound (938 frames) at window w.
double window_level(const std::vector<double>& x, size_t w) {
    constexpr size_t WINDOW = 938;
    double sum = 0;
    const size_t from = std::min(w * WINDOW, x.size()), to = std::min(from + WINDOW, x.size());
    for (size_t i = from; i < to; i++) sum += x[i] * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// Native routines leave a slice only at their next exit or budget check,
// the interpreter after the instruction that reaches the target, so the
// device events of the frame loop meet the game's code a few instructions
// apart, and a sound command can reach the sound CPU some cycles earlier or
// later. The sound is the same up to that: every video frame's level equals
// the other mode's level in the same frame or a neighbouring one.
void expect_same_sound_up_to_a_frame(const sound& a, const sound& b, const std::string& name) {
    const std::vector<double>&x = a.mono, &y = b.mono;
    EXPECT_NEAR(double(x.size()), double(y.size()), 938.0) << name << ": lengths";
    const size_t windows = std::min(x.size(), y.size()) / 938;
    int differ = 0;
    for (size_t w = 1; w + 1 < windows; w++) {
        const double level = window_level(x, w);
        bool matched = false;
        for (size_t v = w - 1; v <= w + 1 && !matched; v++) {
            const double other = window_level(y, v);
            // A window in which a sound starts holds only part of it in
            // either mode, hence the allowance of one silence level on top.
            matched = std::abs(level - other) <= 0.15 * std::max(level, other) + SILENT;
        }
        if (!matched) differ++;
    }
    EXPECT_EQ(differ, 0) << name << ": video frames whose sound differs between the modes";
}

TEST(DemoModes, InterpreterGivesTheSamePicturesAndSoundAsTheDefaultMode) {
    for (const scenario* s : {&QUIET, &PLAYED}) {
        const demo_run& native = run_demo(*s, false);
        const demo_run& interp = run_demo(*s, true);
        ASSERT_FALSE(native.wav.bytes.empty()) << s->name;
        expect_same_sound_up_to_a_frame(native.wav, interp.wav, s->name);
        for (int frame : s->screenshots) {
            ASSERT_TRUE(native.shots.count(frame) && interp.shots.count(frame)) << s->name << " frame " << frame;
            const image& a = native.shots.at(frame);
            const image& b = interp.shots.at(frame);
            ASSERT_EQ(a.argb.size(), b.argb.size());
            int differ = 0;
            for (int y = 0; y < a.height; y++) {
                if (y >= CLOCK_FIRST_LINE && y <= CLOCK_LAST_LINE) continue;
                for (int x = 0; x < a.width; x++) differ += a.at(x, y) != b.at(x, y);
            }
            EXPECT_EQ(differ, 0) << s->name << " frame " << frame << ": pixels that differ";
        }
    }
}

// The number after `label` in the messages, or -1.
long long count_after(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    return std::strtoll(text.c_str() + at + label.size(), nullptr, 10);
}

TEST(DemoModes, VerifyChecksEveryNativeBlockAgainstTheInterpreter) {
    const child_result r = run_child({{QUORVELL_BINARY, "--rom-path", DEMO_ROMS_DIR, "--headless", "--frames",
                                       std::to_string(QUIET.frames), "--verify"}},
                                     child_limit(std::chrono::seconds(5)));
    ASSERT_EQ(r.status, 0) << r.err;
    const long long checked = count_after(r.err, "[verify] ");
    EXPECT_GT(checked, 1000) << r.err;
    EXPECT_EQ(checked, count_after(r.err, "[exec] native blocks ")) << r.err;
    EXPECT_NE(r.err.find(" blocks checked, 0 mismatches\n"), std::string::npos) << r.err;
}

}  // namespace
