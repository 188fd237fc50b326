// The table of every translated 68000 entry address and the routine that
// holds it, sorted strictly ascending by address.
#pragma once

#include <cstdint>

#include "common/machine_types.h"

extern const entry_record* const entry_table;
extern const uint64_t entry_count;

// The ROM set the routines were translated from: CRC-32 of the program-ROM
// image and of the system ROM's first 128 KB, both in 68000 byte order.
// Routines hold the code of exactly these bytes; on any other set they
// would run the wrong code, so the machine checks before it uses them.
struct routine_source {
    uint32_t program_crc;
    uint32_t system_crc;
};

extern const routine_source entry_table_source;
