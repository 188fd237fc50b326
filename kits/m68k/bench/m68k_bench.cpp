// Interpreter speed on a long mixed instruction stream running from RAM:
// loops with arithmetic, memory moves, branches, a subroutine, MOVEM,
// shifts and multiplies. Reports millions of 68000 instructions per second
// and the emulated 68000 clock in MHz.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_memory.h"
#include "m68k.h"

namespace {

constexpr uint32_t CODE = 0x1000;
constexpr uint32_t DATA = 0x20000;
constexpr uint32_t STACK = 0x80000;

const uint16_t PROGRAM[] = {
    0x41F9, 0x0002, 0x0000,  // start: lea $20000,a0
    0x43F9, 0x0002, 0x4000,  //        lea $24000,a1
    0x3E3C, 0x00FF,          //        move.w #255,d7
    0x7A00,                  //        moveq #0,d5
    0x2018,                  // loop:  move.l (a0)+,d0
    0xD280,                  //        add.l d0,d1
    0x3401,                  //        move.w d1,d2
    0xE74A,                  //        lsl.w #3,d2
    0xB543,                  //        eor.w d2,d3
    0x22C1,                  //        move.l d1,(a1)+
    0x0C43, 0x0064,          //        cmpi.w #100,d3
    0x6502,                  //        bcs.s skip
    0x5245,                  //        addq.w #1,d5
    0x1368, 0x0003, 0xFFFF,  // skip:  move.b 3(a0),-1(a1)
    0x0242, 0x0F0F,          //        andi.w #$0F0F,d2
    0xC8C2,                  //        mulu.w d2,d4
    0x48E7, 0xF000,          //        movem.l d0-d3,-(sp)
    0x611E,                  //        bsr.s sub
    0x4CDF, 0x000F,          //        movem.l (sp)+,d0-d3
    0xE48C,                  //        lsr.l #2,d4
    0x9C84,                  //        sub.l d4,d6
    0xE246,                  //        asr.w #1,d6
    0x4A46,                  //        tst.w d6
    0x6A02,                  //        bpl.s pos
    0x4446,                  //        neg.w d6
    0x45E8, 0x0008,          // pos:   lea 8(a0),a2
    0xDC52,                  //        add.w (a2),d6
    0x51CF, 0xFFC2,          //        dbra d7,loop
    0x6000, 0xFFAC,          //        bra.w start
    0x4841,                  // sub:   swap d1
    0xE999,                  //        rol.l #4,d1
    0xCBC1,                  //        muls.w d1,d5
    0x48C5,                  //        ext.l d5
    0x8085,                  //        or.l d5,d0
    0x0800, 0x0003,          //        btst #3,d0
    0x6702,                  //        beq.s out
    0x4680,                  //        not.l d0
    0x4E75,                  // out:   rts
};

void load_program() {
    uint32_t at = CODE;
    for (uint16_t w : PROGRAM) {
        bench_ram[at] = static_cast<uint8_t>(w >> 8);
        bench_ram[at + 1] = static_cast<uint8_t>(w);
        at += 2;
    }
    uint32_t seed = 12345;
    for (uint32_t a = DATA; a < DATA + 0x2000; ++a) {
        seed = seed * 1103515245 + 12345;
        bench_ram[a] = static_cast<uint8_t>(seed >> 16);
    }
    interp_init();
    interp_set_cpu_model(1);
    interp_set_reg(INTERP_REG_SR, 0x2700);
    interp_set_reg(INTERP_REG_A0 + 7, STACK);
    interp_set_reg(INTERP_REG_PC, CODE);
}

// Cycles per instruction of the stream, measured one instruction at a time
// over whole passes of the outer loop.
double cycles_per_instruction() {
    load_program();
    const long steps = 2000000;
    long cycles = 0;
    for (long i = 0; i < steps; ++i) cycles += interp_execute(1);
    return static_cast<double>(cycles) / steps;
}

void mixed_stream(benchmark::State& state) {
    const double cpi = cycles_per_instruction();
    load_program();
    int64_t cycles = 0;
    for (auto _ : state) {
        cycles += interp_execute(100000);
    }
    state.counters["emulated_MHz"] =
        benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
    state.counters["MIPS"] =
        benchmark::Counter(static_cast<double>(cycles) / cpi / 1e6, benchmark::Counter::kIsRate);
    state.counters["cycles_per_instruction"] = cpi;
}
BENCHMARK(mixed_stream)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
