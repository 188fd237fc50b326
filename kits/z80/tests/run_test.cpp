// z80core_run: where a run ends, how a callback ends it early, and that a run
// leaves exactly the state that stepping the same instructions leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "z80/z80core.h"

namespace {

// Flat RAM; the ports do what a sound board's might: port 1 raises the
// interrupt line, port 2 an NMI, a read of port 3 lowers the line, and
// port 4 ends the run. Every access is logged with the time of its
// instruction.
struct port_access {
    uint8_t port;
    uint64_t step_start;
    uint64_t t_states;
};

struct machine {
    z80core_state cpu;
    uint8_t mem[0x10000]{};
    std::vector<port_access> log;

    explicit machine(const std::vector<uint8_t>& code) {
        z80core_init(&cpu);
        std::memcpy(mem, code.data(), code.size());
        cpu.cb_context = this;
        cpu.mem_read_cb = [](void* c, uint16_t a) { return static_cast<machine*>(c)->mem[a]; };
        cpu.mem_write_cb = [](void* c, uint16_t a, uint8_t v) { static_cast<machine*>(c)->mem[a] = v; };
        cpu.port_in_cb = [](z80core_state* s, uint8_t port) -> uint8_t {
            static_cast<machine*>(s->cb_context)->note(port);
            if (port == 3) s->int_request = 0;
            return uint8_t(0x40 | port);
        };
        cpu.port_out_cb = [](z80core_state* s, uint8_t port, uint8_t) {
            static_cast<machine*>(s->cb_context)->note(port);
            if (port == 1) s->int_request = 1;
            if (port == 2) z80core_raise_nmi(s);
            if (port == 4) s->run_until = 0;
        };
    }
    void note(uint8_t port) { log.push_back({port, cpu.step_start, cpu.t_states}); }

    void run(uint64_t until) {
        cpu.run_until = until;
        z80core_run(&cpu);
    }
    // What a run must amount to: single steps while t_states < run_until,
    // which a callback may lower as well.
    void step(uint64_t until) {
        cpu.run_until = until;
        while (cpu.t_states < cpu.run_until) z80core_step(&cpu);
    }
};

constexpr uint8_t NOP = 0x00;

TEST(Z80Run, EndsAtTheFirstInstructionBoundaryAtOrPastRunUntil) {
    // LD A,1 (7), NOP (4), LD B,2 (7), NOP: boundaries at 0, 7, 11, 18, 22.
    const std::vector<uint8_t> code = {0x3E, 0x01, NOP, 0x06, 0x02, NOP};
    const struct {
        uint64_t until, t_states, step_start;
        uint16_t pc;
    } cases[] = {
        {0, 0, 0, 0},  {1, 7, 0, 2},   {7, 7, 0, 2},   {8, 11, 7, 3},
        {11, 11, 7, 3}, {12, 18, 11, 5}, {18, 18, 11, 5}, {19, 22, 18, 6},
    };
    for (const auto& c : cases) {
        machine m(code);
        m.run(c.until);
        EXPECT_EQ(m.cpu.t_states, c.t_states) << c.until;
        EXPECT_EQ(m.cpu.step_start, c.step_start) << c.until;
        EXPECT_EQ(m.cpu.z80_pc, c.pc) << c.until;
    }

    // Already there: nothing runs.
    machine m(code);
    m.cpu.t_states = 100;
    m.run(100);
    EXPECT_EQ(m.cpu.t_states, 100u);
    EXPECT_EQ(m.cpu.z80_pc, 0);
}

TEST(Z80Run, ACallbackLoweringRunUntilEndsTheRunAfterItsInstruction) {
    for (bool nmi : {false, true}) {
        // [NOP;] OUT (4),A; NOP: the run ends after the OUT, and after the
        // NMI that was pending before it when there is one.
        std::vector<uint8_t> code = {0xD3, 0x04, NOP, NOP};
        if (!nmi) code.insert(code.begin(), NOP);
        machine m(code);
        if (nmi) z80core_raise_nmi(&m.cpu);
        m.run(1000);
        const uint64_t out_start = nmi ? 0 : 4;
        ASSERT_EQ(m.log.size(), 1u) << nmi;
        EXPECT_EQ(m.log[0].port, 4) << nmi;
        EXPECT_EQ(m.log[0].step_start, out_start) << nmi;
        EXPECT_EQ(m.cpu.step_start, out_start) << nmi;
        EXPECT_EQ(m.cpu.t_states, out_start + 11 + (nmi ? 11 : 0)) << nmi;
        EXPECT_EQ(m.cpu.z80_pc, nmi ? 0x0066 : 3) << nmi;
        EXPECT_EQ(m.cpu.run_until, 0u) << nmi;
    }

    // Without a callback asking, the run goes on to run_until.
    machine m({NOP, 0xD3, 0x01, NOP, NOP});
    m.run(17);
    EXPECT_EQ(m.cpu.t_states, 19u);
    EXPECT_EQ(m.log.size(), 1u);
}

TEST(Z80Run, RunsNothingWithoutItsCallbacks) {
    z80core_state s;
    z80core_init(&s);
    s.run_until = 1000;
    z80core_run(&s);
    EXPECT_EQ(s.t_states, 0u);
    EXPECT_EQ(s.z80_pc, 0);
}

// ---- Runs against steps --------------------------------------------------------

// Between two runs the owner may change the lines, as the sound board does
// with its timer flags.
enum class line_change { none, irq_on, irq_off, nmi };

struct chunk {
    uint64_t until;
    line_change before;
};

struct program_case {
    const char* what;
    std::vector<uint8_t> code;
    std::vector<chunk> chunks;
};

// Interrupt handlers shared by the programs: the one at 0x38 (mode 1, and
// mode 2 through the vector at 0x0100) lowers the line through port 3 and
// returns with EI; RETI; the NMI at 0x66 counts in C.
std::vector<uint8_t> with_handlers(std::vector<uint8_t> main) {
    main.resize(0x102, NOP);
    main[0x100] = 0x38;  // the mode 2 vector at I = 1 leads to the same handler
    const uint8_t irq[] = {0xF5, 0xDB, 0x03, 0xF1, 0xFB, 0xED, 0x4D};  // PUSH AF; IN A,(3); POP AF; EI; RETI
    const uint8_t nmi[] = {0x0C, 0xED, 0x45};                           // INC C; RETN
    std::memcpy(&main[0x38], irq, sizeof irq);
    std::memcpy(&main[0x66], nmi, sizeof nmi);
    return main;
}

const std::vector<program_case>& program_cases() {
    static const std::vector<program_case> cases = {
        {"a busy loop whose ports raise the line and an NMI",
         with_handlers({
             0x31, 0x00, 0x00,  // 00 LD SP,0
             0xED, 0x56,        // 03 IM 1
             0xFB,              // 05 EI
             0x06, 0x07,        // 06 loop: LD B,7
             0x10, 0xFE,        // 08 DJNZ $
             0xD3, 0x01,        // 0A OUT (1),A: the line goes up
             0x37,              // 0C SCF: Q from the instruction before
             0xDD, 0xFD, 0x23,  // 0D DD; INC IY: no interrupt between the prefixes
             0xD3, 0x02,        // 10 OUT (2),A: an NMI
             0x3C,              // 12 INC A
             0xD3, 0x04,        // 13 OUT (4),A: ends the run
             0x18, 0xEF,        // 15 JR loop
         }),
         {{1, line_change::none}, {50, line_change::none}, {123, line_change::none}, {400, line_change::none},
          {401, line_change::nmi}, {2000, line_change::none}, {5003, line_change::irq_on}, {9000, line_change::none}}},
        {"HALT with interrupts off until an NMI, then EI; HALT and the line",
         with_handlers({
             0x31, 0x00, 0x00,  // 00 LD SP,0
             0xED, 0x56,        // 03 IM 1
             0x3E, 0xFF,        // 05 LD A,FFh
             0xED, 0x4F,        // 07 LD R,A: bit 7 of R is kept through the refresh
             0x76,              // 09 HALT
             0x37,              // 0A SCF
             0xFB,              // 0B EI
             0x76,              // 0C HALT
             0x3C,              // 0D INC A
             0x76,              // 0E HALT, the line already up: taken at once
             0x18, 0xF0,        // 0F JR 01
         }),
         {{30, line_change::none}, {31, line_change::none}, {33, line_change::none}, {42, line_change::none},
          {47, line_change::none}, {1037, line_change::none},
          {1100, line_change::nmi}, {1500, line_change::none}, {1502, line_change::irq_on},
          {1600, line_change::irq_on}, {1800, line_change::none}, {2500, line_change::irq_off},
          {2900, line_change::irq_on}}},
        {"EI before HALT with the line up, mode 2",
         with_handlers({
             0x31, 0x00, 0x00,  // 00 LD SP,0
             0x3E, 0x01,        // 03 LD A,1
             0xED, 0x47,        // 05 LD I,A: the vector at 0x0100
             0xED, 0x5E,        // 07 IM 2
             0xFB,              // 09 EI
             0x76,              // 0A HALT
             0x18, 0xFC,        // 0B JR 09
         }),
         {{4, line_change::irq_on}, {100, line_change::none}, {101, line_change::irq_off}, {700, line_change::none}}},
    };
    return cases;
}

// Everything of the two CPUs except the context pointer must be equal: the
// records come from z80core_init, which clears them whole.
void expect_same(const machine& stepped, const machine& ran, const char* what, size_t chunk_index) {
    z80core_state cpu = stepped.cpu;
    cpu.cb_context = ran.cpu.cb_context;
    EXPECT_EQ(std::memcmp(&cpu, &ran.cpu, sizeof cpu), 0) << what << ", chunk " << chunk_index;
    EXPECT_EQ(stepped.cpu.t_states, ran.cpu.t_states) << what << ", chunk " << chunk_index;
    EXPECT_EQ(stepped.cpu.z80_pc, ran.cpu.z80_pc) << what << ", chunk " << chunk_index;
    EXPECT_EQ(stepped.cpu.z80_r, ran.cpu.z80_r) << what << ", chunk " << chunk_index;
    EXPECT_EQ(std::memcmp(stepped.mem, ran.mem, sizeof stepped.mem), 0) << what << ", chunk " << chunk_index;
    ASSERT_EQ(stepped.log.size(), ran.log.size()) << what << ", chunk " << chunk_index;
    for (size_t i = 0; i < ran.log.size(); ++i) {
        EXPECT_EQ(stepped.log[i].port, ran.log[i].port) << what << ", access " << i;
        EXPECT_EQ(stepped.log[i].step_start, ran.log[i].step_start) << what << ", access " << i;
        EXPECT_EQ(stepped.log[i].t_states, ran.log[i].t_states) << what << ", access " << i;
    }
}

TEST(Z80Run, LeavesWhatSteppingLeaves) {
    for (const program_case& c : program_cases()) {
        machine stepped(c.code), ran(c.code);
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            for (machine* m : {&stepped, &ran}) {
                switch (c.chunks[i].before) {
                case line_change::none: break;
                case line_change::irq_on: m->cpu.int_request = 1; break;
                case line_change::irq_off: m->cpu.int_request = 0; break;
                case line_change::nmi: z80core_raise_nmi(&m->cpu); break;
                }
            }
            // Port 4 cuts runs short: both go on from where it stopped them.
            const uint64_t until = c.chunks[i].until;
            do stepped.step(until);
            while (stepped.cpu.t_states < until);
            do ran.run(until);
            while (ran.cpu.t_states < until);
            expect_same(stepped, ran, c.what, i);
        }
        EXPECT_GT(ran.cpu.t_states, c.chunks.back().until / 2) << c.what;
        EXPECT_FALSE(ran.log.empty()) << c.what;
    }
}

}  // namespace
