// Recording stand-ins for the executor calls the video chip makes.
#pragma once

#include <cstdint>

struct exec_calls {
    int limit_calls;
    int64_t last_limit;
    int sync_calls;
};

extern exec_calls recorded_exec_calls;

// Clears the record and the pending-interrupt bits.
void reset_exec_fakes();
