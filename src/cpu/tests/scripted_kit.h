// A stand-in for the interpreter kit that records what the executor asks
// of it and runs whatever the test scripts for each interp_execute call.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cpu/kit.h"

struct scripted_kit_state {
    uint32_t regs[21];                 // plain storage: no stack-pointer semantics
    std::vector<int32_t> requests;     // the budget of every interp_execute call
    std::vector<unsigned> irq_levels;  // every interp_set_irq_level value
    int end_timeslice_calls;
    int init_calls;
    unsigned model;
    // Runs one interp_execute call; the default uses the whole budget.
    std::function<int32_t(int32_t budget)> on_execute;
};

extern scripted_kit_state kit;

void scripted_kit_reset();

// An on_execute script: each call moves the PC to the next address of the
// list and uses `cycles`; after the list the CPU stays where it is.
std::function<int32_t(int32_t)> walk_pcs(std::vector<uint32_t> pcs, int32_t cycles);
