/*
 * Checks that logging bus accesses changes nothing but the record of them: memory, devices and the
 * page map must end up as they would without the log. Tests bracket accesses between
 * bus_begin_access_log and bus_end_access_log, then compare the returned records with a
 * written-out list and, where devices matter, the fixture's list of device calls. Others cover
 * remapping under the log, peeking, and growth of the record array. That array is a global reused
 * from log to log, so tests that need a particular capacity or a failed growth replace the log
 * state themselves or use one of their own.
 */
#include <cstdint>
#include <cstdlib>

#include "bus/tests/bus_fixture.h"

// Found by argument lookup, so it must sit beside the record.
static bool operator==(const access_record& a, const access_record& b) {
    return a.kind == b.kind && a.address == b.address && a.value == b.value;
}

// GoogleTest prints a record through this when a comparison fails. The stream is set back to
// decimal so that later output is not left in hex.
static void PrintTo(const access_record& r, std::ostream* out) {
    *out << std::hex << "{0x" << r.kind << ", $" << r.address << ", 0x" << r.value << "}" << std::dec;
}

namespace {

using AccessLog = bus_fixture;

// Copies the records out of the log's own array, so they can be compared as a vector and outlast
// the next log.
std::vector<access_record> logged(access_record* records, uint64_t count) {
    return std::vector<access_record>(records, records + count);
}

bool live_tables_empty() {
    for (int page = 0; page < 256; page++) {
        if (read_pages[page] != nullptr || write_pages[page] != nullptr) return false;
    }
    return true;
}

TEST_F(AccessLog, RecordsEveryAccessInOrderAndStillPerformsIt) {
    // Gives the later byte write a known word to merge into: 0xAB at the odd address must turn
    // 0x1234 into 0x12AB.
    fake_palette_words[0x400000] = 0x1234;
    uint8_t* const map_before[2] = {read_pages[0x10], write_pages[0x10]};
    const uint16_t rom_word = word_at(rom(0x10100));

    bus_begin_access_log();
    EXPECT_TRUE(live_tables_empty());
    cpu_write16(0x100010, 0xBEEF);
    // Pages 10-1F all map the same RAM block, so $1F0011 is the low byte of the word just written
    // at $100010.
    uint8_t ram_byte = cpu_read8(0x1F0011);
    uint8_t open_bus = cpu_read8(0x800000);
    // A write to ROM must appear in the log yet change nothing; the read after it, at the odd
    // address, still finds the old word and is logged at $010100.
    cpu_write16(0x010100, 0x5555);
    uint16_t rom_read = cpu_read16(0x010101);
    cpu_write16(0x3C0002, 0x2468);
    uint16_t ports = cpu_read16(0x3E0000);
    cpu_write8(0x400001, 0xAB);
    access_record* records = nullptr;
    uint64_t count = bus_end_access_log(&records);

    EXPECT_EQ(ram_byte, 0xEF);
    EXPECT_EQ(open_bus, 0xFF);
    EXPECT_EQ(rom_read, rom_word);
    EXPECT_EQ(ports, 0xA5A4);
    const std::vector<access_record> expected = {
        {ACCESS_WRITE16, 0x100010, 0xBEEF}, {ACCESS_READ8, 0x1F0011, 0xEF},    {ACCESS_READ8, 0x800000, 0xFF},
        {ACCESS_WRITE16, 0x010100, 0x5555}, {ACCESS_READ16, 0x010100, rom_word}, {ACCESS_WRITE16, 0x3C0002, 0x2468},
        {ACCESS_READ16, 0x3E0000, 0xA5A4},  {ACCESS_WRITE8, 0x400001, 0xAB},
    };
    EXPECT_EQ(logged(records, count), expected);
    // One access need not be one device call: the word read at $3E0000 makes two byte reads, and
    // the palette byte a read and a write. RAM, ROM and open bus make none.
    const std::vector<device_call> calls = {
        {device_op::video_write, 0x3C0002, 0x2468},  {device_op::io_read, 0x3E0000, 0xA5},
        {device_op::io_read, 0x3E0001, 0xA4},        {device_op::palette_read, 0x400000, 0x1234},
        {device_op::palette_write, 0x400000, 0x12AB},
    };
    EXPECT_EQ(device_calls, calls);

    EXPECT_EQ(read_pages[0x10], map_before[0]);
    EXPECT_EQ(write_pages[0x10], map_before[1]);
    EXPECT_EQ(cpu_read16(0x100010), 0xBEEF);
    EXPECT_EQ(cpu_read16(0x010100), rom_word);
}

TEST_F(AccessLog, OddWordAddressesUseTheEvenAddressBelow) {
    // $10FFFF is taken as $10FFFE, so these two bytes form the word 0x1234; unmasked, the second
    // byte would lie at offset 0x10000, past the block.
    work_ram[0xFFFE] = 0x12;
    work_ram[0xFFFF] = 0x34;
    const uint8_t words[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    std::memcpy(work_ram + 2, words, sizeof words);
    bus_begin_access_log();
    // A long at $100003, as a caller splits it: words at $100002 and $100004.
    uint16_t high = bus_read16_slow(0x100003);
    uint16_t low = bus_read16_slow(0x100003 + 2);
    // The last word of a page must not reach into the next block.
    uint16_t edge = bus_read16_slow(0x10FFFF);
    bus_write16_slow(0x10FFFF, 0xABCD);
    access_record* records = nullptr;
    uint64_t count = bus_end_access_log(&records);
    EXPECT_EQ(high, 0x0102);
    EXPECT_EQ(low, 0x0304);
    EXPECT_EQ(edge, 0x1234);
    EXPECT_EQ(work_ram[0xFFFE], 0xAB);
    EXPECT_EQ(work_ram[0xFFFF], 0xCD);
    const std::vector<access_record> expected = {
        {ACCESS_READ16, 0x100002, 0x0102},
        {ACCESS_READ16, 0x100004, 0x0304},
        {ACCESS_READ16, 0x10FFFE, 0x1234},
        {ACCESS_WRITE16, 0x10FFFE, 0xABCD},
    };
    EXPECT_EQ(logged(records, count), expected);
}

// An empty log returns the array of the one before it, so a caller must go by the count and not by
// the pointer.
TEST_F(AccessLog, EmptyBlockKeepsThePreviousArray) {
    access_record* first = nullptr;
    bus_begin_access_log();
    cpu_read8(0x100000);
    ASSERT_EQ(bus_end_access_log(&first), 1u);

    access_record* second = nullptr;
    bus_begin_access_log();
    EXPECT_EQ(bus_end_access_log(&second), 0u);
    EXPECT_EQ(second, first);
}

TEST_F(AccessLog, SwitchesMadeUnderTheLogSurviveItsEnd) {
    bus_begin_access_log();
    // Bank 3 sets the offset to 0x300000. The window starts 1 MB into the image, so page 20 must
    // show ROM offset 0x400000.
    cpu_write8(0x2FFFF0, 0x03);
    bus_select_vector_page(0);
    bus_set_backup_ram_lock(0);
    // The three switches went to the saved tables; a pointer in a live table would let accesses
    // bypass the log.
    EXPECT_TRUE(live_tables_empty());
    EXPECT_EQ(cpu_read8(0x200000), rom(0x400000)[0]) << "the new bank is seen inside the log";
    access_record* records = nullptr;
    bus_end_access_log(&records);

    EXPECT_EQ(bus_bank_offset(), 0x300000u);
    EXPECT_EQ(read_pages[0x20], rom(0x400000));
    EXPECT_EQ(read_pages[0x00], rom(0));
    EXPECT_EQ(write_pages[0xD0], backup_ram);

    // A machine reset under the log must carry over as well: bank 0, the vector page back in place
    // and backup RAM locked.
    bus_begin_access_log();
    bus_reset_memory_map();
    bus_end_access_log(&records);
    EXPECT_EQ(read_pages[0x20], rom(0x100000));
    EXPECT_EQ(read_pages[0x00], vector_page);
    EXPECT_EQ(write_pages[0xD0], nullptr);
}

TEST_F(AccessLog, TheFirstRecordMakesRoomFor4096) {
    std::free(access_log.records);
    access_log = access_log_state{};  // as the program starts
    bus_begin_access_log();
    bus_read8_slow(0x800000);
    EXPECT_EQ(access_log.capacity, 4096u);
    access_record* records = nullptr;
    ASSERT_EQ(bus_end_access_log(&records), 1u);
    EXPECT_EQ(records[0], (access_record{ACCESS_READ8, 0x800000, 0xFF}));
}

TEST_F(AccessLog, GrowsFrom4096To8192RecordsKeepingThem) {
    bus_begin_access_log();
    // Nothing is mapped here, so the writes are dropped but still recorded. The value is the low
    // byte of i: record 4095 holds 0xFF at $800FFF.
    for (uint32_t i = 0; i < 4096; i++) bus_write8_slow(0x800000 + i, static_cast<uint8_t>(i));
    EXPECT_EQ(access_log.capacity, 4096u);
    // Record 4097 finds the array full and doubles it; the checks on records 0 and 4095 show that
    // the contents moved along.
    bus_read16_slow(0x800000);
    EXPECT_EQ(access_log.capacity, 8192u);
    access_record* records = nullptr;
    ASSERT_EQ(bus_end_access_log(&records), 4097u);
    EXPECT_EQ(records[0], (access_record{ACCESS_WRITE8, 0x800000, 0x00}));
    EXPECT_EQ(records[4095], (access_record{ACCESS_WRITE8, 0x800FFF, 0xFF}));
    EXPECT_EQ(records[4096], (access_record{ACCESS_READ16, 0x800000, 0xFFFF}));

    bus_begin_access_log();
    EXPECT_EQ(access_log.count, 0u);
    EXPECT_EQ(access_log.capacity, 8192u);
    bus_end_access_log(&records);
}

TEST_F(AccessLog, PeekReadsTheMapWithoutSideEffects) {
    work_ram[0x10] = 0xBE;
    work_ram[0x11] = 0xEF;
    // With bank 0, $2FFFF0 is ROM offset 0x100000 + 0xFFFF0 = 0x1FFFF0. The last case has a stray
    // top byte, which the page index masks off.
    const struct {
        uint32_t address;
        uint32_t expected;
    } cases[] = {
        {0x800000, 0xFFFFFFFF},         {0x3C0000, 0xFFFFFFFF},           {0x000001, word_at(sys(0))},
        {0x100011, 0xBEEF},             {0x1F0010, 0xBEEF},               {0xC10000, word_at(sys(0x10000))},
        {0x2FFFF0, word_at(rom(0x1FFFF0))}, {0xFF000000 | 0x100010, 0xBEEF},
    };
    // The second pass runs with the live tables emptied, so the same answers can come only from
    // the saved ones.
    for (int logging = 0; logging <= 1; logging++) {
        if (logging) bus_begin_access_log();
        for (const auto& c : cases) {
            EXPECT_EQ(bus_peek16(c.address), c.expected) << std::hex << "$" << c.address << " logging " << logging;
        }
        EXPECT_EQ(access_log.count, 0u);
    }
    access_record* records = nullptr;
    EXPECT_EQ(bus_end_access_log(&records), 0u);
    EXPECT_TRUE(device_calls.empty());
}

// The size is refused before realloc is called, which matters here because the records lie on the
// stack.
TEST(AccessLogGrowth, ImpossibleSizeFailsAndLeavesTheLogIntact) {
    access_record kept[1] = {{ACCESS_READ8, 0x123456, 0x78}};
    access_log_state log{kept, 1, 1};
    EXPECT_EQ(access_log_grow(&log, SIZE_MAX / sizeof(access_record) + 1), -1);
    EXPECT_EQ(log.records, kept);
    EXPECT_EQ(log.capacity, 1u);
    EXPECT_EQ(log.count, 1u);
}

void append_to_a_log_that_cannot_grow() {
    static access_record one[1];
    // Just over half the largest possible count, so doubling it must exceed the limit: if the
    // limit were 10, this would be 6 and the request 12. Growth then fails before realloc sees the
    // static array.
    const uint64_t full = SIZE_MAX / sizeof(access_record) / 2 + 1;
    access_log = access_log_state{one, full, full};
    access_log_append(ACCESS_READ8, 0, 0);
}

// The death test runs its statement in a child process, so neither the exit nor the overwritten
// global log reaches the other tests.
TEST(AccessLogGrowthDeathTest, FullLogThatCannotGrowEndsWithAMessage) {
    EXPECT_EXIT(append_to_a_log_that_cannot_grow(), ::testing::ExitedWithCode(1),
                "error: out of memory for the bus-access log");
}

}  // namespace
