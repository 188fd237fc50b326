#include "host/game_descriptor.h"

// Both program files hold their 16-bit words with the bytes swapped against
// the 68000's order, hence the swap flags; only the first 4 MB of the second
// file are used.
const game_descriptor quorvell_game = {
    .short_name = "quorvel",
    .game_title = "Quorvell",
    .program_rom_size = 0x500000,
    .program_rom_files =
        {
            {"819-qa1.q1", 0, 0, 0x100000, 1},
            {"819-qa2.sq2", 0, 0x100000, 0x400000, 1},
        },
    .sprite_rom_size = 0x3000000,
    .sprite_rom_pairs =
        {
            {"819-g1.g1", "819-g2.g2"},
            {"819-g3.g3", "819-g4.g4"},
            {"819-g5.g5", "819-g6.g6"},
        },
    .fix_rom_file = "819-t1.t1",
    .sound_rom_file = "819-z1.z1",
    .sample_rom_files = {"819-w1.w1", "819-w2.w2", "819-w3.w3", "819-w4.w4"},
};
