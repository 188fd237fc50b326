// The 68000 code that the recompiler reads: the program ROM image and the
// system ROM as the machine maps them, or any set of bytes a test supplies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Where code may live. Routines never span two of these.
enum class code_range { none, program_fixed, program_bank, system_rom };

struct code_image {
    std::vector<uint8_t> program;  // program ROM image, 68000 byte order
    std::vector<uint8_t> system;   // system ROM, 68000 byte order (at $C00000)
    // Extra bytes by 24-bit address: the single-instruction images of the tests.
    std::map<uint32_t, uint8_t> extra;
    // True: any address of `extra` counts as code (tests); false: only the ROM ranges.
    bool extra_is_code = false;
};

code_range range_of(const code_image& image, uint32_t address);
// An address in one of the repeats of the system ROM ($C20000-$CFFFFF) as
// the address of the same byte in its first 128 KB, which the routines are
// made for: the machine runs every repeat through the routines of the
// first. Any other address as it is.
uint32_t fold_system_repeat(uint32_t address);
// A code word at an even address, if the image holds both of its bytes.
std::optional<uint16_t> image_word(const code_image& image, uint32_t address);

// Loads the ROM set of the game descriptor from `rom_dir` (program files) and
// `bios_dir` (the system ROM file). On failure returns false and sets `error`
// to the line to print.
bool load_rom_set(code_image& image, const std::string& rom_dir, const std::string& bios_dir,
                  const std::string& bios_file, std::string& error);

// Loads a bare program-ROM image (68000 byte order, at $000000, at most
// 1 MB): the assembled test programs. There is no system ROM.
bool load_program_image(code_image& image, const std::string& path, std::string& error);
