// The 68000 interpreter kit: the machine's fallback CPU and the reference
// that every recompiled routine is checked against.
//
// One CPU, process-wide, configured as a 68000: no prefetch, no address
// errors (word and long accesses at an odd address use the even address
// below), no trace exceptions (T is kept in the SR and does nothing), and
// every address masked to 24 bits before it reaches a memory callback.
#pragma once

#include <cstdint>

// ---- Register numbers of interp_set_reg / interp_get_reg -------------------

enum : int {
    INTERP_REG_D0 = 0,   // 0-7: D0-D7
    INTERP_REG_A0 = 8,   // 8-15: A0-A7; 15 is always the active stack pointer
    INTERP_REG_PC = 16,
    INTERP_REG_SR = 17,
    INTERP_REG_USP = 19,
    INTERP_REG_SSP = 20,
};

// ---- The CPU record --------------------------------------------------------

// Bits of interp_cpu_record::stop_state.
enum : uint32_t {
    INTERP_STOPPED = 1,  // waiting in STOP for an interrupt
    INTERP_HALTED = 2,   // halted; only the host clears it
};

struct interp_cpu_record {
    uint32_t d[8];
    uint32_t a[8];        // a[7] is the active stack pointer
    uint32_t usp;         // saved user SP, meaningful while S = 1
    uint32_t ssp;         // saved supervisor SP, meaningful while S = 0
    uint32_t pc;
    uint32_t stop_state;  // 0 running, INTERP_STOPPED, INTERP_HALTED
    // Condition codes and system byte, one cell each (0 or 1; mask 0-7).
    uint8_t x, n, z, v, c;
    uint8_t s, t, mask;
    uint8_t irq_level;    // the interrupt input, 0-7
    uint8_t nmi_edge;     // the input rose to 7 and the rise is not yet taken
    uint8_t irq_due;      // an interrupt is to be taken at the next chance
    uint8_t model;
    // The current interp_execute call: cycles used so far, its budget, the
    // point where the instruction loop next stops to look, and whether the
    // call is to end early (STOP, interp_end_timeslice).
    int64_t cycles;
    int64_t budget;
    int64_t target;
    uint8_t ending;
};

// The live CPU. The bridge reaches stop_state directly.
extern interp_cpu_record interp_cpu;

// ---- Operations ------------------------------------------------------------

// One-time set-up: builds the decode and cost tables on the first call and
// resets the CPU record (registers 0, SR $2700, running, interrupt input 0).
void interp_init();

// Only model 1 (the 68000) exists; any other value is ignored.
void interp_set_cpu_model(int model);

// 17 sets the flags, S, T and mask without moving a stack pointer and without
// taking an interrupt; 19 and 20 reach A7 when that stack is active under the
// current S, else the saved copy. Unknown numbers are ignored.
void interp_set_reg(int reg, uint32_t value);

// context must be null (the live CPU). Unknown register numbers read 0.
uint32_t interp_get_reg(void* context, int reg);

// Takes a due interrupt, then runs whole instructions (at least one) until
// the budget is used; returns the cycles used. A stopped or halted CPU uses
// the whole budget. STOP and interp_end_timeslice end the call early.
int32_t interp_execute(int32_t cycles);

// The interrupt input, 0-7 (other values use their low 3 bits). The kit
// sets it back to 0 when it takes an interrupt.
void interp_set_irq_level(int level);

// The interp_execute call in progress returns after the current instruction.
// Callable from inside a memory callback.
void interp_end_timeslice();

// Writes one line (mnemonic, then operands) for the instruction at pc into
// buffer, which must hold INTERP_DISASM_SIZE bytes, reading it through the
// disassembler callbacks only. Returns the instruction's length in bytes.
constexpr unsigned INTERP_DISASM_SIZE = 100;
uint32_t interp_disassemble(char* buffer, uint32_t pc, int model);

// The cycles charged for an opcode word before any part that depends on
// operand values or on the outcome (0 for RESET, whose cost comes when it
// runs, and for words that are no 68000 instruction). The recompiler
// charges the same values.
uint8_t interp_cycle_table_value(uint16_t opcode);

// ---- Memory callbacks: defined by the host ----------------------------------
//
// Addresses arrive masked to 24 bits (word and long addresses also even).
// Reads return the value in the low bits; writes use the low 8, 16 or 32 bits.

uint32_t interp_read8(uint32_t address);
uint32_t interp_read16(uint32_t address);
uint32_t interp_read32(uint32_t address);
void interp_write8(uint32_t address, uint32_t value);
void interp_write16(uint32_t address, uint32_t value);
void interp_write32(uint32_t address, uint32_t value);
uint32_t interp_fetch16(uint32_t address);
uint32_t interp_fetch32(uint32_t address);
uint32_t interp_read_pcrel8(uint32_t address);
uint32_t interp_read_pcrel16(uint32_t address);
uint32_t interp_read_pcrel32(uint32_t address);
uint32_t interp_disasm_read16(uint32_t address);
uint32_t interp_disasm_read32(uint32_t address);
