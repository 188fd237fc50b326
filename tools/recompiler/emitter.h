// Turning decoded 68000 instructions into the C++ text of a routine.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "decoder.h"

// One routine as the discovery laid it out.
struct routine_plan {
    std::string name;
    uint32_t start = 0;
    std::set<uint32_t> entries;                // the addresses this routine owns
    std::map<uint32_t, instruction> code;      // every instruction it translates, by address
    const code_image* image = nullptr;         // where the code was read, for the listing in comments
};

// The image the kit's disassembler reads while a routine is emitted (its
// callbacks are the recompiler's own, kit_callbacks.cpp).
extern const code_image* disassembly_image;

// The text of one instruction's translation and what it refers to.
struct emitter {
    const routine_plan& plan;
    const instruction& in;
    std::string body;             // statements, indented, one per line
    std::set<uint32_t> jumps_to;  // labels of the routine's own code that the body jumps to

    int depth = 0;                // nesting of the lines being written, for indentation

    void line(const std::string& text);
    // Control passes to `target`: a native jump into the routine's code
    // (through a budget check when backward), else an exit.
    void transfer(uint32_t target);
    void exit_to(uint32_t target);
    void exit_to_computed(const std::string& expression);
    // Counts the instruction; adds `cycles` unless it is negative (the
    // instruction charges its own cost on the paths it takes).
    void count(int cycles);
};

// The whole routine: the entry dispatch, then each instruction in address order.
std::string emit_routine(const routine_plan& plan);

// Family emitters, one per group of instructions (emit_*.cpp).
void emit_move_family(emitter& e);        // MOVE, MOVEA, MOVEQ, LEA, PEA, EXG, SWAP, EXT, CLR, TST, Scc, LINK, UNLK
void emit_arith_family(emitter& e);       // ADD, SUB, CMP and their A, X, I, Q forms; NEG, NEGX
void emit_logic_family(emitter& e);       // AND, OR, EOR, NOT and immediates
void emit_decimal_family(emitter& e);     // ABCD, SBCD, NBCD
void emit_shift_family(emitter& e);       // ASL ... ROXR, register and memory
void emit_bit_family(emitter& e);         // BTST, BCHG, BCLR, BSET
void emit_movem_family(emitter& e);       // MOVEM
void emit_muldiv_family(emitter& e);      // MULU, MULS, DIVU, DIVS
void emit_control_family(emitter& e);     // Bcc, BRA, BSR, DBcc, JMP, JSR, RTS, NOP
void emit_system_family(emitter& e);      // SR and CCR, MOVE USP, RTE, TRAP, CHK, illegal opcodes

// True when the instruction can continue with the next one.
bool falls_through(const instruction& in);

// ---- Operand helpers shared by the family emitters -----------------------------

std::string hex32(uint32_t value);               // "0x0000ABCDu"
std::string size_mask(unsigned size);            // "0xFFu", "0xFFFFu", "0xFFFFFFFFu"
unsigned step_of(const operand& o, unsigned size);  // (An)+ / -(An) step
bool is_memory(const operand& o);
// Emits the address computation of a memory operand, with the register change
// of (An)+ and -(An), into a local called `name`; returns that name.
std::string operand_address(emitter& e, const operand& o, unsigned size, const std::string& name);
// Emits the read of an operand (register, immediate or memory at `address`,
// or at a fresh address when `address` is empty) into a local `name`,
// masked to the size.
std::string read_operand(emitter& e, const operand& o, unsigned size, const std::string& name,
                         const std::string& address = "");
// Stores `value` (low `size` bytes) into a register or at `address`.
void write_operand(emitter& e, const operand& o, unsigned size, const std::string& value, const std::string& address);
std::string read_expr(unsigned size, const std::string& address);
std::string write_stmt(unsigned size, const std::string& address, const std::string& value);
// N and Z from the low `size` bytes of `value`; V and C cleared when `clear_vc`.
void set_nz(emitter& e, const std::string& value, unsigned size, bool clear_vc);
std::string msb(const std::string& value, unsigned size);  // "((v >> 15) & 1u)"
// The condition test of Bcc/DBcc/Scc code `cond`, as a C++ boolean expression.
std::string condition(unsigned cond);
std::string sign_extend16(const std::string& value);
