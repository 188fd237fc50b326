/*
 * Moves the registers between cpu_state and the interpreter kit and answers the kit's memory
 * accesses. A push marks the kit as holder of the CPU and a pull ends that, so the two come in
 * pairs around the calls of interp_execute; until the pull, the registers in cpu_state are out of
 * date. The callbacks go to the machine's bus, or during a replay check data accesses against the
 * native run's log.
 */
#include "cpu/interp_bridge.h"

#include "common/cpu_state.h"
#include "common/machine_types.h"
#include "cpu/bus_access.h"
#include "cpu/exec.h"
#include "cpu/verify.h"
#include "cpu/kit.h"

int interp_active;

void interp_push_state() {
    interp_set_reg(INTERP_REG_SR, cpu_compose_sr());
    for (int r = 0; r < 8; r++) interp_set_reg(INTERP_REG_D0 + r, cpu_d[r]);
    for (int r = 0; r < 7; r++) interp_set_reg(INTERP_REG_A0 + r, cpu_a[r]);
    interp_set_reg(INTERP_REG_A0 + 7, cpu_a[7]);
    // cpu_other_sp belongs to the mode that is not active: the user pointer while S is set, the
    // supervisor pointer otherwise.
    interp_set_reg(flag_s ? INTERP_REG_USP : INTERP_REG_SSP, cpu_other_sp);
    interp_set_reg(INTERP_REG_PC, cpu_pc);
    if (cpu_stopped)
        interp_set_stopped();
    else
        interp_clear_stopped();
    interp_active = 1;
    // interp_sync_irq does nothing while the kit is inactive, so levels that changed since the
    // last pull reach the kit here.
    interp_set_irq_level(highest_pending_level(pending_irqs));
}

void interp_pull_state() {
    interp_active = 0;
    const uint32_t sr = interp_get_reg(nullptr, INTERP_REG_SR);
    // The kit keeps A7 as the active pointer itself, so no exchange here.
    flag_t = (sr >> 15) & 1;
    // Has to be set before cpu_other_sp is read below, which picks USP or SSP by it.
    flag_s = (sr >> 13) & 1;
    irq_mask = (sr >> 8) & 7;
    flag_x = (sr >> 4) & 1;
    flag_n = (sr >> 3) & 1;
    flag_z = (sr >> 2) & 1;
    flag_v = (sr >> 1) & 1;
    flag_c = sr & 1;
    for (int r = 0; r < 8; r++) cpu_d[r] = interp_get_reg(nullptr, INTERP_REG_D0 + r);
    for (int r = 0; r < 8; r++) cpu_a[r] = interp_get_reg(nullptr, INTERP_REG_A0 + r);
    cpu_other_sp = interp_get_reg(nullptr, flag_s ? INTERP_REG_USP : INTERP_REG_SSP);
    cpu_pc = interp_get_reg(nullptr, INTERP_REG_PC);
    cpu_stopped = static_cast<uint8_t>(interp_is_stopped());
}

int interp_is_stopped() { return interp_cpu.stop_state != 0; }
void interp_set_stopped() { interp_cpu.stop_state = INTERP_STOPPED; }
void interp_clear_stopped() { interp_cpu.stop_state = 0; }

// ---- Memory callbacks ---------------------------------------------------------
// While a verified block is replayed, data accesses are matched against the
// native run's log instead of being made, and fetches read memory without
// touching devices.

uint32_t interp_read8(uint32_t address) {
    if (replay_active) [[unlikely]]
        return verify_match_read(address, 1);
    return cpu_bus_read8(address);
}

uint32_t interp_read16(uint32_t address) {
    if (replay_active) [[unlikely]]
        return verify_match_read(address, 2);
    return cpu_bus_read16(address);
}

uint32_t interp_read32(uint32_t address) {
    if (replay_active) [[unlikely]] {
        const uint32_t high = verify_match_read(address, 2);
        // The log is matched in words, high word first, so a long takes two entries. The second
        // address wraps at 24 bits: after $FFFFFE comes $000000.
        return high << 16 | verify_match_read((address + 2) & 0xFFFFFF, 2);
    }
    return cpu_bus_read32(address);
}

void interp_write8(uint32_t address, uint32_t value) {
    if (replay_active) [[unlikely]] {
        // The upper bits of the value may hold leftovers of a wider register, so only the byte
        // written is compared.
        verify_match_write(address, 1, value & 0xFF);
        return;
    }
    cpu_bus_write8(address, value);
}

void interp_write16(uint32_t address, uint32_t value) {
    if (replay_active) [[unlikely]] {
        verify_match_write(address, 2, value & 0xFFFF);
        return;
    }
    cpu_bus_write16(address, value);
}

void interp_write32(uint32_t address, uint32_t value) {
    if (replay_active) [[unlikely]] {
        verify_match_write(address, 2, value >> 16);
        verify_match_write((address + 2) & 0xFFFFFF, 2, value & 0xFFFF);
        return;
    }
    cpu_bus_write32(address, value);
}

uint32_t interp_fetch16(uint32_t address) {
    if (replay_active) [[unlikely]]
        return bus_peek16(address) & 0xFFFF;
    return cpu_bus_read16(address);
}

uint32_t interp_fetch32(uint32_t address) {
    if (replay_active) [[unlikely]] {
        const uint32_t high = bus_peek16(address) & 0xFFFF;
        return high << 16 | (bus_peek16(address + 2) & 0xFFFF);
    }
    return cpu_bus_read32(address);
}

// PC-relative operands count as data, not as fetches, so a replay matches them against the log
// too.
uint32_t interp_read_pcrel8(uint32_t address) { return interp_read8(address); }
uint32_t interp_read_pcrel16(uint32_t address) { return interp_read16(address); }
uint32_t interp_read_pcrel32(uint32_t address) { return interp_read32(address); }

// The disassembler runs only outside replays and logs, so it always reads memory.
uint32_t interp_disasm_read16(uint32_t address) { return cpu_bus_read16(address); }
uint32_t interp_disasm_read32(uint32_t address) { return cpu_bus_read32(address); }
