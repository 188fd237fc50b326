#include "host/rom_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <utility>

namespace {

// The system's files beside the system program ROM, always of these names.
constexpr const char* SYSTEM_FIX_FILE = "tfnt.tfnt";
constexpr const char* SYSTEM_SOUND_FILE = "tz1.tz1";
constexpr const char* ZOOM_FILE = "901-qz.qz";

// The records of one of the descriptor's lists, up to its first empty one.
template <class T, size_t N, class Present>
std::span<const T> up_to_first_empty(const T (&list)[N], Present present) {
    size_t count = 0;
    while (count < N && present(list[count])) count++;
    return {list, count};
}

std::span<const program_rom_entry> program_entries(const game_descriptor& game) {
    return up_to_first_empty(game.program_rom_files, [](const program_rom_entry& e) { return e.rom_file != nullptr; });
}

std::span<const sprite_rom_pair> sprite_pairs(const game_descriptor& game) {
    return up_to_first_empty(game.sprite_rom_pairs, [](const sprite_rom_pair& p) { return p.even_file != nullptr; });
}

std::span<const char* const> sample_files(const game_descriptor& game) {
    return up_to_first_empty(game.sample_rom_files, [](const char* name) { return name != nullptr; });
}

// A zero-filled image, or a missing one (with a message) when memory runs out.
rom_image zeroed_image(uint64_t size, const char* what) {
    rom_image image;
    image.data.reset(new (std::nothrow) uint8_t[size]());
    if (!image) {
        std::fprintf(stderr, "error: not enough memory for the %s\n", what);
        return image;
    }
    image.size = size;
    return image;
}

}  // namespace

std::string rom_file_path(const char* directory, const char* file_name) {
    // Whole, however long: a path cut short could name another file. One
    // that the system does not take fails to open, and is named whole.
    std::string path = directory;
    path += '/';
    path += file_name;
    return path;
}

rom_image rom_load_file(const char* directory, const char* file_name, uint64_t max_bytes) {
    const std::string name = rom_file_path(directory, file_name);
    const char* path = name.c_str();

    // Without O_NONBLOCK a FIFO would hold the open until some writer came;
    // a folder opens too. Neither has a size to read, so neither is a ROM.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) close(fd);
        std::fprintf(stderr, "error: cannot open %s\n", path);
        return {};
    }
    const uint64_t file_size = static_cast<uint64_t>(status.st_size);
    const uint64_t wanted = std::min(file_size, max_bytes);
    rom_image image;
    image.data.reset(new (std::nothrow) uint8_t[wanted]);
    if (!image) {
        std::fprintf(stderr, "error: not enough memory for %s\n", path);
        close(fd);
        return {};
    }
    uint64_t got = 0;
    while (got < wanted) {
        const ssize_t n = read(fd, image.data.get() + got, wanted - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
    }
    close(fd);
    if (got < wanted) return {};
    image.size = wanted;
    image.file_size = file_size;
    return image;
}

void rom_byteswap16(uint8_t* buffer, uint64_t size) {
    for (uint64_t i = 0; i + 1 < size; i += 2) std::swap(buffer[i], buffer[i + 1]);
}

rom_image rom_build_program_image(const char* directory, const game_descriptor& game) {
    rom_image image = zeroed_image(game.program_rom_size, "program ROM image");
    if (!image) return {};
    for (const program_rom_entry& entry : program_entries(game)) {
        // 64-bit sums: offsets near 4 GB must not wrap into a fit.
        const uint64_t used = uint64_t{entry.source_offset} + entry.copy_length;
        const rom_image file = rom_load_file(directory, entry.rom_file, used);
        if (!file) return {};
        if (used > file.file_size ||
            uint64_t{entry.image_offset} + entry.copy_length > image.size) {
            std::fprintf(stderr, "error: %s is smaller than the layout expects\n", entry.rom_file);
            return {};
        }
        uint8_t* stretch = image.data.get() + entry.image_offset;
        std::memcpy(stretch, file.data.get() + entry.source_offset, entry.copy_length);
        if (entry.swap_bytes != 0) rom_byteswap16(stretch, entry.copy_length);
    }
    return image;
}

rom_image rom_build_sprite_image(const char* directory, const game_descriptor& game) {
    rom_image image = zeroed_image(game.sprite_rom_size, "sprite ROM image");
    if (!image) return {};
    uint64_t position = 0;
    for (const sprite_rom_pair& pair : sprite_pairs(game)) {
        // Both are tried, so each missing file of the pair is reported. A
        // file too large for what is left of the image is refused by its
        // size alone, so it is read only as far as the image could take.
        const uint64_t room = (image.size - position) / 2;
        const rom_image even = rom_load_file(directory, pair.even_file, room);
        const rom_image odd = rom_load_file(directory, pair.odd_file, room);
        if (!even || !odd || even.file_size != odd.file_size || position + 2 * even.file_size > image.size)
            return {};
        uint8_t* out = image.data.get() + position;
        for (uint64_t k = 0; k < even.size; ++k) {
            out[2 * k] = even.data[k];
            out[2 * k + 1] = odd.data[k];
        }
        position += 2 * even.size;
    }
    return image;
}

namespace {

// The set-up reads these files at fixed sizes, so a short one is refused
// here rather than read past its end later.
bool long_enough(const rom_image& image, uint64_t size, const char* name, const char* role) {
    if (image.size >= size) return true;
    std::fprintf(stderr, "error: %s is not a %llu KB %s\n", name, static_cast<unsigned long long>(size / 1024), role);
    return false;
}

const char* bios_folder(const run_options& options) {
    return options.bios_path != nullptr ? options.bios_path : options.rom_path;
}

// One step of the loading phase: an image assembled from the descriptor's
// files, one file read as far as the machine reaches, or the sample ROMs.
struct load_step {
    enum class kind { program_image, sprite_image, file, sample_roms };
    kind what;
    const char* folder;
    rom_image loaded_roms::*image = nullptr;  // where it goes; none for the sample ROMs
    const char* file = nullptr;               // of a single file
    uint64_t reach = 0;
};

// Every step in the order a run takes them. The loader goes through these,
// and the check of the outputs against the files a run reads lists them
// from here, so that no file can be read that the check does not know.
std::array<load_step, 9> load_steps(const run_options& options, const game_descriptor& game) {
    using kind = load_step::kind;
    const char* rom_path = options.rom_path;
    const char* bios_path = bios_folder(options);
    return {{
        {kind::program_image, rom_path, &loaded_roms::program_rom},
        {kind::file, bios_path, &loaded_roms::system_rom, options.bios_file, SYSTEM_ROM_SIZE},
        {kind::file, bios_path, &loaded_roms::system_fix_rom, SYSTEM_FIX_FILE, SYSTEM_ROM_SIZE},
        {kind::file, bios_path, &loaded_roms::system_sound_rom, SYSTEM_SOUND_FILE, SYSTEM_ROM_SIZE},
        {kind::file, bios_path, &loaded_roms::zoom_rom, ZOOM_FILE, ZOOM_ROM_SIZE},
        {kind::sprite_image, rom_path, &loaded_roms::sprite_image},
        {kind::file, rom_path, &loaded_roms::fix_rom, game.fix_rom_file, FIX_ROM_REACH},
        {kind::file, rom_path, &loaded_roms::sound_rom, game.sound_rom_file, SOUND_ROM_REACH},
        {kind::sample_roms, rom_path},
    }};
}

// The names of the files that a step reads, in the order it reads them.
std::vector<const char*> step_files(const load_step& step, const game_descriptor& game) {
    std::vector<const char*> names;
    switch (step.what) {
    case load_step::kind::program_image:
        for (const program_rom_entry& entry : program_entries(game)) names.push_back(entry.rom_file);
        break;
    case load_step::kind::sprite_image:
        for (const sprite_rom_pair& pair : sprite_pairs(game)) names.insert(names.end(), {pair.even_file, pair.odd_file});
        break;
    case load_step::kind::file:
        names.push_back(step.file);
        break;
    case load_step::kind::sample_roms:
        names.assign(sample_files(game).begin(), sample_files(game).end());
        break;
    }
    return names;
}

}  // namespace

std::vector<std::string> rom_set_files(const run_options& options, const game_descriptor& game) {
    std::vector<std::string> files;
    for (const load_step& step : load_steps(options, game))
        for (const char* name : step_files(step, game)) files.push_back(rom_file_path(step.folder, name));
    return files;
}

int rom_load_set(const run_options& options, const game_descriptor& game, loaded_roms& roms) {
    const std::array<load_step, 9> steps = load_steps(options, game);

    // Every image is tried before any is judged, so one run reports all the
    // files that cannot be opened.
    bool complete = true;
    for (const load_step& step : steps) {
        rom_image* image = step.image != nullptr ? &(roms.*step.image) : nullptr;
        switch (step.what) {
        case load_step::kind::program_image:
            *image = rom_build_program_image(step.folder, game);
            break;
        case load_step::kind::sprite_image:
            *image = rom_build_sprite_image(step.folder, game);
            break;
        case load_step::kind::file:
            *image = rom_load_file(step.folder, step.file, step.reach);
            break;
        case load_step::kind::sample_roms:  // only for a set that passed its tests
            break;
        }
        if (image != nullptr && !*image) complete = false;
    }
    if (!complete) {
        std::fprintf(stderr, "error: missing ROM files; see docs/running.md for the expected set\n");
        return -1;
    }
    if (roms.system_rom.size < SYSTEM_ROM_SIZE) {
        std::fprintf(stderr, "error: %s is not a 128 KB system ROM\n", options.bios_file);
        return -1;
    }
    bool usable = long_enough(roms.system_fix_rom, SYSTEM_ROM_SIZE, SYSTEM_FIX_FILE, "system fix ROM");
    usable &= long_enough(roms.system_sound_rom, SYSTEM_ROM_SIZE, SYSTEM_SOUND_FILE, "system sound ROM");
    usable &= long_enough(roms.zoom_rom, ZOOM_ROM_SIZE, ZOOM_FILE, "zoom table ROM");
    if (roms.sound_rom.size == 0) {
        std::fprintf(stderr, "error: %s is empty\n", game.sound_rom_file);
        usable = false;
    }
    if (!usable) return -1;

    // Only the 68000 code is swapped into the bus's byte order.
    rom_byteswap16(roms.system_rom.data.get(), SYSTEM_ROM_SIZE);

    roms.sample_rom_count = 0;
    uint64_t sample_room = SAMPLE_ROM_REACH;  // the regions lie end to end in one address space
    const load_step& samples = steps.back();
    for (const char* name : step_files(samples, game)) {
        rom_image sample = rom_load_file(samples.folder, name, sample_room);
        if (!sample) return -1;
        sample_room -= sample.size;
        roms.sample_roms[roms.sample_rom_count++] = std::move(sample);
    }
    return 0;
}
