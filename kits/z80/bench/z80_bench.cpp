// Emulated Z80 speed on a sound-driver-like loop: index loads and stores,
// ALU work, a call with push/pop and a CB shift, DJNZ, a short LDIR and a
// port write. Z80_MHz is emulated T-states per second of wall time / 10^6;
// the board needs 4.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "bench_bus.h"

namespace {

constexpr uint8_t kProgram[] = {
    0x31, 0xF0, 0xFF,        // 0000 LD SP,FFF0h
    0xDD, 0x21, 0x00, 0x80,  // 0003 LD IX,8000h
    0x21, 0x00, 0x40,        // 0007 loop: LD HL,4000h
    0x06, 0x00,              // 000A LD B,0
    0xDD, 0x7E, 0x01,        // 000C inner: LD A,(IX+1)
    0x80,                    // 000F ADD A,B
    0xDD, 0x77, 0x02,        // 0010 LD (IX+2),A
    0x23,                    // 0013 INC HL
    0x7E,                    // 0014 LD A,(HL)
    0xE6, 0x0F,              // 0015 AND 0Fh
    0xCD, 0x30, 0x00,        // 0017 CALL sub
    0x10, 0xF0,              // 001A DJNZ inner
    0x21, 0x00, 0x40,        // 001C LD HL,4000h
    0x11, 0x00, 0x50,        // 001F LD DE,5000h
    0x01, 0x10, 0x00,        // 0022 LD BC,0010h
    0xED, 0xB0,              // 0025 LDIR
    0xD3, 0x04,              // 0027 OUT (04h),A
    0xC3, 0x07, 0x00,        // 0029 JP loop
    0x00, 0x00, 0x00, 0x00,  // 002C
    0xC5,                    // 0030 sub: PUSH BC
    0x4F,                    // 0031 LD C,A
    0xCB, 0x39,              // 0032 SRL C
    0x81,                    // 0034 ADD A,C
    0xC1,                    // 0035 POP BC
    0xC9,                    // 0036 RET
};

void start(z80core_state& cpu) {
    std::memset(bench_memory, 0, sizeof bench_memory);
    std::memcpy(bench_memory, kProgram, sizeof kProgram);
    z80core_init(&cpu);
    cpu.mem_read_cb = bench_read;
    cpu.mem_write_cb = bench_write;
    cpu.port_in_cb = bench_in;
    cpu.port_out_cb = bench_out;
}

// One z80core_step call per instruction.
void BM_Z80Loop(benchmark::State& state) {
    z80core_state cpu;
    start(cpu);
    constexpr int kStepsPerIteration = 1 << 20;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kStepsPerIteration; ++i) z80core_step(&cpu);
        benchmark::DoNotOptimize(cpu.t_states);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    state.counters["Z80_MHz"] = double(cpu.t_states) / elapsed.count() / 1e6;
    state.counters["T_per_instr"] = double(cpu.t_states) / (double(state.iterations()) * kStepsPerIteration);
}
BENCHMARK(BM_Z80Loop)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

// The same loop in runs of about as many instructions (T_per_instr of the
// loop above is close to 10), one z80core_run call each.
void BM_Z80LoopRun(benchmark::State& state) {
    z80core_state cpu;
    start(cpu);
    constexpr uint64_t kTStatesPerIteration = uint64_t(10) << 20;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cpu.run_until = cpu.t_states + kTStatesPerIteration;
        z80core_run(&cpu);
        benchmark::DoNotOptimize(cpu.t_states);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    state.counters["Z80_MHz"] = double(cpu.t_states) / elapsed.count() / 1e6;
}
BENCHMARK(BM_Z80LoopRun)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
