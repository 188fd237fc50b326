// ROM images assembled from small files that the tests write: byte order,
// interleaving, zero fill, and the loaded set handed to the set-up.
#include "host/rom_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_checks.h"
#include "host/game_descriptor.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A sparse file of `size` bytes, zero except for `marks` (offset, bytes).
void write_sparse(const fs::path& path, uint64_t size,
                  const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& marks) {
    write_zeros(path, size);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [offset, bytes] : marks) {
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

std::vector<uint8_t> at(const rom_image& image, uint64_t offset, uint64_t count) {
    return {image.data.get() + offset, image.data.get() + offset + count};
}

bool zero_from(const rom_image& image, uint64_t offset) {
    return std::all_of(image.data.get() + offset, image.data.get() + image.size, [](uint8_t b) { return b == 0; });
}

TEST(RomLoader, LoadFileReadsTheWholeFileAndReportsAMissingOne) {
    const scratch_dir dir;
    write_bytes(dir / "three", {1, 2, 3});
    write_bytes(dir / "empty", {});

    rom_image three = rom_load_file(dir.c_str(), "three");
    ASSERT_TRUE(three);
    EXPECT_EQ(at(three, 0, three.size), (std::vector<uint8_t>{1, 2, 3}));

    const rom_image empty = rom_load_file(dir.c_str(), "empty");
    EXPECT_TRUE(empty);
    EXPECT_EQ(empty.size, 0u);

    fs::create_directory(dir / "folder");
    for (const char* name : {"nothing", "folder"}) {
        testing::internal::CaptureStderr();
        const rom_image missing = rom_load_file(dir.c_str(), name);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot open " + (dir / name).string() + "\n");
        EXPECT_FALSE(missing);
    }
}

TEST(RomLoader, LoadFileReadsNoMoreThanItIsAskedFor) {
    const scratch_dir dir;
    write_bytes(dir / "three", {1, 2, 3});
    const rom_image start = rom_load_file(dir.c_str(), "three", 2);
    ASSERT_TRUE(start);
    EXPECT_EQ(at(start, 0, start.size), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(start.file_size, 3u);
    const rom_image whole = rom_load_file(dir.c_str(), "three", 4);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole.size, 3u);
    EXPECT_EQ(whole.file_size, 3u);
}

TEST(RomLoader, LoadFileTakesAnyPathTheSystemTakesAndNamesALongerOneWhole) {
    const scratch_dir dir;
    // Past any buffer of 1,024 bytes, in folders of 200-character names.
    fs::path folder = dir.path;
    while (folder.string().size() < 1100) folder /= std::string(200, 'd');
    fs::create_directories(folder);
    write_bytes(folder / "x.rom", {1, 2, 3});
    const rom_image image = rom_load_file(folder.c_str(), "x.rom");
    ASSERT_TRUE(image);
    EXPECT_EQ(image.size, 3u);

    // Longer than any path the system takes.
    const std::string beyond = folder.string() + "/" + std::string(3100, 'e');
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rom_load_file(beyond.c_str(), "x.rom"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot open " + beyond + "/x.rom\n");
}

TEST(RomLoader, Byteswap16SwapsWholeWordsOnly) {
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    rom_byteswap16(bytes.data(), 5);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 1, 4, 3, 5}));
    rom_byteswap16(bytes.data(), 3);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 4, 3, 5}));
}

TEST(RomLoader, ProgramImageSwapsBothFilesIntoPlace) {
    const scratch_dir dir;
    write_sparse(dir / "819-qa1.q1", 0x100000, {{0, {0x11, 0x22, 0x33, 0x44}}, {0xFFFFE, {0xAB, 0xCD}}});
    // Larger than the 4 MB taken from it; the surplus must not appear.
    write_sparse(dir / "819-qa2.sq2", 0x400010,
                 {{0, {0x55, 0x66}}, {0x3FFFFE, {0x77, 0x88}}, {0x400000, {0xEE, 0xEE}}});

    const rom_image image = rom_build_program_image(dir.c_str(), quorvell_game);
    ASSERT_TRUE(image);
    ASSERT_EQ(image.size, 0x500000u);
    EXPECT_EQ(at(image, 0, 4), (std::vector<uint8_t>{0x22, 0x11, 0x44, 0x33}));
    EXPECT_EQ(at(image, 0xFFFFE, 2), (std::vector<uint8_t>{0xCD, 0xAB}));
    EXPECT_EQ(at(image, 0x100000, 2), (std::vector<uint8_t>{0x66, 0x55}));
    EXPECT_EQ(at(image, 0x4FFFFE, 2), (std::vector<uint8_t>{0x88, 0x77}));
    EXPECT_EQ(std::count(image.data.get(), image.data.get() + image.size, 0xEE), 0);
}

TEST(RomLoader, ProgramEntriesLeaveUncoveredBytesZeroAndRejectStretchesThatDoNotFit) {
    const scratch_dir dir;
    write_bytes(dir / "a.bin", {1, 2, 3, 4, 5, 6});
    game_descriptor game{};
    game.program_rom_size = 8;
    game.program_rom_files[0] = {"a.bin", 2, 4, 4, 0};  // bytes 3..6 to the image's last four
    rom_image image = rom_build_program_image(dir.c_str(), game);
    ASSERT_TRUE(image);
    EXPECT_EQ(at(image, 0, 8), (std::vector<uint8_t>{0, 0, 0, 0, 3, 4, 5, 6}));

    const program_rom_entry misfits[] = {
        {"a.bin", 3, 0, 4, 0},           // past the end of the file
        {"a.bin", 0, 5, 4, 0},           // past the end of the image
        {"a.bin", 0xFFFFFFFF, 0, 2, 0},  // a sum that would wrap in 32 bits
    };
    for (const program_rom_entry& misfit : misfits) {
        SCOPED_TRACE(misfit.source_offset);
        game.program_rom_files[0] = misfit;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(rom_build_program_image(dir.c_str(), game));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: a.bin is smaller than the layout expects\n");
    }
}

TEST(RomLoader, SpriteImageInterleavesPairsAndZeroFillsTheRest) {
    const scratch_dir dir;
    write_bytes(dir / "819-g1.g1", {0xA0, 0xA1});
    write_bytes(dir / "819-g2.g2", {0xB0, 0xB1});
    write_bytes(dir / "819-g3.g3", {});  // an empty pair adds nothing
    write_bytes(dir / "819-g4.g4", {});
    write_bytes(dir / "819-g5.g5", {0xC0, 0xC1, 0xC2});
    write_bytes(dir / "819-g6.g6", {0xD0, 0xD1, 0xD2});

    const rom_image image = rom_build_sprite_image(dir.c_str(), quorvell_game);
    ASSERT_TRUE(image);
    ASSERT_EQ(image.size, 0x3000000u);
    EXPECT_EQ(at(image, 0, 10),
              (std::vector<uint8_t>{0xA0, 0xB0, 0xA1, 0xB1, 0xC0, 0xD0, 0xC1, 0xD1, 0xC2, 0xD2}));
    EXPECT_TRUE(zero_from(image, 10));
}

TEST(RomLoader, SpritePairsMustMatchAndFit) {
    const scratch_dir dir;
    write_bytes(dir / "e3", {1, 2, 3});
    write_bytes(dir / "o3", {1, 2, 3});
    write_bytes(dir / "o2", {1, 2});
    game_descriptor game{};
    game.sprite_rom_size = 8;

    game.sprite_rom_pairs[0] = {"e3", "o3"};
    game.sprite_rom_pairs[1] = {"o2", "o2"};  // 6 + 4 bytes into 8
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rom_build_sprite_image(dir.c_str(), game));
    game.sprite_rom_pairs[1] = {"e3", "o2"};  // unequal sizes
    EXPECT_FALSE(rom_build_sprite_image(dir.c_str(), game));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    game.sprite_rom_pairs[1] = {nullptr, nullptr};
    const rom_image image = rom_build_sprite_image(dir.c_str(), game);
    ASSERT_TRUE(image);
    EXPECT_EQ(at(image, 0, 8), (std::vector<uint8_t>{1, 1, 2, 2, 3, 3, 0, 0}));
}

// The smallest set that passes every test of the loading phase.
void write_rom_set(const fs::path& dir) {
    write_sparse(dir / "819-qa1.q1", 0x100000, {});
    write_sparse(dir / "819-qa2.sq2", 0x400000, {});
    for (const char* name : {"819-g1.g1", "819-g2.g2", "819-g3.g3", "819-g4.g4", "819-g5.g5", "819-g6.g6"})
        write_bytes(dir / name, {7});
    write_bytes(dir / "819-t1.t1", {1, 2});
    write_bytes(dir / "819-z1.z1", {3});
    for (const char* name : {"819-w1.w1", "819-w2.w2", "819-w3.w3", "819-w4.w4"}) write_bytes(dir / name, {9, 9});
    write_sparse(dir / "tfnt.tfnt", 0x20000, {});
    write_sparse(dir / "tz1.tz1", 0x20000, {});
    write_sparse(dir / "901-qz.qz", 0x10000, {});
}

TEST(RomLoader, TheLoadedSetHoldsTheFirst128KBOfTheSystemRomSwapped) {
    const scratch_dir dir;
    write_rom_set(dir);
    write_sparse(dir / "tq-v5.tq1", 0x20004, {{0, {1, 2}}, {0x1FFFE, {3, 4}}, {0x20000, {5, 6, 7, 8}}});
    write_bytes(dir / "819-w3.w3", {1, 2, 3});

    run_options options;
    options.rom_path = dir.c_str();
    options.bios_path = dir.c_str();
    loaded_roms roms;
    ASSERT_EQ(rom_load_set(options, quorvell_game, roms), 0);
    EXPECT_EQ(at(roms.system_rom, 0, 2), (std::vector<uint8_t>{2, 1}));
    EXPECT_EQ(at(roms.system_rom, 0x1FFFE, 2), (std::vector<uint8_t>{4, 3}));
    EXPECT_EQ(roms.system_rom.size, 0x20000u) << "the machine reaches no further";
    EXPECT_EQ(roms.fix_rom.size, 2u);
    EXPECT_EQ(roms.sound_rom.size, 1u);
    ASSERT_EQ(roms.sample_rom_count, 4u);
    EXPECT_EQ(at(roms.sample_roms[2], 0, 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(roms.sample_roms[3].size, 2u);
    EXPECT_EQ(roms.program_rom.size, 0x500000u);
    EXPECT_EQ(roms.sprite_image.size, 0x3000000u);
}

TEST(RomLoader, EachFileOfTheSetIsReadOnlyAsFarAsTheMachineReaches) {
    const scratch_dir dir;
    write_rom_set(dir);
    struct reach_case {
        const char* name;
        rom_image loaded_roms::*image;
        uint64_t reach;
    };
    // The 68000's two system pages; 4,096 fix tiles of 32 bytes; the sound
    // CPU's 16 KB window at bank 255; the chip's 24-bit sample addresses.
    const reach_case cases[] = {
        {"tq-v5.tq1", &loaded_roms::system_rom, 0x20000},
        {"tfnt.tfnt", &loaded_roms::system_fix_rom, 0x20000},
        {"tz1.tz1", &loaded_roms::system_sound_rom, 0x20000},
        {"901-qz.qz", &loaded_roms::zoom_rom, 0x10000},
        {"819-t1.t1", &loaded_roms::fix_rom, 0x20000},
        {"819-z1.z1", &loaded_roms::sound_rom, 0x400000},
    };
    constexpr uint64_t SAMPLE_SPACE = 0x1000000;
    for (const reach_case& c : cases) write_sparse(dir / c.name, c.reach + 3, {});
    // The sample ROMs share one address space: the first fills it, the
    // next three are there but add nothing.
    write_sparse(dir / "819-w1.w1", SAMPLE_SPACE - 1, {});
    write_bytes(dir / "819-w2.w2", {1, 2});

    run_options options;
    options.rom_path = dir.c_str();
    options.bios_path = dir.c_str();
    loaded_roms roms;
    ASSERT_EQ(rom_load_set(options, quorvell_game, roms), 0);
    for (const reach_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((roms.*c.image).size, c.reach);
        EXPECT_EQ((roms.*c.image).file_size, c.reach + 3);
    }
    ASSERT_EQ(roms.sample_rom_count, 4u);
    EXPECT_EQ(roms.sample_roms[0].size, SAMPLE_SPACE - 1);
    EXPECT_EQ(at(roms.sample_roms[1], 0, roms.sample_roms[1].size), (std::vector<uint8_t>{1}));
    EXPECT_EQ(roms.sample_roms[2].size, 0u);
    EXPECT_TRUE(roms.sample_roms[3]) << "a file beyond the reach is still there";
}

// The check of the outputs against the files a run reads takes its list
// from rom_set_files: a file read but not listed could be overwritten by an
// output, a file listed but not read would refuse an output for nothing.
TEST(RomLoader, TheFilesListedForTheCheckOfTheOutputsAreTheFilesTheLoaderReads) {
    const scratch_dir dir;
    const fs::path game = dir / "game", system = dir / "system";
    fs::create_directories(game);
    fs::create_directories(system);
    write_rom_set(game);
    write_sparse(game / "tq-v5.tq1", 0x20000, {});
    for (const char* name : {"tq-v5.tq1", "tfnt.tfnt", "tz1.tz1", "901-qz.qz"}) fs::rename(game / name, system / name);
    run_options options;
    options.rom_path = game.c_str();
    options.bios_path = system.c_str();
    std::vector<std::string> listed = rom_set_files(options, quorvell_game);

    // The folders hold the listed files and no others, and the set loads
    // from them: the loader reads nothing that is not listed.
    std::vector<std::string> present;
    for (const fs::path& folder : {game, system})
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) present.push_back(entry.path().string());
    std::vector<std::string> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(sorted, present);
    {
        loaded_roms roms;
        ASSERT_EQ(rom_load_set(options, quorvell_game, roms), 0);
    }

    // Each listed file is read, at the listed path: without it the set does
    // not load, and the loader names it.
    for (const std::string& path : listed) {
        SCOPED_TRACE(path);
        const std::string away = path + ".away";
        fs::rename(path, away);
        loaded_roms roms;
        testing::internal::CaptureStderr();
        EXPECT_EQ(rom_load_set(options, quorvell_game, roms), -1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("error: cannot open " + path + "\n"), std::string::npos);
        fs::rename(away, path);
    }
}

}  // namespace
