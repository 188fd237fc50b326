// The table of every translated 68000 entry address and the routine that
// holds it, sorted strictly ascending by address.
#pragma once

#include <cstdint>

#include "common/machine_types.h"

extern const entry_record* const entry_table;
extern const uint64_t entry_count;
