// The demo ROM set, recompiled at build time, booted from the system ROM on
// the CPU tests' machine (devices that answer 0) with every native block
// verified against the interpreter kit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bus/bus.h"
#include "code_image.h"
#include "common/cpu_state.h"
#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "cpu/verify.h"
#include "test_machine.h"

extern const entry_record* const demo_entry_table;
extern const uint64_t demo_entry_count;

namespace {

// Past the system ROM's sound timeout and boot screen, into the game.
constexpr int FRAMES = 200;

TEST(recompiler_demo_rom, frames_of_the_demo_set_verify_without_mismatch) {
    code_image image;
    std::string error;
    const std::string dir = std::string(KV_BINARY_DIR) + "/demo-roms";
    ASSERT_TRUE(load_rom_set(image, dir, dir, "tq-v5.tq1", error)) << error;
    test_machine_reset(image.program.size());
    program_rom = image.program;
    system_rom = image.system;
    test_machine_start();
    bus_select_vector_page(1);  // boot through the system ROM's vectors
    // The board's acknowledge bits: 4 the vertical blank (level 1), 2 the
    // raster timer (level 2), 1 level 3.
    on_video_write = [](uint32_t address, uint16_t value) {
        if (address != TEST_ACK_REGISTER) return;
        if (value & 4) pending_irqs &= static_cast<uint8_t>(~1);
        if (value & 2) pending_irqs &= static_cast<uint8_t>(~2);
        if (value & 1) pending_irqs &= static_cast<uint8_t>(~4);
    };
    exec_init(demo_entry_table, demo_entry_count, 0);
    verify_set_enabled(1);
    verified_block_count = mismatch_count = 0;
    cpu_reset();
    int64_t target = 0;
    for (int frame = 0; frame < FRAMES; ++frame) {
        for (int64_t line = 0; line < LINES_PER_FRAME; ++line) {
            target += CYCLES_PER_LINE;
            exec_run_until(target);
        }
        pending_irqs |= 1;  // the vertical blank
    }
    verify_set_enabled(0);
    printf("[demo rom] %llu blocks verified, %llu mismatches, %llu native and %llu interpreted instructions\n",
           static_cast<unsigned long long>(verified_block_count), static_cast<unsigned long long>(mismatch_count),
           static_cast<unsigned long long>(native_instruction_count),
           static_cast<unsigned long long>(interpreted_instruction_count));
    printf("[demo rom] at $%06X after %d frames\n", cpu_pc, FRAMES);
    EXPECT_EQ(mismatch_count, 0u);
    EXPECT_GT(verified_block_count, 1000u);
    EXPECT_GT(native_instruction_count, 10000u);
}

}  // namespace
