// The recompiler as a build runs it: clear errors for a ROM set it cannot use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"

namespace {

struct result {
    int status;
    std::string output;
};

// The tool ends at once on each of these ROM sets.
result run_tool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {RECOMPILER_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const child_result r = run_child({argv}, child_limit(std::chrono::seconds(5)));
    return {r.status, r.out + r.err};
}

class recompiler_tool : public testing::Test {
protected:
    scratch_dir dir;
    void SetUp() override { std::filesystem::create_directories(dir / "out"); }
    void file(const char* name, size_t size) {
        std::ofstream out(dir / name, std::ios::binary);
        out << std::string(size, '\0');
    }
    std::vector<std::string> args(std::vector<std::string> more = {}) {
        std::vector<std::string> all = {"--rom-dir", dir.string(), "--out", (dir / "out").string()};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

TEST_F(recompiler_tool, a_missing_program_file_is_named) {
    const result r = run_tool(args());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "error: cannot open " + (dir / "819-qa1.q1").string() + "\n");
}

TEST_F(recompiler_tool, a_short_program_file_is_named) {
    file("819-qa1.q1", 0x100000);
    file("819-qa2.sq2", 0x3FFFFF);
    const result r = run_tool(args());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "error: 819-qa2.sq2 is smaller than the layout expects\n");
}

TEST_F(recompiler_tool, a_short_system_rom_is_refused) {
    file("819-qa1.q1", 0x100000);
    file("819-qa2.sq2", 0x400000);
    file("tq-v5.tq1", 0x1FFFF);
    const result r = run_tool(args());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "error: tq-v5.tq1 is not a 128 KB system ROM\n");
}

TEST_F(recompiler_tool, an_empty_rom_set_gives_an_empty_table) {
    file("819-qa1.q1", 0x100000);
    file("819-qa2.sq2", 0x400000);
    file("tq-v5.tq1", 0x20000);
    const result r = run_tool(args({"--files", "2"}));
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream table(dir / "out" / "entry_table.cpp");
    const std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("const uint64_t entry_count = 0;"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "routines_01.cpp"));
}

TEST_F(recompiler_tool, unknown_options_and_missing_values_are_usage_errors) {
    EXPECT_EQ(run_tool({"--frobnicate", "1"}).status, 2);
    EXPECT_EQ(run_tool({"--rom-dir"}).status, 2);
    EXPECT_EQ(run_tool({}).status, 2);
}

}  // namespace
