// A fresh sound board for each test, over small ROMs made here: a patterned
// game and system ROM (each byte says where it came from), one of NOPs, or
// one that starts with the assembled test driver.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sound/sound_board.h"

// Neither a power of two nor a whole number of 2 KB pages.
constexpr uint32_t GAME_ROM_SIZE = 0x14400;

enum class board_rom { pattern, nops, driver };

extern std::vector<uint8_t> game_rom;
extern std::vector<uint8_t> system_rom;

// The byte a patterned ROM holds at `offset`; the two ROMs differ everywhere.
uint8_t pattern_byte(uint32_t offset, bool system);

class SoundBoard : public ::testing::Test {
protected:
    // Both ROMs built as asked, the board initialised at cycle 0 with the
    // game ROM mapped (system ROM with select 1), the output ring emptied.
    void start(board_rom rom, int32_t select = 0);

    // Runs the sound CPU to (at least) sound time t, as the frame loop would.
    static void run_to(int64_t sound_time);
    // Writes the 68000's command, then runs on until the driver has answered.
    static uint8_t ask(uint8_t command);

    static uint8_t in(uint8_t port) { return sound_port_in(&sound_cpu, port); }
    static void out(uint8_t port, uint8_t value) { sound_port_out(&sound_cpu, port, value); }
    // A register write through the sound CPU's ports: bank 0 on 4/5, bank 1 on 6/7.
    static void ym_write(int bank, uint8_t reg, uint8_t value) {
        out(uint8_t(4 + 2 * bank), reg);
        out(uint8_t(5 + 2 * bank), value);
    }
};
