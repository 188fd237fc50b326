/*
 * Gives the register record and frame_start their storage, zeroed at start-up.
 */
#include "common/cpu_state.h"
#include "common/machine_types.h"

cpu_state_cells cpu_state;
int64_t frame_start;
