// Plain RAM behind the kit's callbacks for the benchmark, in its own
// translation unit as the machine's bridge will be.
#pragma once

#include <cstdint>

extern uint8_t bench_ram[1 << 24];
