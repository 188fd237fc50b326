// The tile sets converted at start-up to one byte per pixel (colour 0-15),
// and the vertical-shrink table; read by the renderer.
#pragma once

#include <cstdint>

constexpr uint32_t SPRITE_TILE_BYTES = 256;  // 16 x 16: byte 16 * row + x
constexpr uint32_t FIX_TILE_BYTES = 64;      // 8 x 8: byte 8 * row + x
constexpr uint32_t SYSTEM_FIX_TILES = 4096;
constexpr uint32_t SYSTEM_FIX_ROM_BYTES = 0x20000;
constexpr uint32_t ZOOM_TABLE_BYTES = 0x10000;

extern uint8_t* sprite_tiles;
extern uint32_t sprite_tile_count;
// A power of two less one covering every tile number; tile numbers are ANDed with it.
extern uint32_t sprite_tile_mask;

extern uint8_t* fix_tiles;  // the game's
extern uint64_t fix_tile_count;
extern uint8_t* system_fix_tiles;  // SYSTEM_FIX_TILES of them once loaded

// Entry vertical shrink * 256 + line: the tile (high nibble) and row (low nibble).
extern uint8_t zoom_table[ZOOM_TABLE_BYTES];

extern uint32_t use_system_fix;
