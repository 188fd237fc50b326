// What the single-instruction vectors cannot show: reset values, interrupt
// acceptance (NMI, modes 0-2, the EI delay, HALT), what a port callback
// sees of the CPU while it runs, and instructions at edges that the random
// vectors seldom or never reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "z80/z80core.h"

namespace {

struct port_access {
    uint8_t port;
    uint16_t address;
    uint16_t pc;
    uint8_t value;
};

struct machine {
    z80core_state cpu{};
    uint8_t mem[0x10000]{};
    std::vector<port_access> ins, outs;
    uint8_t in_value = 0;

    machine() {
        z80core_init(&cpu);
        cpu.mem_read_cb = [](void* c, uint16_t a) { return static_cast<machine*>(c)->mem[a]; };
        cpu.mem_write_cb = [](void* c, uint16_t a, uint8_t v) { static_cast<machine*>(c)->mem[a] = v; };
        cpu.port_in_cb = [](z80core_state* s, uint8_t port) {
            auto* m = static_cast<machine*>(s->cb_context);
            m->ins.push_back({port, s->port_address, s->z80_pc, m->in_value});
            return m->in_value;
        };
        cpu.port_out_cb = [](z80core_state* s, uint8_t port, uint8_t v) {
            auto* m = static_cast<machine*>(s->cb_context);
            m->outs.push_back({port, s->port_address, s->z80_pc, v});
        };
        cpu.cb_context = this;
    }

    void load(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) mem[at++] = b;
    }
    // Steps once and returns the T-states the step took.
    uint64_t step() {
        const uint64_t before = cpu.t_states;
        z80core_step(&cpu);
        return cpu.t_states - before;
    }
    uint16_t stacked() const { return uint16_t(mem[cpu.z80_sp] | mem[uint16_t(cpu.z80_sp + 1)] << 8); }
};

uint16_t pair_of(uint8_t high, uint8_t low) { return uint16_t(high << 8 | low); }

constexpr uint8_t NOP = 0x00, EI = 0xFB, HALT = 0x76;
constexpr uint8_t IM1[] = {0xED, 0x56};

TEST(Z80Core, InitSetsTheResetState) {
    z80core_state s;
    std::memset(&s, 0xA5, sizeof s);
    z80core_init(&s);
    EXPECT_EQ(s.mem_read_cb, nullptr);
    EXPECT_EQ(s.mem_write_cb, nullptr);
    EXPECT_EQ(s.port_in_cb, nullptr);
    EXPECT_EQ(s.port_out_cb, nullptr);
    EXPECT_EQ(s.cb_context, nullptr);
    ASSERT_NE(s.read_pages, nullptr);
    for (int page = 0; page < Z80CORE_READ_PAGES; page++) EXPECT_EQ(s.read_pages[page], nullptr);
    EXPECT_EQ(s.t_states, 0u);
    EXPECT_EQ(s.z80_pc, 0);
    EXPECT_EQ(s.z80_sp, 0xFFFF);
    EXPECT_EQ(s.z80_a, 0xFF);
    EXPECT_EQ(s.z80_f, 0xFF);
    EXPECT_EQ(s.z80_im, 0);
    EXPECT_EQ(s.z80_iff1, 0);
    EXPECT_EQ(s.z80_iff2, 0);
    EXPECT_EQ(s.halted, 0);
    EXPECT_EQ(s.int_request, 0);
    EXPECT_EQ(s.nmi_pending, 0);
    EXPECT_EQ(s.int_vector_byte, 0);
}

TEST(Z80Core, MappedPagesAreReadWithoutTheCallback) {
    machine m;
    // Page 0 holds the program; page 1 is left to the callback.
    static uint8_t page0[1u << Z80CORE_READ_PAGE_SHIFT];
    page0[0] = 0x3A;  // LD A,(0x0801)
    page0[1] = 0x01;
    page0[2] = 0x08;
    m.mem[0] = NOP;   // what the callback would have shown instead
    m.mem[0x0801] = 0x5C;
    const uint8_t *pages[Z80CORE_READ_PAGES] = {page0};
    m.cpu.read_pages = pages;
    EXPECT_EQ(m.step(), 13u);
    EXPECT_EQ(m.cpu.z80_a, 0x5C);
    EXPECT_EQ(m.cpu.z80_pc, 3);
}

TEST(Z80Core, StepWithoutCallbacksDoesNothing) {
    z80core_state s;
    z80core_init(&s);
    z80core_step(&s);
    EXPECT_EQ(s.t_states, 0u);
    EXPECT_EQ(s.z80_pc, 0);
}

TEST(Z80Core, NmiIsTakenAfterTheNextInstruction) {
    machine m;
    m.load(0, {0x3E, 0x05});  // LD A,5
    m.cpu.z80_iff1 = m.cpu.z80_iff2 = 1;
    z80core_raise_nmi(&m.cpu);
    EXPECT_EQ(m.step(), 7u + 11u);
    EXPECT_EQ(m.cpu.z80_a, 5);
    EXPECT_EQ(m.cpu.z80_pc, 0x0066);
    EXPECT_EQ(m.stacked(), 0x0002);
    EXPECT_EQ(m.cpu.z80_sp, 0xFFFD);
    EXPECT_EQ(m.cpu.z80_iff1, 0);
    EXPECT_EQ(m.cpu.z80_iff2, 1);  // kept, so RETN can restore IFF1
    EXPECT_EQ(m.cpu.nmi_pending, 0);

    // RETN at 0x66 brings the interrupt enable back.
    m.load(0x66, {0xED, 0x45});
    EXPECT_EQ(m.step(), 14u);
    EXPECT_EQ(m.cpu.z80_pc, 0x0002);
    EXPECT_EQ(m.cpu.z80_iff1, 1);
}

TEST(Z80Core, NmiIsTakenEvenWithInterruptsDisabled) {
    machine m;
    z80core_raise_nmi(&m.cpu);
    EXPECT_EQ(m.step(), 4u + 11u);
    EXPECT_EQ(m.cpu.z80_pc, 0x0066);
}

TEST(Z80Core, Mode1InterruptCallsAddress38) {
    machine m;
    m.load(0, {IM1[0], IM1[1], EI, NOP, NOP});
    m.cpu.int_request = 1;
    EXPECT_EQ(m.step(), 8u);   // IM 1
    EXPECT_EQ(m.step(), 4u);   // EI: no acceptance yet
    EXPECT_EQ(m.cpu.z80_pc, 3);
    EXPECT_EQ(m.step(), 4u + 13u);  // NOP, then the interrupt
    EXPECT_EQ(m.cpu.z80_pc, 0x0038);
    EXPECT_EQ(m.stacked(), 0x0004);
    EXPECT_EQ(m.cpu.z80_iff1, 0);
    EXPECT_EQ(m.cpu.z80_iff2, 0);
}

TEST(Z80Core, Mode2InterruptReadsItsVectorFromI) {
    machine m;
    // LD A,0x12; LD I,A; IM 2; EI; NOP
    m.load(0, {0x3E, 0x12, 0xED, 0x47, 0xED, 0x5E, EI, NOP});
    m.load(0x1200, {0x34, 0x56});
    for (int i = 0; i < 4; ++i) m.step();
    m.cpu.int_request = 1;
    ASSERT_EQ(m.cpu.int_vector_byte, 0);
    EXPECT_EQ(m.step(), 4u + 19u);
    EXPECT_EQ(m.cpu.z80_pc, 0x5634);
    EXPECT_EQ(m.stacked(), 0x0008);
}

TEST(Z80Core, Mode0ExecutesTheDataByte) {
    struct {
        uint8_t vector_byte;
        uint16_t pc_after;
        uint64_t t_states;  // NOP before acceptance + the acknowledged instruction
    } cases[] = {
        {0x00, 0x0002, 4 + 6},   // NOP with the acknowledge's two wait states
        {0xFF, 0x0038, 4 + 13},  // RST 38h
        {0xD7, 0x0010, 4 + 13},  // RST 10h
    };
    for (const auto& c : cases) {
        machine m;
        m.load(0, {EI, NOP});
        m.cpu.int_vector_byte = c.vector_byte;
        m.step();
        m.cpu.int_request = 1;
        EXPECT_EQ(m.step(), c.t_states) << int(c.vector_byte);
        EXPECT_EQ(m.cpu.z80_pc, c.pc_after) << int(c.vector_byte);
        EXPECT_EQ(m.cpu.z80_iff1, 0);
    }
}

// An acceptance is a refresh cycle of its own: R advances once more, in its
// low seven bits only (0xFE: the NOP makes it 0xFF, the acceptance 0x80).
// Mode 2 forms its table address from I and the whole byte on the data bus,
// odd or even.
TEST(Z80Core, AcceptanceAdvancesRAndGoesToItsHandler) {
    struct {
        const char* what;
        bool nmi;
        uint8_t mode;
        uint8_t vector_byte;
        uint16_t handler;
    } cases[] = {
        {"NMI", true, 1, 0x00, 0x0066},
        {"mode 0, RST 38h on the bus", false, 0, 0xFF, 0x0038},
        {"mode 1", false, 1, 0x00, 0x0038},
        {"mode 2, vector byte 0x40", false, 2, 0x40, 0x5634},
        {"mode 2, vector byte 0x41", false, 2, 0x41, 0x7856},
    };
    for (const auto& c : cases) {
        machine m;
        m.load(0, {NOP});
        m.load(0x1240, {0x34, 0x56, 0x78});
        m.cpu.z80_i = 0x12;
        m.cpu.z80_r = 0xFE;
        m.cpu.z80_im = c.mode;
        m.cpu.int_vector_byte = c.vector_byte;
        m.cpu.z80_iff1 = m.cpu.z80_iff2 = 1;
        if (c.nmi) z80core_raise_nmi(&m.cpu);
        else m.cpu.int_request = 1;
        m.step();
        EXPECT_EQ(m.cpu.z80_pc, c.handler) << c.what;
        EXPECT_EQ(m.stacked(), 0x0001) << c.what;
        EXPECT_EQ(m.cpu.z80_r, 0x80) << c.what;
    }
}

// LD A,I and LD A,R copy IFF2 into P/V, but a maskable interrupt accepted
// straight after them clears IFF2 before the copy lands: P/V reads 0. One
// instruction later the window has passed.
TEST(Z80Core, InterruptStraightAfterLdAIOrLdARLeavesPVClear) {
    constexpr uint8_t PV = 0x04;
    struct {
        const char* what;
        uint8_t op;
        bool nop_first;  // the interrupt is accepted after a NOP that follows
        uint8_t pv;
    } cases[] = {
        {"LD A,I", 0x57, false, 0},
        {"LD A,R", 0x5F, false, 0},
        {"LD A,I; NOP", 0x57, true, PV},
        {"LD A,R; NOP", 0x5F, true, PV},
    };
    for (const auto& c : cases) {
        machine m, alone;  // alone: the same instruction with no interrupt
        for (machine* x : {&m, &alone}) {
            x->load(0, {0xED, c.op, NOP});
            x->cpu.z80_im = 1;
            x->cpu.z80_iff1 = x->cpu.z80_iff2 = 1;
            x->cpu.z80_i = 0x80;
        }
        alone.step();
        ASSERT_TRUE(alone.cpu.z80_f & PV) << c.what << ": IFF2 is copied when no interrupt follows";
        if (c.nop_first) m.step();
        m.cpu.int_request = 1;
        m.step();
        ASSERT_EQ(m.cpu.z80_pc, 0x0038) << c.what;
        EXPECT_EQ(m.cpu.z80_f, (alone.cpu.z80_f & ~PV) | c.pv) << c.what;
    }
}

TEST(Z80Core, EiDelaysAcceptanceByOneInstruction) {
    for (bool nmi : {false, true}) {
        machine m;
        m.load(0, {IM1[0], IM1[1], EI, NOP});
        m.step();
        m.cpu.int_request = 1;
        if (nmi) z80core_raise_nmi(&m.cpu);
        EXPECT_EQ(m.step(), 4u) << nmi;
        EXPECT_EQ(m.cpu.z80_pc, 3) << nmi;
        EXPECT_EQ(m.cpu.ei_delay, 1);
        EXPECT_EQ(m.step(), nmi ? 4u + 11u : 4u + 13u) << nmi;
        EXPECT_EQ(m.cpu.z80_pc, nmi ? 0x0066 : 0x0038) << nmi;
        EXPECT_EQ(m.stacked(), 0x0004) << nmi;
    }
}

TEST(Z80Core, HaltSpendsFourTStatesPerStepUntilAnInterrupt) {
    for (bool nmi : {false, true}) {
        machine m;
        m.load(0, {IM1[0], IM1[1], EI, HALT});
        m.step();
        m.step();
        EXPECT_EQ(m.step(), 4u);
        EXPECT_EQ(m.cpu.halted, 1);
        EXPECT_EQ(m.cpu.z80_pc, 4);
        for (int i = 0; i < 3; ++i) {
            const uint8_t r = m.cpu.z80_r;
            EXPECT_EQ(m.step(), 4u);
            EXPECT_EQ(m.cpu.z80_pc, 4);
            EXPECT_EQ(m.cpu.z80_r, uint8_t(r + 1));  // still refreshing
        }
        if (nmi) z80core_raise_nmi(&m.cpu);
        else m.cpu.int_request = 1;
        EXPECT_EQ(m.step(), nmi ? 4u + 11u : 4u + 13u) << nmi;
        EXPECT_EQ(m.cpu.halted, 0) << nmi;
        EXPECT_EQ(m.cpu.z80_pc, nmi ? 0x0066 : 0x0038) << nmi;
        EXPECT_EQ(m.stacked(), 0x0004) << nmi;  // the return goes past the HALT
    }
}

TEST(Z80Core, HeldInterruptLineReentersOnlyAfterEi) {
    machine m;
    m.load(0, {IM1[0], IM1[1], EI, NOP});
    m.load(0x38, {NOP, NOP, EI, NOP});
    m.cpu.int_request = 1;
    m.step();
    m.step();
    m.step();
    ASSERT_EQ(m.cpu.z80_pc, 0x0038);
    const uint16_t sp = m.cpu.z80_sp;
    for (uint16_t pc : {0x39, 0x3A, 0x3B}) {  // NOP, NOP, EI: the line is ignored
        m.step();
        EXPECT_EQ(m.cpu.z80_pc, pc);
    }
    m.step();  // NOP after the EI, then the interrupt again
    EXPECT_EQ(m.cpu.z80_pc, 0x0038);
    EXPECT_EQ(m.cpu.z80_sp, uint16_t(sp - 2));
    EXPECT_EQ(m.stacked(), 0x003C);
}

TEST(Z80Core, NoInterruptBetweenRepeatedIndexPrefixes) {
    machine m;
    m.load(0, {IM1[0], IM1[1], EI, NOP, 0xDD, 0xFD, 0x21, 0x34, 0x12});  // ... DD; LD IY,0x1234
    for (int i = 0; i < 3; ++i) m.step();
    ASSERT_EQ(m.cpu.z80_pc, 4);
    m.cpu.int_request = 1;
    EXPECT_EQ(m.step(), 4u);  // the lone DD
    EXPECT_EQ(m.cpu.z80_pc, 5);
    EXPECT_EQ(m.step(), 14u + 13u);  // LD IY,nn, then the interrupt
    EXPECT_EQ(m.cpu.z80_iyh, 0x12);
    EXPECT_EQ(m.cpu.z80_iyl, 0x34);
    EXPECT_EQ(m.stacked(), 0x0009);
}

// The sound board's bank switch reads the opcode at PC - 2 and A or B while
// its port callback runs: PC must already be past the whole instruction.
TEST(Z80Core, PortCallbacksSeeTheWholeInstructionFetched) {
    struct {
        const char* what;
        std::vector<uint8_t> code;
        bool input;
        uint8_t port;
        uint16_t address;
        uint16_t pc;
        uint8_t value;
    } cases[] = {
        {"IN A,(0Bh)", {0xDB, 0x0B}, true, 0x0B, 0x030B, 0x1002, 0},
        {"IN E,(C)", {0xED, 0x58}, true, 0x08, 0x0508, 0x1002, 0},
        {"IN (C)", {0xED, 0x70}, true, 0x08, 0x0508, 0x1002, 0},
        {"INI", {0xED, 0xA2}, true, 0x08, 0x0508, 0x1002, 0},
        {"OUT (0Ch),A", {0xD3, 0x0C}, false, 0x0C, 0x030C, 0x1002, 0x03},
        {"OUT (C),0", {0xED, 0x71}, false, 0x08, 0x0508, 0x1002, 0x00},
        {"OUTI", {0xED, 0xA3}, false, 0x08, 0x0408, 0x1002, 0x77},  // B counts down first
        {"OTIR", {0xED, 0xB3}, false, 0x08, 0x0408, 0x1002, 0x77},
    };
    for (const auto& c : cases) {
        machine m;
        for (std::size_t i = 0; i < c.code.size(); ++i) m.mem[0x1000 + i] = c.code[i];
        m.mem[0x2000] = 0x77;
        m.cpu.z80_pc = 0x1000;
        m.cpu.z80_a = 3;
        m.cpu.z80_b = 5;
        m.cpu.z80_c = 0x08;
        m.cpu.z80_h = 0x20;
        m.cpu.z80_l = 0x00;
        m.step();
        const auto& log = c.input ? m.ins : m.outs;
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].port, c.port) << c.what;
        EXPECT_EQ(log[0].address, c.address) << c.what;
        EXPECT_EQ(log[0].pc, c.pc) << c.what;
        EXPECT_EQ(log[0].value, c.value) << c.what;
        EXPECT_EQ(c.input ? m.outs.size() : m.ins.size(), 0u) << c.what;
    }
}

// Instructions at their edges, worked out by hand from the Z80's rules: DAA
// around A = 0x99 (a low nibble above 9 or H set adds 6, A above 0x99 or C
// set adds 0x60 and sets C; after a subtraction they are taken away and H is
// set only when H was and the low nibble is below 6); ADC and SBC HL,rr,
// whose Z looks at all 16 bits of the result; CPIR and CPDR, which repeat
// (21 T-states, PC back on the instruction) until A is found or BC runs
// out, then take 16; and the ED opcodes that hold no instruction, 8 T-state
// no-ops. Memory at 0x2000 holds 11 22 33 44 55; nothing writes memory or a
// port.
TEST(Z80Core, InstructionEdges) {
    constexpr uint8_t S = 0x80, Z = 0x40, Y = 0x20, H = 0x10, X = 0x08, PV = 0x04, N = 0x02, C = 0x01;
    constexpr uint8_t ED = 0xED;
    struct fixed_case {
        std::string what;
        std::vector<uint8_t> code;
        uint8_t a, f;
        uint16_t bc, de, hl;
        uint8_t a_after, f_after;
        uint16_t bc_after, de_after, hl_after, pc_after;
        uint64_t t_states;
    };
    // The ED holes start from and keep the same registers.
    constexpr uint8_t A0 = 0x3C, F0 = S | Y | H | PV | C;
    constexpr uint16_t BC0 = 0x0102, DE0 = 0x2003, HL0 = 0x2001;
    auto hole = [](uint8_t op) {
        char what[8];
        std::snprintf(what, sizeof what, "ED %02X", op);
        return fixed_case{what, {ED, op}, A0, F0, BC0, DE0, HL0, A0, F0, BC0, DE0, HL0, 0x1002, 8};
    };
    std::vector<fixed_case> cases = {
        {"DAA 99", {0x27}, 0x99, 0, 0, 0, 0, 0x99, S | X | PV, 0, 0, 0, 0x1001, 4},
        {"DAA 9A", {0x27}, 0x9A, 0, 0, 0, 0, 0x00, Z | H | PV | C, 0, 0, 0, 0x1001, 4},
        {"DAA 99, H", {0x27}, 0x99, H, 0, 0, 0, 0x9F, S | X | PV, 0, 0, 0, 0x1001, 4},
        {"DAA 99, C", {0x27}, 0x99, C, 0, 0, 0, 0xF9, S | Y | X | PV | C, 0, 0, 0, 0x1001, 4},
        {"DAA 99, N", {0x27}, 0x99, N, 0, 0, 0, 0x99, S | X | PV | N, 0, 0, 0, 0x1001, 4},
        {"DAA 9A, N", {0x27}, 0x9A, N, 0, 0, 0, 0x34, Y | N | C, 0, 0, 0, 0x1001, 4},
        {"DAA 99, N H", {0x27}, 0x99, N | H, 0, 0, 0, 0x93, S | PV | N, 0, 0, 0, 0x1001, 4},
        {"DAA 99, N C", {0x27}, 0x99, N | C, 0, 0, 0, 0x39, Y | X | PV | N | C, 0, 0, 0, 0x1001, 4},
        {"DAA 06, N H", {0x27}, 0x06, N | H, 0, 0, 0, 0x00, Z | PV | N, 0, 0, 0, 0x1001, 4},
        {"DAA 05, N H", {0x27}, 0x05, N | H, 0, 0, 0, 0xFF, S | Y | H | X | PV | N, 0, 0, 0, 0x1001, 4},

        {"ADC HL,DE: 0001 + FFFF", {ED, 0x5A}, 0, 0, 0, 0xFFFF, 0x0001, 0, Z | H | C, 0, 0xFFFF, 0, 0x1002, 15},
        {"ADC HL,BC: FFFF + 0000 + C", {ED, 0x4A}, 0, C, 0, 0, 0xFFFF, 0, Z | H | C, 0, 0, 0, 0x1002, 15},
        {"ADC HL,DE: 0000 + 0001", {ED, 0x5A}, 0, 0, 0, 0x0001, 0x0000, 0, 0, 0, 0x0001, 0x0001, 0x1002, 15},
        {"ADC HL,DE: 00FF + 0001", {ED, 0x5A}, 0, 0, 0, 0x0001, 0x00FF, 0, 0, 0, 0x0001, 0x0100, 0x1002, 15},
        {"ADC HL,HL: 8000 + 8000", {ED, 0x6A}, 0, 0, 0, 0, 0x8000, 0, Z | PV | C, 0, 0, 0, 0x1002, 15},
        {"SBC HL,DE: 0001 - 0001", {ED, 0x52}, 0, 0, 0, 0x0001, 0x0001, 0, Z | N, 0, 0x0001, 0, 0x1002, 15},
        {"SBC HL,BC: 1000 - 0FFF - C", {ED, 0x42}, 0, C, 0x0FFF, 0, 0x1000, 0, Z | H | N, 0x0FFF, 0, 0, 0x1002, 15},
        {"SBC HL,DE: 0101 - 0001 - C", {ED, 0x52}, 0, C, 0, 0x0001, 0x0101, 0, N, 0, 0x0001, 0x00FF, 0x1002, 15},
        {"SBC HL,BC: 0200 - 0100", {ED, 0x42}, 0, 0, 0x0100, 0, 0x0200, 0, N, 0x0100, 0, 0x0100, 0x1002, 15},
        {"SBC HL,DE: 0000 - 0001", {ED, 0x52}, 0, 0, 0, 0x0001, 0x0000, 0, S | Y | H | X | N | C, 0, 0x0001, 0xFFFF,
         0x1002, 15},

        // A found: HL past it, BC counted down, Z and (BC not 0) P/V set.
        {"CPIR finds 33", {ED, 0xB1}, 0x33, 0, 5, 0, 0x2000, 0x33, Z | PV | N, 2, 0, 0x2003, 0x1002, 2 * 21 + 16},
        {"CPIR finds 55 as BC runs out", {ED, 0xB1}, 0x55, 0, 5, 0, 0x2000, 0x55, Z | N, 0, 0, 0x2005, 0x1002,
         4 * 21 + 16},
        // Not found: BC runs out; the last compare (66 - 55) sets the flags, C is kept.
        {"CPIR misses 66", {ED, 0xB1}, 0x66, C, 5, 0, 0x2000, 0x66, N | C, 0, 0, 0x2005, 0x1002, 4 * 21 + 16},
        {"CPDR finds 22", {ED, 0xB9}, 0x22, 0, 5, 0, 0x2004, 0x22, Z | PV | N, 1, 0, 0x2000, 0x1002, 3 * 21 + 16},
        // 10 - 33 = DD with a half borrow; bits 5 and 3 come from DD - 1.
        {"CPDR misses 10", {ED, 0xB9}, 0x10, 0, 3, 0, 0x2004, 0x10, S | H | X | N, 0, 0, 0x2001, 0x1002, 2 * 21 + 16},
    };
    for (uint8_t op : {0x00, 0x01, 0x3F, 0x77, 0x7F, 0x80, 0x98, 0xA4, 0xA7, 0xBC, 0xBF, 0xC0, 0xC7, 0xCB, 0xDD,
                       0xED, 0xFF})
        cases.push_back(hole(op));

    for (const fixed_case& c : cases) {
        machine m;
        for (std::size_t i = 0; i < c.code.size(); ++i) m.mem[0x1000 + i] = c.code[i];
        m.load(0x2000, {0x11, 0x22, 0x33, 0x44, 0x55});
        const std::vector<uint8_t> memory_before(m.mem, m.mem + sizeof m.mem);
        m.cpu.z80_pc = 0x1000;
        m.cpu.z80_a = c.a;
        m.cpu.z80_f = c.f;
        m.cpu.z80_b = uint8_t(c.bc >> 8);
        m.cpu.z80_c = uint8_t(c.bc);
        m.cpu.z80_d = uint8_t(c.de >> 8);
        m.cpu.z80_e = uint8_t(c.de);
        m.cpu.z80_h = uint8_t(c.hl >> 8);
        m.cpu.z80_l = uint8_t(c.hl);
        for (int steps = 0; steps < 100 && m.cpu.z80_pc == 0x1000; ++steps) m.step();
        EXPECT_EQ(m.cpu.z80_pc, c.pc_after) << c.what;
        EXPECT_EQ(m.cpu.t_states, c.t_states) << c.what;
        EXPECT_EQ(int(m.cpu.z80_a), int(c.a_after)) << c.what;
        EXPECT_EQ(int(m.cpu.z80_f), int(c.f_after)) << c.what;
        EXPECT_EQ(pair_of(m.cpu.z80_b, m.cpu.z80_c), c.bc_after) << c.what;
        EXPECT_EQ(pair_of(m.cpu.z80_d, m.cpu.z80_e), c.de_after) << c.what;
        EXPECT_EQ(pair_of(m.cpu.z80_h, m.cpu.z80_l), c.hl_after) << c.what;
        EXPECT_EQ(m.cpu.z80_sp, 0xFFFF) << c.what;
        EXPECT_TRUE(std::equal(memory_before.begin(), memory_before.end(), m.mem)) << c.what;
        EXPECT_TRUE(m.ins.empty() && m.outs.empty()) << c.what;
    }
}

}  // namespace
