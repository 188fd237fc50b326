// Emulated speed of the executor running a 68000 loop from work RAM, in
// interpreter-only mode (kit slices of up to 100,000 cycles) and in step
// mode (one kit call per instruction, every PC looked up for a routine);
// and the cost of one native dispatch.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/cpu_state.h"
#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "tests/test_machine.h"

namespace {

void run_work_ram_loop(benchmark::State& state, int interpreter_only) {
    test_machine_reset();
    test_machine_start();
    const std::vector<uint8_t> program = read_program("work_ram_loop");
    for (size_t i = 0; i < program.size(); i += 2)
        poke16(0x100000 + static_cast<uint32_t>(i),
               static_cast<uint16_t>(program[i] << 8 | (i + 1 < program.size() ? program[i + 1] : 0)));
    exec_init(nullptr, 0, interpreter_only);
    flag_s = 1;
    irq_mask = 7;
    cpu_a[7] = TEST_STACK;
    cpu_pc = 0x100000;
    constexpr int64_t LINE = 768;  // the frame loop's slice
    const int64_t start = cycle_count;
    for (auto _ : state) {
        for (int line = 0; line < 264; line++) exec_run_until(cycle_count + LINE);
    }
    // Emulated 68000 cycles per host second: "M/s" reads as emulated MHz.
    state.counters["cycles"] = benchmark::Counter(static_cast<double>(cycle_count - start),
                                                  benchmark::Counter::kIsRate);
}

void BM_InterpreterOnly(benchmark::State& state) { run_work_ram_loop(state, 1); }
void BM_StepMode(benchmark::State& state) { run_work_ram_loop(state, 0); }

// JMP to its own entry: one counted instruction per call, so every executor
// pass is a dispatch.
void jump_to_self() {
    if (cpu_pc != 0x000400) exec_report_bad_entry(cpu_pc);
    cycle_count += 12;
    native_instruction_count++;
}

void BM_NativeDispatch(benchmark::State& state) {
    test_machine_reset();
    test_machine_start();
    const entry_record table[] = {{0x000400, jump_to_self}};
    exec_init(table, 1, 0);
    cpu_pc = 0x000400;
    irq_mask = 7;
    const uint64_t start = native_block_count;
    for (auto _ : state) exec_run_until(cycle_count + 12 * 10000);
    state.counters["blocks"] =
        benchmark::Counter(static_cast<double>(native_block_count - start), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_InterpreterOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeDispatch)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
