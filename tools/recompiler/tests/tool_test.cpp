// The recompiler as a build runs it: clear errors for a ROM set it cannot use.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct result {
    int status;
    std::string output;
};

result run_tool(const std::string& arguments) {
    const std::string command = std::string(RECOMPILER_BINARY) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    result r{-1, ""};
    if (!pipe) return r;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) r.output += buffer;
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class recompiler_tool : public testing::Test {
protected:
    // One folder per test: CTest runs them in parallel.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                (std::string("recompiler_tool_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "out");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void file(const char* name, size_t size) {
        std::ofstream out(dir / name, std::ios::binary);
        out << std::string(size, '\0');
    }
    std::string args() { return "--rom-dir " + dir.string() + " --out " + (dir / "out").string(); }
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
    const result r = run_tool(args() + " --files 2");
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream table(dir / "out" / "entry_table.cpp");
    const std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("const uint64_t entry_count = 0;"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "routines_01.cpp"));
}

TEST_F(recompiler_tool, unknown_options_and_missing_values_are_usage_errors) {
    EXPECT_EQ(run_tool("--frobnicate 1").status, 2);
    EXPECT_EQ(run_tool("--rom-dir").status, 2);
    EXPECT_EQ(run_tool("").status, 2);
}

}  // namespace
