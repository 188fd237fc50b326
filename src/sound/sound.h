// The sound board as the 68000 side sees it.
#pragma once

#include <cstdint>

void sound_write_command(uint8_t value);
uint8_t sound_read_reply();
void sound_select_rom(int32_t select);  // 1 = system, 0 = game
