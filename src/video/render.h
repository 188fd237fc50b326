// Renderer tables shared with its tests.
#pragma once

#include <cstdint>

// Row hs (horizontal shrink 0-15) marks with 1 the hs + 1 tile columns that
// are drawn; each row adds one column to the row above it.
extern const uint8_t hshrink_table[16][16];
