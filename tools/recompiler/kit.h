// The interpreter kit as the recompiler uses it: its cost table and its
// disassembler. The kit's header is moving to include/m68k/ and its cost
// table to a new name; both forms are accepted until every branch has the new one.
#pragma once

#include <cstdint>

#if __has_include("m68k/m68k.h")
#include "m68k/m68k.h"
inline unsigned kit_cycle_table_value(uint16_t opcode) { return interp_cycle_table_value(opcode); }
#else
#include "m68k.h"
inline unsigned kit_cycle_table_value(uint16_t opcode) { return interp_table_cycles(opcode); }
#endif
