// The video chip: VRAM and its registers, raster timing, tiles and renderer.
#pragma once

#include <cstdint>

uint16_t video_reg_read(uint32_t address);
void video_reg_write(uint32_t address, uint16_t value);
void video_select_system_fix(int value);
