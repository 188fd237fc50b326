/*
 * Maps 24-bit 68000 addresses onto bytes held in memory, and fills that memory from ROM files. A
 * loader runs first; after that range_of tells which region an address falls in and image_word
 * fetches the code word there, both relying on program_offset for the program ROM. When
 * extra_is_code is set, these two consult the extra map alone and ignore the ROM vectors.
 */
#include "code_image.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "host/game_descriptor.h"
#include "host/rom_loader.h"

namespace {

constexpr uint32_t FIXED_SIZE = 0x100000;
constexpr uint32_t BANK_BASE = 0x200000;
constexpr uint32_t BANK_SIZE = 0x100000;
constexpr uint32_t SYSTEM_BASE = 0xC00000;
constexpr uint32_t SYSTEM_SIZE = 0x20000;
constexpr uint32_t SYSTEM_WINDOW_END = 0xD00000;  // the 128 KB eight times over

// Offset of a ROM address in its image, or -1.
int64_t program_offset(const code_image& image, uint32_t address) {
    if (address < FIXED_SIZE) return address < image.program.size() ? int64_t(address) : -1;
    if (address >= BANK_BASE && address < BANK_BASE + BANK_SIZE) {
        // The bank window as it shows bank 0: the megabyte after the fixed one.
        const uint64_t offset = FIXED_SIZE + (address - BANK_BASE);
        // Address 0x200010 gives 0x100000 + 0x10 = 0x100010, which exists only in a program image
        // larger than 1 MB; with 1 MB or less the whole window is empty.
        return offset < image.program.size() ? int64_t(offset) : -1;
    }
    return -1;
}

bool read_file(const std::string& path, std::vector<uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

code_range range_of(const code_image& image, uint32_t address) {
    address &= 0xFFFFFF;
    // Test bytes all report the same range, so their code is not split at a region boundary.
    if (image.extra_is_code) return image.extra.count(address) ? code_range::program_fixed : code_range::none;
    if (address < FIXED_SIZE) return program_offset(image, address) >= 0 ? code_range::program_fixed : code_range::none;
    if (address >= BANK_BASE && address < BANK_BASE + BANK_SIZE)
        return program_offset(image, address) >= 0 ? code_range::program_bank : code_range::none;
    // Only the first 128 KB counts as code: 0xC20000 gives none unless fold_system_repeat has
    // mapped it down first.
    if (address >= SYSTEM_BASE && address < SYSTEM_BASE + SYSTEM_SIZE && image.system.size() >= SYSTEM_SIZE)
        return code_range::system_rom;
    return code_range::none;
}

uint32_t fold_system_repeat(uint32_t address) {
    // 0xC20402 lies 0x20402 past the base; modulo 0x20000 that leaves 0x402, so the result is
    // 0xC00402.
    if (address >= SYSTEM_BASE && address < SYSTEM_WINDOW_END) return SYSTEM_BASE + (address - SYSTEM_BASE) % SYSTEM_SIZE;
    return address;
}

std::optional<uint16_t> image_word(const code_image& image, uint32_t address) {
    address &= 0xFFFFFF;
    if (address & 1) return std::nullopt;
    if (image.extra_is_code) {
        auto hi = image.extra.find(address), lo = image.extra.find(address + 1);
        if (hi == image.extra.end() || lo == image.extra.end()) return std::nullopt;
        return static_cast<uint16_t>(hi->second << 8 | lo->second);
    }
    if (address >= SYSTEM_BASE && address + 1 < SYSTEM_BASE + SYSTEM_SIZE) {
        if (image.system.size() < SYSTEM_SIZE) return std::nullopt;
        const uint32_t o = address - SYSTEM_BASE;
        return static_cast<uint16_t>(image.system[o] << 8 | image.system[o + 1]);
    }
    const int64_t o = program_offset(image, address);
    // A word needs both bytes, so the last byte of an image with an odd size yields nothing.
    if (o < 0 || uint64_t(o) + 1 >= image.program.size()) return std::nullopt;
    return static_cast<uint16_t>(image.program[o] << 8 | image.program[o + 1]);
}

bool load_rom_set(code_image& image, const std::string& rom_dir, const std::string& bios_dir,
                  const std::string& bios_file, std::string& error) {
    // The program's own loader, so the routines are made from exactly the
    // bytes the machine will run. It reports a missing or short file itself.
    error.clear();
    const rom_image program = rom_build_program_image(rom_dir.c_str(), quorvell_game);
    // The error string stays empty on this path, since the loader has already printed its own
    // message.
    if (!program) return false;
    const rom_image system = rom_load_file(bios_dir.c_str(), bios_file.c_str());
    if (!system) return false;
    if (system.size < SYSTEM_SIZE) {
        error = "error: " + bios_file + " is not a 128 KB system ROM";
        return false;
    }
    // The image is touched only after both files have passed their checks, so a failed load leaves
    // it as it was.
    image.program.assign(program.data.get(), program.data.get() + program.size);
    image.system.assign(system.data.get(), system.data.get() + SYSTEM_SIZE);
    // image_word takes the high byte first, so the system ROM has to be put into 68000 byte order
    // here; the program bytes are copied as the loader delivers them.
    rom_byteswap16(image.system.data(), SYSTEM_SIZE);
    return true;
}

bool load_program_image(code_image& image, const std::string& path, std::string& error) {
    if (!read_file(path, image.program)) {
        error = "error: cannot open " + path;
        return false;
    }
    // The limit keeps a bare image inside the fixed megabyte, so none of it can appear through the
    // bank window.
    if (image.program.size() > FIXED_SIZE) {
        error = "error: " + path + " is larger than 1 MB";
        return false;
    }
    image.system.clear();
    return true;
}
