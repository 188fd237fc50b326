// The recompiler as a build runs it: clear errors for a ROM set it cannot use,
// and routines that nothing but their entry records can reach.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "file_checks.h"
#include "scratch_dir.h"

// From the build: the test programs' compiled routine files ('|' between
// them) and the symbol lister. A build without them fails the test that
// reads them.
#ifndef ROUTINE_OBJECTS
#define ROUTINE_OBJECTS ""
#define NM_BINARY "nm"
#endif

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
    void file(const char* name, size_t size) { write_zeros(dir / name, size); }
    std::vector<std::string> args(std::vector<std::string> more = {}) {
        std::vector<std::string> all = {"--rom-dir", dir.string(), "--out", (dir / "out").string()};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    std::string read(const char* name) { return read_file(dir / "out" / name); }
};

// The lines of `text` that define or declare a function at file level
// ("void name() {" or "void name();"), and whether each lies in an
// anonymous namespace.
std::vector<std::pair<std::string, bool>> functions_of(const std::string& text) {
    std::vector<std::pair<std::string, bool>> found;
    std::istringstream lines(text);
    bool file_local = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "namespace {") file_local = true;
        else if (line == "}  // namespace") file_local = false;
        else if (line.rfind("void ", 0) == 0) found.emplace_back(line, file_local);
    }
    return found;
}

// The symbols that an object file defines, as nm lists them: the type
// letter and the name, not demangled.
std::vector<std::pair<char, std::string>> defined_symbols(const std::string& object) {
    const child_result r = run_child({{NM_BINARY, "--defined-only", object}}, child_limit(std::chrono::seconds(5)));
    EXPECT_EQ(r.status, 0) << object << ": " << r.err;
    std::vector<std::pair<char, std::string>> symbols;
    std::istringstream lines(r.out);
    for (std::string address, type, name; lines >> address >> type >> name;) symbols.emplace_back(type[0], name);
    return symbols;
}

// Upper-case letters, and the weak and unique kinds, are symbols that other
// files can name.
bool global_symbol(char type) { return std::isupper(static_cast<unsigned char>(type)) || std::strchr("uvw", type); }

// Weak and unique symbols are what the compiler makes of the headers' inline
// functions (`cpu_compose_sr`) wherever it keeps a copy out of line: always
// without optimisation, now and then in the sanitizer build. Every file that
// includes them may define them, so they lead to nothing of the file's own.
bool shared_inline_symbol(char type) { return std::strchr("uvwVW", type) != nullptr; }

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
    const std::string text = read("entry_table.cpp");
    EXPECT_NE(text.find("const uint64_t entry_count = 0;"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "routines_01.cpp"));
}

TEST_F(recompiler_tool, routines_are_reached_only_through_their_records) {
    // The test programs' routine files as the build compiled them.
    std::vector<std::string> objects;
    std::istringstream list(ROUTINE_OBJECTS);
    for (std::string object; std::getline(list, object, '|');)
        if (std::filesystem::path(object).filename().string().rfind("routines_", 0) == 0) objects.push_back(object);
    ASSERT_FALSE(objects.empty()) << "no compiled routine file among \"" << ROUTINE_OBJECTS << "\"";
    for (const std::string& object : objects) {
        SCOPED_TRACE(object);
        size_t routines = 0;
        std::vector<std::string> globals;
        for (const auto& [type, name] : defined_symbols(object)) {
            if (name.find("_rt_") != std::string::npos) {
                ++routines;
                EXPECT_FALSE(global_symbol(type)) << type << " " << name;
            } else if (global_symbol(type) && !shared_inline_symbol(type)) {
                globals.push_back(name);
            }
        }
        EXPECT_GT(routines, 0u);
        // The file's record array is its one way in (the address sanitizer
        // adds a marker symbol named after it), whatever the build type.
        EXPECT_FALSE(globals.empty());
        for (const std::string& name : globals) EXPECT_NE(name.find("_routine_records_"), std::string::npos) << name;
    }
}

TEST_F(recompiler_tool, the_generated_text_keeps_routines_in_the_file_local_namespace) {
    // $400: MOVEQ #1,D0; BSR.S $406; RTS; $406: RTS.
    const uint16_t vectors[] = {0x0010, 0xF000, 0x0000, 0x0400};
    const uint16_t code[] = {0x7001, 0x6102, 0x4E75, 0x4E75};
    std::string image(0x408, '\0');
    auto put = [&](size_t at, uint16_t w) {
        image[at] = static_cast<char>(w >> 8);
        image[at + 1] = static_cast<char>(w);
    };
    for (size_t i = 0; i < 4; ++i) put(2 * i, vectors[i]);
    for (size_t i = 0; i < 4; ++i) put(0x400 + 2 * i, code[i]);
    write_file(dir / "program.bin", image);
    const result r = run_tool({"--program", (dir / "program.bin").string(), "--name", "t", "--out",
                               (dir / "out").string(), "--files", "2"});
    ASSERT_EQ(r.status, 0) << r.output;
    size_t routines = 0;
    for (const char* name : {"routines_00.cpp", "routines_01.cpp"})
        for (const auto& [line, file_local] : functions_of(read(name))) {
            ++routines;
            EXPECT_TRUE(file_local) << name << ": " << line;
        }
    EXPECT_GE(routines, 2u);
    const std::string table = read("entry_table.cpp");
    EXPECT_EQ(functions_of(table).size(), 0u) << table;
    EXPECT_NE(table.find("t_routine_records_0"), std::string::npos) << table;
}

TEST_F(recompiler_tool, unknown_options_and_missing_values_are_usage_errors) {
    EXPECT_EQ(run_tool({"--frobnicate", "1"}).status, 2);
    EXPECT_EQ(run_tool({"--rom-dir"}).status, 2);
    EXPECT_EQ(run_tool({}).status, 2);
}

}  // namespace
