// cpu_reset, cpu_set_sr and cpu_take_exception over the real memory map;
// the bus-access log shows their accesses in the order they are made.
#include <gtest/gtest.h>

#include <vector>

#include "bus/bus.h"
#include "cpu/cpu.h"
#include "test_machine.h"

namespace {

std::vector<access_record> logged(void (*body)()) {
    bus_begin_access_log();
    body();
    access_record* log = nullptr;
    const uint64_t n = bus_end_access_log(&log);
    return std::vector<access_record>(log, log + n);
}

class Services : public ::testing::Test {
protected:
    void SetUp() override {
        test_machine_reset();
        rom_write32(program_rom, 32 * 4, 0x00012340);  // vector 32, TRAP #0
        rom_write32(system_rom, 0, 0x0010FF00);        // reset SSP and PC, seen through the vector page
        rom_write32(system_rom, 4, 0x00C00402);
        test_machine_start();
    }
};

TEST_F(Services, SetSrExchangesStackPointersOnlyWhenSChanges) {
    cpu_a[7] = 0x1000;  // user SP
    cpu_other_sp = 0x2000;
    cpu_set_sr(0x2000);
    EXPECT_EQ(flag_s, 1);
    EXPECT_EQ(cpu_a[7], 0x2000u);
    EXPECT_EQ(cpu_other_sp, 0x1000u);
    cpu_set_sr(0x201F);  // S unchanged
    EXPECT_EQ(cpu_a[7], 0x2000u);
    cpu_set_sr(0x0000);
    EXPECT_EQ(flag_s, 0);
    EXPECT_EQ(cpu_a[7], 0x1000u);
    EXPECT_EQ(cpu_other_sp, 0x2000u);
}

TEST_F(Services, SetSrTakesApartTheFieldsAndIgnoresTheRest) {
    struct row {
        uint16_t value;
        uint16_t composed;
    };
    for (const row& r : {row{0x2700, 0x2700}, row{0xFFFF, 0xA71F}, row{0x8015, 0x8015}, row{0x54E0, 0x0400}}) {
        SCOPED_TRACE(r.value);
        flag_s = 1;
        flag_t = 1;
        flag_x = flag_n = flag_z = flag_v = flag_c = 1;
        cpu_a[7] = 0x3000;
        cpu_set_sr(r.value);
        EXPECT_EQ(cpu_compose_sr(), r.composed);
        if (r.value & 0x2000) {
            EXPECT_EQ(cpu_a[7], 0x3000u);
        }
    }
}

TEST_F(Services, ExceptionFromUserModeStacksOnTheSupervisorStackThenReadsTheVector) {
    cpu_a[7] = 0x10E000;  // U
    cpu_other_sp = 0x10F000;  // P
    flag_t = 1;
    irq_mask = 3;
    flag_n = 1;
    cycle_count = 1000;
    const std::vector<access_record> log = logged([] { cpu_take_exception(32, 0x00123456); });
    const std::vector<access_record> expected = {
        {ACCESS_WRITE16, 0x10EFFC, 0x0012}, {ACCESS_WRITE16, 0x10EFFE, 0x3456}, {ACCESS_WRITE16, 0x10EFFA, 0x8308},
        {ACCESS_READ16, 0x000080, 0x0001},  {ACCESS_READ16, 0x000082, 0x2340},
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(cpu_a[7], 0x10EFFAu);
    EXPECT_EQ(cpu_other_sp, 0x10E000u);
    EXPECT_EQ(cpu_compose_sr(), 0x2308);  // S set, T cleared, mask and flags kept
    EXPECT_EQ(cycle_count, 1034);
    EXPECT_EQ(cpu_pc, 0x00012340u);
    EXPECT_EQ(peek32(0x10EFFC), 0x00123456u);  // the writes under the log were made
}

TEST_F(Services, DevicesReachedByAnExceptionSeeTheTimeBeforeIt) {
    flag_s = 1;
    cpu_a[7] = 0x400100;  // a stack in palette space: every push reaches the device
    cycle_count = 500;
    // Vector 5 is zero: taken as it is. It too is read before the 34 cycles are added.
    EXPECT_EQ(cycle_count_at_first_page0_read([] { cpu_take_exception(5, 0x1000); }), 500);
    ASSERT_EQ(device_log.size(), 3u);
    for (const device_access& access : device_log) EXPECT_EQ(access.cycle, 500);
    EXPECT_EQ(cycle_count, 534);
    EXPECT_EQ(cpu_pc, 0u);
}

TEST_F(Services, ResetLoadsTheVectorsThroughPageZeroAndKeepsTheCounters) {
    bus_reset_memory_map();  // page 0 shows the system ROM's vectors
    for (uint32_t& d : cpu_d) d = 0xAAAAAAAA;
    cpu_a[3] = 0x1234;
    cpu_other_sp = 0x5678;
    flag_z = flag_t = 1;
    irq_mask = 2;
    cpu_stopped = 1;
    cycle_count = 99;
    native_instruction_count = 7;
    const std::vector<access_record> log = logged(cpu_reset);
    const std::vector<access_record> expected = {
        {ACCESS_READ16, 0x000000, 0x0010},
        {ACCESS_READ16, 0x000002, 0xFF00},
        {ACCESS_READ16, 0x000004, 0x00C0},
        {ACCESS_READ16, 0x000006, 0x0402},
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(cpu_a[7], 0x0010FF00u);
    EXPECT_EQ(cpu_pc, 0x00C00402u);
    EXPECT_EQ(cpu_compose_sr(), 0x2700);
    for (uint32_t d : cpu_d) EXPECT_EQ(d, 0u);
    EXPECT_EQ(cpu_a[3], 0u);
    EXPECT_EQ(cpu_other_sp, 0u);
    EXPECT_EQ(cpu_stopped, 0);
    EXPECT_EQ(cycle_count, 99);
    EXPECT_EQ(native_instruction_count, 7u);
}

}  // namespace
