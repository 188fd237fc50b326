// A build without recompiled routines: the interpreter runs all 68000 code.
#include "generated/entry_table.h"

const entry_record* const entry_table = nullptr;
const uint64_t entry_count = 0;
const routine_source entry_table_source = {0, 0};
