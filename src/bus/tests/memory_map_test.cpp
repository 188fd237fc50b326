/*
 * Checks the bus memory map by comparing read_pages and write_pages with pointers into the
 * fixture's images and RAMs, and by making CPU-style accesses through them. SetUp maps a 5 MB
 * image before each test; tests that need another size or no backup RAM call map_program again,
 * which replaces the image and clears both RAMs. Bank register, vector switch, backup RAM lock and
 * watchdog are each worked in turn, along with what a reset undoes and what it leaves.
 */
#include <climits>
#include <string>

#include "bus/tests/bus_fixture.h"

namespace {

using MemoryMap = bus_fixture;

struct page_case {
    int page;
    const uint8_t* read;
    const uint8_t* write;
};

bool in_mapped_range(int page) {
    return page <= 0x2F || (page >= 0xC0 && page <= 0xDF);
}

TEST_F(MemoryMap, EveryPageOfTheFiveMegabyteMapPointsIntoItsBlock) {
    // The 128 KB system image repeats every two pages, so 0xC0 and 0xCE show its first half and
    // 0xC1, 0xC3 and 0xCF its second. Backup RAM has no write page because it starts out locked.
    const page_case cases[] = {
        {0x00, vector_page, nullptr},        {0x01, rom(0x10000), nullptr},     {0x0F, rom(0xF0000), nullptr},
        {0x10, work_ram, work_ram},          {0x17, work_ram, work_ram},        {0x1F, work_ram, work_ram},
        {0x20, rom(0x100000), nullptr},      {0x25, rom(0x150000), nullptr},    {0x2F, rom(0x1F0000), nullptr},
        {0xC0, sys(0), nullptr},             {0xC1, sys(0x10000), nullptr},     {0xC3, sys(0x10000), nullptr},
        {0xCE, sys(0), nullptr},             {0xCF, sys(0x10000), nullptr},     {0xD0, backup_ram, nullptr},
        {0xDF, backup_ram, nullptr},
    };
    for (const page_case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page));
        EXPECT_EQ(read_pages[c.page], c.read);
        EXPECT_EQ(write_pages[c.page], c.write);
    }
    for (int page = 0; page < 256; page++) {
        if (in_mapped_range(page)) continue;
        SCOPED_TRACE("page " + std::to_string(page));
        EXPECT_EQ(read_pages[page], nullptr);
        EXPECT_EQ(write_pages[page], nullptr);
    }
    for (int page = 0; page <= 0x0F; page++) EXPECT_EQ(write_pages[page], nullptr);
    for (int page = 0x20; page <= 0x2F; page++) EXPECT_EQ(write_pages[page], nullptr);
}

TEST_F(MemoryMap, WordsAreBigEndianAndRamIsMirrored) {
    cpu_write16(0x1F0000, 0xBEEF);
    EXPECT_EQ(work_ram[0], 0xBE);
    EXPECT_EQ(work_ram[1], 0xEF);
    EXPECT_EQ(cpu_read16(0x100000), 0xBEEF);
    EXPECT_EQ(cpu_read8(0x180001), 0xEF);

    // Backup RAM is locked after mapping, and the write below would be dropped without this.
    bus_set_backup_ram_lock(0);
    cpu_write16(0xD00010, 0x1234);
    EXPECT_EQ(cpu_read16(0xDF0010), 0x1234);

    const uint16_t second_half = word_at(sys(0x10000));
    EXPECT_EQ(cpu_read16(0xC10000), second_half);
    EXPECT_EQ(cpu_read16(0xC30000), second_half);
    EXPECT_EQ(cpu_read16(0xCF0000), second_half);
    EXPECT_EQ(cpu_read16(0xC20000), word_at(sys(0)));
}

TEST_F(MemoryMap, VectorPageHoldsTheSystemVectorsOverTheGamesFirstPage) {
    EXPECT_EQ(std::memcmp(vector_page, sys(0), 128), 0);
    EXPECT_EQ(std::memcmp(vector_page + 128, rom(128), 0x10000 - 128), 0);
    EXPECT_NE(std::memcmp(sys(0), rom(0), 128), 0) << "fixture must tell the two apart";
}

TEST_F(MemoryMap, VectorPageSwitchAndReset) {
    EXPECT_EQ(cpu_read16(0x000004), word_at(sys(4)));
    bus_select_vector_page(0);
    EXPECT_EQ(read_pages[0], rom(0));
    EXPECT_EQ(cpu_read16(0x000004), word_at(rom(4)));
    // 0x7E is the last word of the 128 bytes that the system vectors cover, so the switch must
    // change this one too.
    EXPECT_EQ(cpu_read16(0x00007E), word_at(rom(0x7E)));
    bus_select_vector_page(1);
    EXPECT_EQ(read_pages[0], vector_page);
    bus_select_vector_page(0);
    bus_reset_memory_map();
    EXPECT_EQ(read_pages[0], vector_page);
    EXPECT_EQ(cpu_read16(0x000004), word_at(sys(4)));
}

// One bank register write and the window it must leave behind. Pages are given as image offsets,
// not pointers, because map_program builds a new image for each case.
struct bank_case {
    const char* name;
    uint64_t image_size;
    int word_write;
    uint32_t address;
    uint16_t value;
    // The bank number times 1 MB, before any wrap to the image size: bank 7 of 5 MB reports
    // 0x700000 while its pages start at 0x400000. In the 1 MB and 512 KB cases it stays 0.
    uint32_t expected_offset;
    uint64_t expected_first_page;  // image offset of read page 0x20
    uint64_t expected_last_page;   // image offset of read page 0x2F
};

// For an image over 1 MB the window shows the part past the first 1 MB, and a bank beyond the end
// wraps within that part. With 5 MB the part is 4 MB, so bank 4 would start at 0x100000 + 0x400000
// = 0x500000, the end, and wraps to 0x100000. With 1.5 MB it is 0x80000, so page 0x2F, 0xF0000
// into the window, lands on 0x70000 of it, image offset 0x170000.
TEST_F(MemoryMap, BankRegisterMovesTheWindow) {
    const bank_case cases[] = {
        {"5 MB, bank 0", FIVE_MB, 0, 0x2FFFF0, 0x00, 0, 0x100000, 0x1F0000},
        {"5 MB, byte 0x02 at $2FFFFF", FIVE_MB, 0, 0x2FFFFF, 0x02, 0x200000, 0x300000, 0x3F0000},
        {"5 MB, word takes bits 0-2 of the low byte", FIVE_MB, 1, 0x2FFFF0, 0xFF03, 0x300000, 0x400000, 0x4F0000},
        {"5 MB, byte 0x0C selects bank 4 = bank 0", FIVE_MB, 0, 0x2FFFF0, 0x0C, 0x400000, 0x100000, 0x1F0000},
        {"5 MB, bank 7 = bank 3", FIVE_MB, 0, 0x2FFFF8, 0x07, 0x700000, 0x400000, 0x4F0000},
        {"5 MB, just below the register", FIVE_MB, 1, 0x2FFFEE, 0x0003, 0, 0x100000, 0x1F0000},
        {"2 MB, bank 1 wraps onto bank 0", 2 * ONE_MB, 0, 0x2FFFF0, 0x01, 0x100000, 0x100000, 0x1F0000},
        {"1.5 MB, bank 1 wraps inside the window", 0x180000, 0, 0x2FFFF0, 0x01, 0x100000, 0x100000, 0x170000},
        {"1 MB ignores the register", ONE_MB, 0, 0x2FFFF0, 0x02, 0, 0, 0xF0000},
        {"512 KB mirrors itself", 0x80000, 1, 0x2FFFF0, 0x0003, 0, 0, 0x70000},
    };
    for (const bank_case& c : cases) {
        SCOPED_TRACE(c.name);
        map_program(c.image_size);
        if (c.word_write) {
            bus_write16_slow(c.address, c.value);
        } else {
            bus_write8_slow(c.address, static_cast<uint8_t>(c.value));
        }
        EXPECT_EQ(bus_bank_offset(), c.expected_offset);
        EXPECT_EQ(read_pages[0x20], rom(c.expected_first_page));
        EXPECT_EQ(read_pages[0x2F], rom(c.expected_last_page));
        EXPECT_EQ(cpu_read8(0x2FFFF3), rom(c.expected_last_page)[0xFFF3]) << "the register reads as the window";
    }
}

TEST_F(MemoryMap, SmallImagesMirrorInTheLowPages) {
    map_program(0x80000);
    EXPECT_EQ(read_pages[0x07], rom(0x70000));
    EXPECT_EQ(read_pages[0x08], rom(0));
    EXPECT_EQ(read_pages[0x0F], rom(0x70000));
}

TEST_F(MemoryMap, BackupRamLockKeepsItReadable) {
    backup_ram[0x10] = 0x77;
    bus_write8_slow(0xD00010, 0x55);
    cpu_write8(0xD00010, 0x55);
    EXPECT_EQ(backup_ram[0x10], 0x77);
    EXPECT_EQ(cpu_read8(0xD00010), 0x77);

    bus_set_backup_ram_lock(0);
    for (int page = 0xD0; page <= 0xDF; page++) EXPECT_EQ(write_pages[page], backup_ram);
    cpu_write8(0xDA0010, 0x55);
    EXPECT_EQ(cpu_read8(0xD00010), 0x55);

    bus_set_backup_ram_lock(1);
    cpu_write8(0xD00010, 0x66);
    EXPECT_EQ(cpu_read8(0xD00010), 0x55);
    for (int page = 0xD0; page <= 0xDF; page++) EXPECT_EQ(read_pages[page], backup_ram);
}

TEST_F(MemoryMap, WithoutBackupRamItsPagesAreOpenBus) {
    map_program(FIVE_MB, 0);
    // Unlocking must not bring in write pages when the map has no backup RAM.
    bus_set_backup_ram_lock(0);
    for (int page = 0xD0; page <= 0xDF; page++) {
        EXPECT_EQ(read_pages[page], nullptr);
        EXPECT_EQ(write_pages[page], nullptr);
    }
    cpu_write8(0xD00010, 0x55);
    EXPECT_EQ(backup_ram[0x10], 0);
    EXPECT_EQ(cpu_read16(0xD00010), 0xFFFF);
}

TEST_F(MemoryMap, ResetRestoresTheSwitchesButKeepsTheRams) {
    // Each switch is moved off its reset value first, and the lock must be open before the backup
    // RAM write below can land.
    bus_write8_slow(0x2FFFF0, 3);
    bus_select_vector_page(0);
    bus_set_backup_ram_lock(0);
    cpu_write8(0xD00001, 0x42);
    cpu_write8(0x100001, 0x43);
    watchdog_kick();

    bus_reset_memory_map();

    EXPECT_EQ(bus_bank_offset(), 0u);
    EXPECT_EQ(read_pages[0x20], rom(0x100000));
    EXPECT_EQ(read_pages[0x00], vector_page);
    for (int page = 0xD0; page <= 0xDF; page++) EXPECT_EQ(write_pages[page], nullptr);
    EXPECT_EQ(watchdog_deadline, NO_EVENT);
    EXPECT_EQ(cpu_read8(0xD00001), 0x42);
    EXPECT_EQ(cpu_read8(0x100001), 0x43);

    // Start-up's init after a run does not clear them either.
    memory_map_config config{program.data(), program.size(), system.data(), 1};
    // Called directly because map_program would clear both RAMs itself and hide the result.
    bus_init_memory_map(&config);
    EXPECT_EQ(cpu_read8(0xD00001), 0x42);
    EXPECT_EQ(cpu_read8(0x100001), 0x43);
}

// A page may point into the image only if a full 64 KB follows it. For size 0x18000 that leaves
// offset 0, since a page at 0x10000 would need 0x20000 bytes.
TEST_F(MemoryMap, MalformedImageSizesNeverMapPastTheirEnd) {
    const uint64_t sizes[] = {0, 0x8000, 0x10000, 0x18000, 0x30000, 0x100000 + 0x8000, 0x100000 + 0x18000};
    for (uint64_t size : sizes) {
        map_program(size);
        for (uint32_t bank = 0; bank < 8; bank++) {
            SCOPED_TRACE("size " + std::to_string(size) + " bank " + std::to_string(bank));
            bus_write8_slow(0x2FFFF0, static_cast<uint8_t>(bank));
            bus_select_vector_page(bank & 1);
            const uint8_t* begin = program.data();
            const uint8_t* end = begin + program.size();
            int mapped = 0;
            for (int page = 0; page < 256; page++) {
                const uint8_t* p = read_pages[page];
                if (p == nullptr || p < begin || p >= end) continue;
                EXPECT_LE(p + 0x10000, end) << "page " << page;
                mapped++;
            }
            // Below 64 KB no page fits; from 64 KB on at least one must be mapped in every bank.
            EXPECT_EQ(mapped > 0, size >= 0x10000);
        }
    }
}

// The image ends at 0x8000, so the vector page is made of 128 system bytes, image bytes up to
// 0x7FFF and 0xFF after that.
TEST_F(MemoryMap, VectorPageOfATinyImageFillsWithOpenBus) {
    map_program(0x8000);
    EXPECT_EQ(std::memcmp(vector_page, sys(0), 128), 0);
    EXPECT_EQ(std::memcmp(vector_page + 128, rom(128), 0x8000 - 128), 0);
    EXPECT_EQ(vector_page[0x8000], 0xFF);
    EXPECT_EQ(vector_page[0xFFFF], 0xFF);
    bus_select_vector_page(0);
    EXPECT_EQ(cpu_read16(0x000000), 0xFFFF);
}

TEST_F(MemoryMap, WatchdogFiresExactlyEightFramesLessOneCycleAfterAKick) {
    const int64_t kick = 5000;
    const struct {
        int64_t after;
        int expired;
    } cases[] = {{0, 0}, {1622014, 0}, {1622015, 1}, {1622016, 1}, {50'000'000, 1}};
    // With the kick at 5000, cycle 1627014 is still in time and 1627015 is the first expired one.
    for (const auto& c : cases) {
        cycle_count = kick;
        watchdog_kick();
        cycle_count = kick + c.after;
        EXPECT_EQ(watchdog_expired(), c.expired) << "cycle c + " << c.after;
    }
    // Moves the deadline from 1627015 to 2627015, so the check at 1627015 no longer fires.
    cycle_count = kick + 1'000'000;
    watchdog_kick();
    cycle_count = kick + 1622015;
    EXPECT_EQ(watchdog_expired(), 0) << "a later kick re-arms it";
}

TEST_F(MemoryMap, UnarmedWatchdogNeverFires) {
    for (int64_t cycle : {int64_t{0}, int64_t{1622015}, int64_t{1} << 40, INT64_MAX}) {
        cycle_count = cycle;
        EXPECT_EQ(watchdog_expired(), 0) << "after init, cycle " << cycle;
    }
    // Back to 0 before the kick, because INT64_MAX plus the timeout would not fit in int64_t.
    cycle_count = 0;
    watchdog_kick();
    bus_reset_memory_map();
    cycle_count = INT64_MAX;
    EXPECT_EQ(watchdog_expired(), 0) << "after reset";
}

}  // namespace
