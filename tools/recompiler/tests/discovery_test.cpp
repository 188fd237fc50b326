// How the recompiler divides code into routines and which entries each owns.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "discovery.h"
#include "scratch_dir.h"

namespace {

code_image image_of(const std::map<uint32_t, std::vector<uint16_t>>& code) {
    code_image image;
    image.extra_is_code = true;
    for (const auto& [address, words] : code)
        for (size_t i = 0; i < words.size(); ++i) {
            image.extra[address + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
            image.extra[address + 2 * i + 1] = static_cast<uint8_t>(words[i]);
        }
    return image;
}

const routine_plan* find(const std::vector<routine_plan>& routines, uint32_t start) {
    for (const routine_plan& r : routines)
        if (r.start == start) return &r;
    return nullptr;
}

TEST(recompiler_discovery, entries_are_loop_heads_return_addresses_and_sr_write_successors) {
    const code_image image = image_of({
        {0x1000, {0x7003}},          // moveq #3,d0
        {0x1002, {0x5340}},          // subq.w #1,d0
        {0x1004, {0x66FC}},          // bne.s $1002
        {0x1006, {0x6100, 0x00F8}},  // bsr.w $1100
        {0x100A, {0x46FC, 0x2000}},  // move.w #$2000,sr
        {0x100E, {0x4E40}},          // trap #0
        {0x1010, {0x4E75}},          // rts
        {0x1100, {0x4E75}},          // rts
    });
    const std::vector<routine_plan> routines = discover_routines(image, {0x1000});
    ASSERT_EQ(routines.size(), 2u);
    const routine_plan* caller = find(routines, 0x1000);
    const routine_plan* callee = find(routines, 0x1100);
    ASSERT_TRUE(caller && callee);
    EXPECT_EQ(caller->entries, (std::set<uint32_t>{0x1000, 0x1002, 0x100A, 0x100E, 0x1010}));
    EXPECT_EQ(callee->entries, (std::set<uint32_t>{0x1100}));
    EXPECT_EQ(caller->code.size(), 7u);  // a call is never followed into its target
    EXPECT_EQ(caller->name, "rt_001000");
}

TEST(recompiler_discovery, shared_code_is_copied_but_each_entry_has_one_owner) {
    const code_image image = image_of({
        {0x2000, {0x6100, 0x000A}},  // bsr.w $200C
        {0x2004, {0x6002}},          // bra.s $2008
        {0x2006, {0x4E71}},          // nop
        {0x2008, {0x51C8, 0xFFFC}},  // dbra d0,$2006
        {0x200C, {0x6000, 0xFFF8}},  // bra.w $2006: the callee runs into the caller's loop
    });
    const std::vector<routine_plan> routines = discover_routines(image, {0x2000});
    ASSERT_EQ(routines.size(), 2u);
    std::map<uint32_t, int> owners;
    for (const routine_plan& r : routines)
        for (uint32_t entry : r.entries) {
            ++owners[entry];
            EXPECT_TRUE(r.code.count(entry)) << r.name << " owns $" << std::hex << entry << " without its code";
        }
    for (const auto& [entry, count] : owners) EXPECT_EQ(count, 1) << std::hex << entry;
    // Both routines hold the loop; its head belongs to the first.
    EXPECT_TRUE(find(routines, 0x200C)->code.count(0x2006));
    EXPECT_TRUE(find(routines, 0x2000)->entries.count(0x2006));
}

TEST(recompiler_discovery, zero_fill_and_undecodable_words_are_left_to_the_interpreter) {
    const code_image image = image_of({
        {0x3000, {0x7001}},                          // moveq #1,d0
        {0x3002, {0x0000, 0x0000, 0x0000, 0x0000}},  // the fill after the code
        {0x4000, {0x6002}},                          // bra.s $4004
        {0x4004, {0x4E72, 0x2700}},                  // stop #$2700: the interpreter's
        {0x5000, {0x6000, 0x0FFE}},                  // bra.w $6000, outside the image
    });
    const std::vector<routine_plan> routines =
        discover_routines(image, {0x3000, 0x3002, 0x4000, 0x4004, 0x5000, 0x3001});
    ASSERT_EQ(routines.size(), 3u);  // no routine starts in the fill, at STOP or at an odd address
    const routine_plan* fill = find(routines, 0x3000);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->code.at(0x3002).kind, op::untranslated);
    EXPECT_EQ(fill->entries, (std::set<uint32_t>{0x3000}));
    EXPECT_EQ(find(routines, 0x4000)->code.at(0x4004).kind, op::untranslated);
    EXPECT_EQ(find(routines, 0x4000)->entries, (std::set<uint32_t>{0x4000}));
    EXPECT_EQ(find(routines, 0x5000)->code.size(), 1u);  // the target is an exit
}

TEST(recompiler_discovery, misses_file_lines_give_addresses) {
    const scratch_dir dir;
    const std::filesystem::path path = dir / "misses.txt";
    std::ofstream(path) << "00C400\n  0x200\n# comment\n\nzz\n000ABC trailing\n";
    EXPECT_EQ(read_misses(path.c_str()), (std::vector<uint32_t>{0xC400, 0x200, 0xABC}));
    // Each line whole: no piece of a long line counts as a line of its own.
    std::ofstream(path) << "#" << std::string(62, 'x') << "C00262\n" << std::string(70, '0') << "C00400\n";
    EXPECT_EQ(read_misses(path.c_str()), (std::vector<uint32_t>{0xC00400}));
    std::filesystem::remove(path);
    EXPECT_TRUE(read_misses(path.c_str()).empty());
    // A named pipe that no program writes is not waited for.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_TRUE(read_misses(path.c_str()).empty());
}

TEST(recompiler_discovery, misses_in_repeats_of_the_system_rom_fold_onto_its_first_128_kb) {
    const scratch_dir dir;
    const std::filesystem::path path = dir / "misses.txt";
    std::ofstream(path) << "BFFFFE\nC00000\nC1FFFE\nC20000\nC20262\nCFFFFE\nD00000\n";
    EXPECT_EQ(read_misses(path.c_str()),
              (std::vector<uint32_t>{0xBFFFFE, 0xC00000, 0xC1FFFE, 0xC00000, 0xC00262, 0xC1FFFE, 0xD00000}));
}

TEST(recompiler_discovery, vector_targets_of_both_tables_are_starts) {
    code_image image;
    image.program.assign(0x400, 0);
    image.system.assign(0x20000, 0);
    image.program[6] = 0x04;     // vector 1 (reset PC) of the program ROM: $000400
    image.system[0x0A] = 0x12;   // vector 2 of the system ROM: $001234
    image.system[0x0B] = 0x34;
    const std::vector<uint32_t> starts = vector_starts(image);
    EXPECT_EQ(starts.size(), 2u * 255);
    EXPECT_EQ(starts[0], 0x400u);
    EXPECT_EQ(starts[255 + 1], 0x1234u);
}

}  // namespace
