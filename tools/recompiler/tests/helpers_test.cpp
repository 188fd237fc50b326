// The helpers that open every generated source file, as the recompiler
// writes them: flag-setting arithmetic, ASL, bus accesses, stack pushes and pops.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flat_bus.h"
#include "routine_helpers.h"

namespace {

struct flags {
    int x, n, z, v, c;
};

// Flags start at 5 (not 0 or 1) so a helper's untouched cell shows.
void poison_flags() { flag_x = flag_n = flag_z = flag_v = flag_c = 5; }
flags current() { return {flag_x, flag_n, flag_z, flag_v, flag_c}; }

// Must equal the value poison_flags stores: an expected KEPT means the helper left that flag
// alone.
constexpr int KEPT = 5;

// Operands follow the 68000 order: a subtraction or compare takes source from destination. The
// flags are listed as X, N, Z, V, C, the member order of flags.
struct alu_case {
    const char* name;
    uint32_t (*helper)(uint32_t, uint32_t);
    uint32_t source, destination, result;
    flags expected;
};

// The compare helpers are wrapped to fit the helper pointer in alu_case. The constant 0 matches
// the result column of the compare rows, so only their flags are really tested.
uint32_t cmp16(uint32_t s, uint32_t d) {
    alu_cmp16(s, d);
    return 0;
}
uint32_t cmp8(uint32_t s, uint32_t d) {
    alu_cmp8(s, d);
    return 0;
}
uint32_t cmp32(uint32_t s, uint32_t d) {
    alu_cmp32(s, d);
    return 0;
}

// For example, sub8 overflow computes 0x80 - 0x01 = 0x7F: -128 - 1 does not fit a signed byte, so
// V is set, while no borrow leaves C and X clear. A compare sets the same flags as a subtraction
// except X, which stays poisoned.
const alu_case ALU_CASES[] = {
    {"add8 carry to zero", alu_add8, 0x01, 0xFF, 0x00, {1, 0, 1, 0, 1}},
    {"add8 overflow", alu_add8, 0x01, 0x7F, 0x80, {0, 1, 0, 1, 0}},
    {"add8 both signs", alu_add8, 0x80, 0x80, 0x00, {1, 0, 1, 1, 1}},
    {"add16 ignores the high word", alu_add16, 0x12340001, 0xFFFF, 0x0000, {1, 0, 1, 0, 1}},
    {"add32 overflow", alu_add32, 1, 0x7FFFFFFF, 0x80000000, {0, 1, 0, 1, 0}},
    {"add32 carry", alu_add32, 0x80000000, 0x80000000, 0, {1, 0, 1, 1, 1}},
    {"sub8 borrow", alu_sub8, 0x01, 0x00, 0xFF, {1, 1, 0, 0, 1}},
    {"sub8 overflow", alu_sub8, 0x01, 0x80, 0x7F, {0, 0, 0, 1, 0}},
    {"sub16 equal", alu_sub16, 0x00FF0005, 0x0005, 0, {0, 0, 1, 0, 0}},
    {"sub32 overflow", alu_sub32, 1, 0x80000000, 0x7FFFFFFF, {0, 0, 0, 1, 0}},
    {"cmp16 equal keeps X", cmp16, 5, 5, 0, {KEPT, 0, 1, 0, 0}},
    {"cmp8 borrow keeps X", cmp8, 0x01, 0x00, 0, {KEPT, 1, 0, 0, 1}},
    {"cmp32 overflow keeps X", cmp32, 1, 0x80000000, 0, {KEPT, 0, 0, 1, 0}},
};

TEST(recompiler_helpers, arithmetic_results_and_flags) {
    for (const alu_case& c : ALU_CASES) {
        poison_flags();
        // Only the bits of the operand's width are compared, so a narrow helper may leave anything
        // above them. The compare wrappers fall through to the full mask, which their constant 0
        // passes.
        const uint32_t mask = c.helper == alu_add8 || c.helper == alu_sub8 ? 0xFF
                              : c.helper == alu_add16 || c.helper == alu_sub16 ? 0xFFFF
                                                                                : 0xFFFFFFFF;
        EXPECT_EQ(c.helper(c.source, c.destination) & mask, c.result) << c.name;
        const flags f = current();
        EXPECT_EQ(f.x, c.expected.x) << c.name;
        EXPECT_EQ(f.n, c.expected.n) << c.name;
        EXPECT_EQ(f.z, c.expected.z) << c.name;
        EXPECT_EQ(f.v, c.expected.v) << c.name;
        EXPECT_EQ(f.c, c.expected.c) << c.name;
    }
}

struct asl_case {
    unsigned width;
    uint32_t value, count, result;
    flags expected;
};

// V is set when the sign bit changes at any step of the shift, not just between start and end. C
// and X take the last bit shifted out: 0x8001 by 16 ends with bit 0 leaving, so both are 1, but by
// 17 a filled-in zero leaves last and both are 0. A count of 0 clears C and V and keeps X.
const asl_case ASL_CASES[] = {
    {16, 0x4000, 1, 0x8000, {0, 1, 0, 1, 0}},
    {16, 0xC000, 1, 0x8000, {1, 1, 0, 0, 1}},
    {16, 0x0001, 15, 0x8000, {0, 1, 0, 1, 0}},
    {16, 0x8001, 16, 0, {1, 0, 1, 1, 1}},
    {16, 0x8001, 17, 0, {0, 0, 1, 1, 0}},
    {16, 0, 20, 0, {0, 0, 1, 0, 0}},
    {16, 0x8000, 0, 0x8000, {KEPT, 1, 0, 0, 0}},
    {16, 0x0000, 0, 0x0000, {KEPT, 0, 1, 0, 0}},
    {32, 0xC0000000, 1, 0x80000000, {1, 1, 0, 0, 1}},
    {32, 0x80000001, 32, 0, {1, 0, 1, 1, 1}},
    {32, 0x12345678, 0, 0x12345678, {KEPT, 0, 0, 0, 0}},
    {32, 0x00000001, 63, 0, {0, 0, 1, 1, 0}},
};

TEST(recompiler_helpers, arithmetic_shift_left) {
    for (const asl_case& c : ASL_CASES) {
        poison_flags();
        // The 16-bit result is cut to its word before comparing; the 32-bit one must match whole.
        const uint32_t r = c.width == 16 ? alu_asl16(c.value, c.count) & 0xFFFF : alu_asl32(c.value, c.count);
        EXPECT_EQ(r, c.result) << c.width << " " << std::hex << c.value << " by " << std::dec << c.count;
        const flags f = current();
        EXPECT_EQ(f.x, c.expected.x) << c.width << " " << std::hex << c.value << " by " << std::dec << c.count;
        EXPECT_EQ(f.n, c.expected.n) << c.width << " " << std::hex << c.value << " by " << std::dec << c.count;
        EXPECT_EQ(f.z, c.expected.z) << c.width << " " << std::hex << c.value << " by " << std::dec << c.count;
        EXPECT_EQ(f.v, c.expected.v) << c.width << " " << std::hex << c.value << " by " << std::dec << c.count;
        EXPECT_EQ(f.c, c.expected.c) << c.width << " " << std::hex << c.value << " by " << std::dec << c.count;
    }
}

class recompiler_bus_helpers : public testing::Test {
protected:
    // Tests set page slots to null, so each starts by mapping them all again. The log is emptied
    // too, but flat_slow_path_calls keeps counting across tests, so check the log and not the
    // counter.
    void SetUp() override {
        flat_bus_map();
        std::memset(flat_memory, 0, sizeof flat_memory);
        flat_slow_log.clear();
    }
};

TEST_F(recompiler_bus_helpers, word_accesses_use_the_even_address_and_24_bits) {
    flat_memory[0x104000] = 0x12;
    flat_memory[0x104001] = 0x34;
    EXPECT_EQ(bus_read16(0x104001), 0x1234u);
    // The top address byte is dropped, as the 68000 has 24 address lines: 0xFF104000 reads
    // 0x104000.
    EXPECT_EQ(bus_read16(0xFF104000), 0x1234u);
    EXPECT_EQ(bus_read8(0x01104001), 0x34u);
    bus_write16(0x104003, 0xABCD);
    EXPECT_EQ(flat_memory[0x104002], 0xAB);
    EXPECT_EQ(flat_memory[0x104003], 0xCD);
    // Only the low byte of the value is stored, and the other half of the word must stay 0.
    bus_write8(0x104005, 0x1FF);
    EXPECT_EQ(flat_memory[0x104005], 0xFF);
    EXPECT_EQ(flat_memory[0x104004], 0);
    EXPECT_TRUE(flat_slow_log.empty());
}

TEST_F(recompiler_bus_helpers, a_long_crosses_pages_with_two_lookups) {
    // 0x10FFFE is the last word of page 0x10, so the long's low word lies at the start of page
    // 0x11.
    flat_memory[0x10FFFE] = 0x11;
    flat_memory[0x10FFFF] = 0x22;
    flat_memory[0x110000] = 0x33;
    flat_memory[0x110001] = 0x44;
    EXPECT_EQ(bus_read32(0x10FFFE), 0x11223344u);
    // With the second page unmapped, only the low word takes the slow path.
    read_pages[0x11] = write_pages[0x11] = nullptr;
    EXPECT_EQ(bus_read32(0x10FFFE), 0x11223344u);
    bus_write32(0x10FFFE, 0xCAFEF00D);
    // The high words went through the mapped page 0x10 and left no log entry. The slow write still
    // reaches flat_memory, which the checks below rely on.
    EXPECT_EQ(flat_slow_log, (std::vector<slow_access>{{'r', 16, 0x110000, 0x3344}, {'w', 16, 0x110000, 0xF00D}}));
    EXPECT_EQ(flat_memory[0x10FFFE], 0xCA);
    EXPECT_EQ(flat_memory[0x110001], 0x0D);
}

TEST_F(recompiler_bus_helpers, a_long_at_the_top_wraps_to_zero_high_word_first) {
    // Both ends of the address space are unmapped so that the log shows each half of the long and
    // their order.
    read_pages[0xFF] = write_pages[0xFF] = nullptr;
    read_pages[0x00] = write_pages[0x00] = nullptr;
    bus_write32(0xFFFFFE, 0x12345678);
    // The odd address is evened for each half: 0xFFFFFF reads the word at 0xFFFFFE, then 0xFFFFFF
    // + 2 wraps to 1 and reads the word at 0.
    EXPECT_EQ(bus_read32(0xFFFFFF), 0x12345678u);
    EXPECT_EQ(flat_slow_log, (std::vector<slow_access>{{'w', 16, 0xFFFFFE, 0x1234},
                                                        {'w', 16, 0x000000, 0x5678},
                                                        {'r', 16, 0xFFFFFE, 0x1234},
                                                        {'r', 16, 0x000000, 0x5678}}));
}

TEST_F(recompiler_bus_helpers, slow_paths_get_masked_addresses) {
    read_pages[0x3C] = write_pages[0x3C] = nullptr;
    bus_read8(0x7F3C0001);
    bus_read16(0x7F3C0003);
    bus_write8(0x013C0005, 0x1AB);
    bus_write16(0x013C0007, 0x1ABCD);
    // The slow functions log what they receive, so these entries prove that the helpers mask
    // first: 0x7F3C0003 arrives as 0x3C0002, without its top byte and low bit.
    EXPECT_EQ(flat_slow_log, (std::vector<slow_access>{{'r', 8, 0x3C0001, 0},
                                                        {'r', 16, 0x3C0002, 0},
                                                        {'w', 8, 0x3C0005, 0xAB},
                                                        {'w', 16, 0x3C0006, 0xABCD}}));
}

TEST_F(recompiler_bus_helpers, stack_push_and_pop) {
    cpu_a[7] = 0x10F000;
    write_pages[0x10] = nullptr;  // so the order of the writes shows
    stack_push32(0x89ABCDEF);
    EXPECT_EQ(cpu_a[7], 0x10EFFCu);
    // The high word goes to the lower address and is written first. Page 0x10 stays mapped for
    // reading, so the pop below takes the fast path.
    EXPECT_EQ(flat_slow_log, (std::vector<slow_access>{{'w', 16, 0x10EFFC, 0x89AB}, {'w', 16, 0x10EFFE, 0xCDEF}}));
    EXPECT_EQ(flat_memory[0x10EFFC], 0x89);
    EXPECT_EQ(flat_memory[0x10EFFF], 0xEF);
    EXPECT_EQ(stack_pop32(), 0x89ABCDEFu);
    EXPECT_EQ(cpu_a[7], 0x10F000u);
}

}  // namespace
