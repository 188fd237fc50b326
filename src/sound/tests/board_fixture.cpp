/*
 * Builds the ROMs and sample data in file-level vectors, points a newly initialised board at them,
 * and moves its clock for the tests. The board reads the ROM bytes in place, so a test may
 * overwrite them after start, but resizing a vector would leave the board's pointers dangling.
 */
#include "sound/tests/board_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/cpu_state.h"

std::vector<uint8_t> game_rom;
std::vector<uint8_t> system_rom;

namespace {

std::vector<uint8_t> samples;

std::vector<uint8_t> driver_program() {
    std::ifstream file(BOARD_DRIVER_BIN, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(bytes.empty()) << "cannot read " << BOARD_DRIVER_BIN;
    return bytes;
}

}  // namespace

uint8_t pattern_byte(uint32_t offset, bool system) {
    // The top byte of a multiplicative hash: offset 0 gives 0x9E in the game ROM and 0x9E ^ 0xA5 =
    // 0x3B in the system ROM.
    return uint8_t(((offset + 1) * 2654435761u) >> 24) ^ (system ? 0xA5 : 0x00);
}

void SoundBoard::start(board_rom rom, int32_t select) {
    game_rom.assign(GAME_ROM_SIZE, 0);
    system_rom.assign(SYSTEM_SOUND_ROM_SIZE, 0);
    if (rom != board_rom::nops) {
        for (uint32_t i = 0; i < GAME_ROM_SIZE; i++) game_rom[i] = pattern_byte(i, false);
        for (uint32_t i = 0; i < SYSTEM_SOUND_ROM_SIZE; i++) system_rom[i] = pattern_byte(i, true);
    }
    if (rom == board_rom::driver) {
        const std::vector<uint8_t> program = driver_program();
        // Only the start is replaced; the pattern stays behind the program, which must fit in both
        // ROMs.
        std::copy(program.begin(), program.end(), game_rom.begin());
        std::copy(program.begin(), program.end(), system_rom.begin());
    }
    samples.resize(0x10000);
    for (size_t i = 0; i < samples.size(); i++) samples[i] = uint8_t((i * 40503u) >> 7);
    const uint8_t *regions[] = {samples.data()};
    const uint64_t sizes[] = {samples.size()};

    cycle_count = 0;
    // Chosen before the init because the memory map depends on it.
    sound_rom_select = select;
    sound_init(game_rom.data(), game_rom.size(), system_rom.data(), regions, sizes, 1);
    output_ring_fill = 0;
    output_ring_read = 0;
}

void SoundBoard::run_to(int64_t sound_time) {
    cycle_count = sound_time * SOUND_CLOCK_DIVIDER;
    sound_sync();
}

uint8_t SoundBoard::ask(uint8_t command) {
    sound_write_command(command);
    // Every answer of the driver is written well within 2,000 cycles.
    run_to(sound_now + 2000);
    return sound_read_reply();
}
