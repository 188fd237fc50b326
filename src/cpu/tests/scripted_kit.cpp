/*
 * Records each interpreter call in the global kit: setters overwrite or append to its fields, and
 * interp_execute logs its budget before handing it to kit.on_execute, or reports the whole budget
 * as used when no script is set. State carries over between tests until scripted_kit_reset.
 */
#include "scripted_kit.h"

#include <cstdio>
#include <memory>

scripted_kit_state kit;
interp_cpu_record interp_cpu;

void scripted_kit_reset() {
    kit = scripted_kit_state{};
    interp_cpu = interp_cpu_record{};
}

std::function<int32_t(int32_t)> walk_pcs(std::vector<uint32_t> pcs, int32_t cycles) {
    // Held through a shared pointer, so copies of the returned std::function advance one common
    // position.
    auto next = std::make_shared<size_t>(0);
    return [pcs = std::move(pcs), cycles, next](int32_t) {
        if (*next < pcs.size()) kit.regs[INTERP_REG_PC] = pcs[(*next)++];
        return cycles;
    };
}

void interp_init() { kit.init_calls++; }
void interp_set_cpu_model(unsigned model) { kit.model = model; }
void interp_set_reg(int reg, uint32_t value) { kit.regs[reg] = value; }
uint32_t interp_get_reg(void*, int reg) { return kit.regs[reg]; }

int interp_execute(int cycles) {
    kit.requests.push_back(cycles);
    return kit.on_execute ? kit.on_execute(cycles) : cycles;
}

void interp_set_irq_level(unsigned level) { kit.irq_levels.push_back(level); }
void interp_end_timeslice() { kit.end_timeslice_calls++; }

unsigned interp_disassemble(char* buffer, uint32_t pc, unsigned) {
    std::snprintf(buffer, INTERP_DISASM_SIZE, "insn@%06X", pc);
    return 2;
}

unsigned interp_table_cycles(uint16_t) { return 4; }
