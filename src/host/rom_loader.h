// The ROM set: reading files, assembling the program and sprite images from
// the game descriptor, and the loading phase of a run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/machine_types.h"
#include "host/options.h"

// A heap buffer and its size in bytes. A null `data` means the file or image
// is missing; an empty file loads as a non-null buffer of size 0.
struct rom_image {
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;
    uint64_t file_size = 0;  // of the file it was read from; more than `size` when only its start was read

    explicit operator bool() const { return data != nullptr; }
};

constexpr int MAX_SAMPLE_ROMS = 8;
constexpr uint64_t SYSTEM_ROM_SIZE = 0x20000;        // 128 KB, also the system fix and sound ROMs
constexpr uint64_t ZOOM_ROM_SIZE = 0x10000;          // 64 KB

// The most of each game file that the machine can reach; a larger file is
// read only this far.
constexpr uint64_t FIX_ROM_REACH = 0x20000;      // a fix-map entry names one of 4,096 tiles of 32 bytes
constexpr uint64_t SOUND_ROM_REACH = 0x400000;   // the 16 KB bank window at any of its 256 bank numbers
constexpr uint64_t SAMPLE_ROM_REACH = 0x1000000; // the chip's 24-bit sample addresses, all sample ROMs together

// Every image a run loads, in the form the machine set-up takes them.
struct loaded_roms {
    rom_image program_rom;       // program_rom_size bytes, 68000 byte order
    rom_image system_rom;        // its first 128 KB in 68000 byte order
    rom_image system_fix_rom;    // at least 128 KB
    rom_image system_sound_rom;  // at least 128 KB
    rom_image zoom_rom;          // at least 64 KB
    rom_image sprite_image;      // sprite_rom_size bytes; freed once its tiles are converted
    rom_image fix_rom;
    rom_image sound_rom;  // never empty
    rom_image sample_roms[MAX_SAMPLE_ROMS];  // in sample-address order
    uint32_t sample_rom_count = 0;
};

// The path of the file `file_name` in `directory`, as the loader opens it.
std::string rom_file_path(const char* directory, const char* file_name);

// Every file that rom_load_set reads for this command line and game, by
// the paths it opens them at.
std::vector<std::string> rom_set_files(const run_options& options, const game_descriptor& game);

// Reads the file `directory`/`file_name`, but no more than its first
// `max_bytes` bytes. Prints "error: cannot open" when it cannot be opened
// or is no regular file (a folder, a FIFO, a device); a short read gives a
// missing image silently.
rom_image rom_load_file(const char* directory, const char* file_name, uint64_t max_bytes = UINT64_MAX);

// Swaps the two bytes of each 16-bit word of the first `size` bytes; an odd
// last byte stays.
void rom_byteswap16(uint8_t* buffer, uint64_t size);

// The program-ROM image assembled from the descriptor's file records, or a
// missing image after the failing file's message.
rom_image rom_build_program_image(const char* directory, const game_descriptor& game);

// The sprite-ROM image, each pair's files byte-interleaved (even file on
// even offsets), or a missing image when a pair is incomplete or too large.
rom_image rom_build_sprite_image(const char* directory, const game_descriptor& game);

// Loads the whole ROM set of a run into `roms`. Returns 0, or -1 after the
// messages that say what is missing or unusable.
int rom_load_set(const run_options& options, const game_descriptor& game, loaded_roms& roms);
